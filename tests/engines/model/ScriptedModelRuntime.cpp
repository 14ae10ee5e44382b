/*
 * Stands in for a model runtime in tests, so that engine code can run without real model files. A
 * load yields a Model, whose calls write what they receive into the runtime's one Request, and
 * whose generate() yields Events that deal out the scripted pieces. Both hold a plain pointer back
 * to the runtime, which therefore has to outlive them. The script and the request sit behind one
 * mutex and are handed out as copies, so no thread holds that mutex while it waits at a gate.
 */
#include "model/ScriptedModelRuntime.h"

#include "DescribedError.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

void Gate::open() {
    std::lock_guard lock(m_mutex);
    // Nothing sets this back, so a gate opens once for good and later waits pass straight through.
    m_open = true;
    m_opened.notify_all();
}

bool Gate::wait(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    // The result is the predicate's value: a gate that is already open gives true even when the
    // stop has been requested too.
    return m_opened.wait(lock, stop, [this] { return m_open; });
}

GateWatchdog::GateWatchdog(Gate& gate)
    : m_thread([this, &gate](std::stop_token dismissed) {
        std::mutex mutex;
        // Nobody notifies this condition; it serves as a 60 s sleep that the stop token can cut
        // short. The predicate is always false, so only the token tells afterwards which of the
        // two ended the wait.
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, dismissed, std::chrono::seconds(60), [] { return false; });
        if (!dismissed.stop_requested()) {
            m_forced = true;
            gate.open();
        }
    }) {}

bool GateWatchdog::dismiss() {
    m_thread.request_stop();
    // Joining before reading m_forced makes the answer final, since the thread can no longer open
    // the gate. The check lets dismiss() be called twice.
    if (m_thread.joinable())
        m_thread.join();
    return m_forced;
}

class ScriptedModelRuntime::Events : public GenerationEvents {
public:
    Events(ScriptedModelRuntime* runtime, Script script, std::stop_token stop)
        : m_runtime(runtime)
        , m_script(std::move(script))
        , m_stop(std::move(stop)) {}

    std::optional<GenerationEvent> next() override {
        // With pauseAfterPieces at 2, two pieces go out and the third call waits. The default of
        // -1 matches no count, so nothing pauses.
        if (m_read == m_script.pauseAfterPieces && !m_paused) {
            m_paused = true;
            m_script.pauseGate->wait(m_stop);
        }
        // Tested after the pause, so that a stop which ended the wait gives no further piece and
        // counts none.
        if (m_stop.stop_requested())
            return std::nullopt;
        if (m_read < m_script.pieces.size()) {
            m_runtime->record([](Request& request) { ++request.piecesRead; });
            return GenerationEvent{GenerationEvent::Kind::Text, m_script.pieces[m_read++]};
        }
        if (!m_completed) {
            m_completed = true;
            return GenerationEvent{GenerationEvent::Kind::Completion, QStringLiteral("3 tokens")};
        }
        return std::nullopt;
    }

private:
    ScriptedModelRuntime* m_runtime;
    Script m_script;
    std::stop_token m_stop;
    qsizetype m_read = 0;
    bool m_paused = false;
    bool m_completed = false;
};

class ScriptedModelRuntime::Model : public LoadedModel {
public:
    Model(ScriptedModelRuntime* runtime, QString folderName)
        : m_runtime(runtime)
        , m_folderName(std::move(folderName)) {}

    const QString& folderName() const { return m_folderName; }

    std::vector<int32_t> prepareUserMessage(const QString& content, std::stop_token stop) const override {
        // Clears the previous request before any scripted failure, so the message is on record
        // even when preparing throws.
        m_runtime->startRequest(content);
        if (m_runtime->script().prepareFails)
            throw DescribedError(QStringLiteral("the model has no chat template"));
        if (m_runtime->script().prepareRunsUntilStopped) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw DescribedError(QStringLiteral("chat template line 1: stopped"));
        }
        return kPreparedIds;
    }

    std::vector<int32_t> encode(const QString& text) const override {
        m_runtime->record([&text](Request& request) { request.encodedText = text; });
        return kEncodedIds;
    }

    std::unique_ptr<GenerationEvents> generate(const std::vector<int32_t>& input,
                                               const GenerationParameters& parameters,
                                               std::stop_token stop) const override {
        m_runtime->record([&](Request& request) {
            request.input = input;
            request.parameters = parameters;
        });
        // The running generation keeps this copy; a later setScript() affects only the next one.
        // The pause gate is shared between copies, so the test can still open it.
        Script script = m_runtime->script();
        if (!script.startFailure.isEmpty())
            throw DescribedError(script.startFailure);
        return std::make_unique<Events>(m_runtime, std::move(script), std::move(stop));
    }

private:
    ScriptedModelRuntime* m_runtime;
    QString m_folderName;
};

QString ScriptedModelRuntime::folderNameOf(const LoadedModel& model) {
    // Casting a reference throws std::bad_cast for a model that another runtime made.
    return dynamic_cast<const Model&>(model).folderName();
}

void ScriptedModelRuntime::setScript(Script script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

ScriptedModelRuntime::Script ScriptedModelRuntime::script() const {
    std::lock_guard lock(m_mutex);
    return m_script;
}

Gate& ScriptedModelRuntime::loadGate(const QString& folderName) {
    std::lock_guard lock(m_mutex);
    // Whichever comes first, the test or the load, creates the gate. The map holds pointers, so
    // the returned reference stays valid when the map grows.
    auto& gate = m_loadGates[folderName];
    if (!gate)
        gate = std::make_shared<Gate>();
    return *gate;
}

ScriptedModelRuntime::Request ScriptedModelRuntime::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_request;
}

void ScriptedModelRuntime::startRequest(const QString& userMessage) {
    std::lock_guard lock(m_mutex);
    m_request = {};
    m_request.userMessage = userMessage;
}

void ScriptedModelRuntime::record(const std::function<void(Request&)>& change) {
    std::lock_guard lock(m_mutex);
    // Runs under the mutex, so the callback must not call back into the runtime's locking methods.
    change(m_request);
}

std::shared_ptr<const LoadedModel> ScriptedModelRuntime::load(const QString& folder, const Progress& progress,
                                                              std::stop_token stop) {
    const QString folderName = QFileInfo(folder).fileName();
    const Script current = script();
    // Reported ahead of the gate, so a held load has already shown its progress.
    progress(0.5);
    if (current.holdLoads && !loadGate(folderName).wait(stop))
        throw DescribedError(QStringLiteral("the load was stopped"));
    if (!current.loadFailure.isEmpty())
        throw DescribedError(current.loadFailure);
    return std::make_shared<Model>(this, folderName);
}
