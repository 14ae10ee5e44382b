#pragma once

#include "model/ModelRuntime.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// A gate that worker threads wait at until the test opens it.
class Gate {
public:
    void open();
    // False when `stop` was requested first.
    bool wait(std::stop_token stop = {});

private:
    std::mutex m_mutex;
    std::condition_variable_any m_opened;
    bool m_open = false;
};

// Opens a gate after a long while unless dismissed first, so that a test that would wait at the
// gate for ever fails instead of hanging.
class GateWatchdog {
public:
    explicit GateWatchdog(Gate& gate);
    // Stops watching; true when the watchdog had to open the gate.
    bool dismiss();

private:
    std::atomic<bool> m_forced = false;
    std::jthread m_thread;
};

// A runtime for tests: loads any folder, generates the pieces it is given and records what the
// engine asked of it. A test can hold loads and generations at gates to order them.
class ScriptedModelRuntime : public ModelRuntime {
public:
    struct Script {
        QStringList pieces;
        bool prepareFails = false;
        bool prepareRunsUntilStopped = false; // the chat template renders until its stop, then fails
        QString startFailure;      // not empty: the generation cannot start, with this message
        QString loadFailure;       // not empty: every load fails with this message
        int pauseAfterPieces = -1; // ≥ 0: the generation waits at pauseGate after so many pieces
        std::shared_ptr<Gate> pauseGate = std::make_shared<Gate>();
        bool holdLoads = false; // each load waits at loadGate(its folder's name), or for its stop
    };

    // What the engine passed for the latest generation.
    struct Request {
        QString userMessage;        // to the chat template
        QString encodedText;        // to the tokenizer; empty when the template served
        std::vector<int32_t> input; // to generate
        GenerationParameters parameters;
        int piecesRead = 0; // pieces the engine took before it stopped reading
    };

    // The name of the folder a scripted model was loaded from.
    static QString folderNameOf(const LoadedModel& model);
    // What a scripted model's chat template and tokenizer answer.
    static inline const std::vector<int32_t> kPreparedIds = {1, 2, 3};
    static inline const std::vector<int32_t> kEncodedIds = {4, 5, 6};

    void setScript(Script script);
    Gate& loadGate(const QString& folderName);
    Request lastRequest() const;

    std::shared_ptr<const LoadedModel> load(const QString& folder, const Progress& progress,
                                            std::stop_token stop) override;

private:
    class Model;
    class Events;
    Script script() const;
    void startRequest(const QString& userMessage);
    void record(const std::function<void(Request&)>& change);

    mutable std::mutex m_mutex;
    Script m_script;
    Request m_request;
    QHash<QString, std::shared_ptr<Gate>> m_loadGates;
};
