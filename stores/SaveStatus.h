#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

// The outcome of the most recent save of a glossary or of a history autosave.
class SaveStatus {
public:
    enum class Kind { Idle, Saving, Saved, Error };

    // A save that failed stays pending and is tried again this often until it succeeds: the user
    // frees space or mends a permission, and the edit reaches the disk without another keystroke.
    static constexpr std::chrono::milliseconds kRetryInterval{5000};

    SaveStatus() = default; // idle
    static SaveStatus idle() { return {}; }
    static SaveStatus saving();
    static SaveStatus saved(QDateTime date);
    static SaveStatus error(QString message);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The moment the write finished, for saved; invalid otherwise.
    const QDateTime& date() const { return m_date; }
    // The failure's description, for error; empty otherwise.
    const QString& message() const { return m_message; }

    friend bool operator==(const SaveStatus&, const SaveStatus&) = default;

private:
    SaveStatus(Kind kind, QDateTime date, QString message)
        : m_kind(kind), m_date(std::move(date)), m_message(std::move(message)) {}
    Kind m_kind = Kind::Idle;
    QDateTime m_date;
    QString m_message;
};
