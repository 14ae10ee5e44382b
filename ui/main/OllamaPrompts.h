#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

// The wait after a launch: a check every interval, at most so many.
struct OllamaWaitTimings {
    std::chrono::milliseconds interval{1000};
    int attempts = 10;
};

class QAbstractButton;
class QMessageBox;
class QWidget;
class TranslatorViewModel;

// What the main window asks when the Ollama server is missing: "Ollama Not Running" after a
// start-up whose last engine was an Ollama model, and "Ollama Connection Lost" whenever the view
// model reports that a run lost the server (closing it lowers that flag again). Both offer to
// launch Ollama (or download it, when it is not installed), to choose another model, or to cancel.
class OllamaPrompts : public QObject {
    Q_OBJECT
public:
    using Timings = OllamaWaitTimings;

    static inline const QUrl kDownloadPage{QStringLiteral("https://ollama.com/download/linux")};

    OllamaPrompts(TranslatorViewModel* vm, QWidget* window, Timings timings = {});

    void showNotRunning();
    QMessageBox* box() const { return m_box; }
    QAbstractButton* firstButton() const { return m_first; }
    QAbstractButton* chooseAnotherButton() const { return m_chooseAnother; }

    // Until the server answers (at most the timings' attempts), then selects the active or the
    // last-used Ollama model if the server lists it and no translation runs.
    static QCoro::Task<> waitForOllama(QPointer<TranslatorViewModel> vm, Timings timings);

signals:
    void chooseAnotherModelRequested();

private:
    enum class Prompt { NotRunning, ConnectionLost };
    void present(Prompt prompt);
    void answer(QAbstractButton* button);

    TranslatorViewModel* m_vm;
    Timings m_timings;
    QMessageBox* m_box;
    Prompt m_prompt = Prompt::NotRunning;
    QAbstractButton* m_first = nullptr;
    bool m_firstLaunches = false; // "Launch Ollama", else "Download Ollama"
    QAbstractButton* m_chooseAnother = nullptr;
};
