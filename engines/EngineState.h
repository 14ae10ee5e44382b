#pragma once

#include <QString>

// What a model engine is doing; also the view model's engine-independent status.
class EngineState {
public:
    enum class Kind { Loading, Ready, Translating, Failed, Empty };

    EngineState() = default; // empty
    static EngineState loading(QString modelName, double progress);
    static EngineState ready(QString modelName);
    static EngineState translating(QString modelName);
    static EngineState failed(QString message);
    static EngineState empty() { return {}; }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The model name of loading, ready and translating; empty otherwise.
    const QString& modelName() const { return m_text; }
    double progress() const { return m_progress; }
    // The message of failed; empty otherwise.
    const QString& message() const { return m_text; }

    // For log lines only, e.g. loading(modelName: "a/b", progress: 0.5).
    QString toString() const;

    friend bool operator==(const EngineState&, const EngineState&) = default;

private:
    EngineState(Kind kind, QString text, double progress)
        : m_kind(kind), m_text(std::move(text)), m_progress(progress) {}
    Kind m_kind = Kind::Empty;
    QString m_text;
    double m_progress = 0;
};
