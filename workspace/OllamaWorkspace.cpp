// The local Ollama server as the workspace sees it: status, model list, pulls and launching it.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "Logging.h"
#include "ollama/OllamaEngine.h"
#include "ollama/OllamaEnvironment.h"
#include "ollama/OllamaError.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The `ollama` command: on PATH, else in the usual install folders.
QString ollamaProgram() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ollama"));
    if (!onPath.isEmpty())
        return onPath;
    for (const char* candidate : {"/usr/local/bin/ollama", "/usr/bin/ollama"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    }
    // An empty string means that no executable was found; isOllamaInstalled and launchOllama both
    // test for it.
    return {};
}

} // namespace

QCoro::Task<> TranslatorViewModel::refreshOllamaStatus() {
    QPointer<TranslatorViewModel> self(this);
    // Each refresh takes a new number. After each wait, a refresh whose number is no longer the
    // latest stops without writing, so a slow old answer cannot overwrite a newer one.
    const quint64 generation = ++m_ollamaRefreshGeneration;
    const int status = co_await m_ollamaEngine->tagsStatus();
    if (!self || generation != m_ollamaRefreshGeneration)
        co_return;
    // A status of 0 stands for no answer and leaves no problem text; a 500, for example, is not
    // running either, but its description is kept.
    const bool running = status == 200;
    setIsOllamaAvailable(running);
    if (!running) {
        setOllamaModels({});
        // Something that answers is not "not running": keep what it said.
        setOllamaProblem(status == 0 ? std::nullopt
                                     : std::optional(OllamaError::httpError(status).description()));
        // The engine state is emptied only when an Ollama model was active, so the state of an
        // on-device model survives an unreachable server.
        if (activeOllamaModel()) {
            setActiveOllamaModel(std::nullopt);
            setEngineState(EngineState::empty());
        }
        co_return;
    }
    QList<OllamaEngine::OllamaModel> models;
    std::optional<QString> failure;
    try {
        models = co_await m_ollamaEngine->listModels();
    } catch (const OllamaError& error) {
        // A list past the size bound, or another server on Ollama's port: say so rather than list
        // nothing.
        failure = error.description();
    }
    if (!self || generation != m_ollamaRefreshGeneration)
        co_return;
    // After a failure the list is still empty, so the old models disappear and the problem
    // explains why. After a success the empty failure clears an earlier problem.
    setOllamaProblem(failure);
    setOllamaModels(models);
}

QCoro::Task<> TranslatorViewModel::pullOllamaModel(QString name) {
    // One pull at a time: a second would take over the progress and the cancel of the first.
    if (isPullingOllama()) {
        setLastError(tr("%1 is still being pulled. Wait for it to finish, or cancel it, before pulling "
                        "another model.")
                         .arg(pullingOllamaModel().value_or(QString())));
        co_return;
    }
    QPointer<TranslatorViewModel> self(this);
    // The member lets cancelOllamaPull reach this flow, while the local handle stays usable after
    // the cancel has reset the member.
    const FlowHandle flow = Flow::create();
    m_ollamaPullTask = flow;
    setIsPullingOllama(true);
    setPullingOllamaModel(name);
    setOllamaPullProgress({});

    std::exception_ptr failure;
    try {
        QCORO_FOREACH(const OllamaEngine::PullProgress& record, m_ollamaEngine->pull(name, flow->token())) {
            if (!self || flow->isCancelled())
                break;
            // A record lacking either count leaves the progress as it was.
            if (record.completed && record.total)
                setOllamaPullProgress(PullCounts{*record.completed, *record.total});
        }
    } catch (...) {
        // Kept for later so that the cancel check comes first: an error from a cancelled pull is
        // not shown.
        failure = std::current_exception();
    }
    // Cancelled: the cancel has reset everything already, and a newer pull may own it now.
    if (!self || flow->isCancelled())
        co_return;
    if (failure) {
        setLastError(describeError(failure));
    } else {
        // The list is refreshed before the new model is selected. The pulling flags stay set
        // meanwhile, so another pull is still refused.
        co_await refreshOllamaStatus();
        if (!self || flow->isCancelled())
            co_return;
        selectOllamaModel(name);
    }
    setIsPullingOllama(false);
    setPullingOllamaModel(std::nullopt);
    setOllamaPullProgress({});
}

void TranslatorViewModel::cancelOllamaPull() {
    if (m_ollamaPullTask) {
        m_ollamaPullTask->cancel();
        m_ollamaPullTask.reset();
    }
    // Reset here because the pull itself returns without touching these once it finds its flow
    // cancelled.
    setIsPullingOllama(false);
    setPullingOllamaModel(std::nullopt);
    setOllamaPullProgress({});
}

bool TranslatorViewModel::isOllamaInstalled() { return !ollamaProgram().isEmpty(); }

void TranslatorViewModel::launchOllama() {
    const QString program = ollamaProgram();
    if (!program.isEmpty()) {
        QProcess process;
        process.setProgram(program);
        process.setArguments({QStringLiteral("serve")});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Starts from the system's environment, and an entry of kOllamaEnvironment replaces a
        // variable of the same name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const OllamaEnvironmentVariable& variable : kOllamaEnvironment)
            environment.insert(QString::fromLatin1(variable.name), QString::fromLatin1(variable.value));
        process.setProcessEnvironment(environment);
        // Detached, the server outlives both this local QProcess and the application.
        process.startDetached();
    }
    QPointer<TranslatorViewModel> self(this);
    // Activation is requested after the delay even when no program was found. The lambda captures
    // nothing: its parameters are copied into the coroutine, whereas captures would be gone with
    // the temporary lambda after the first suspension.
    launchDetached(
        [](QPointer<TranslatorViewModel> vm, std::chrono::milliseconds delay) -> QCoro::Task<> {
            co_await sleepFor(delay, {});
            if (vm)
                emit vm->activationRequested();
        }(self, m_timings.activateAfterLaunch),
        lcApp());
}
