// Which engine translates: an MLX model loaded into the one engine, an Ollama model, or the system
// service; and the choice remembered across launches.
#include "TranslatorViewModel.h"

#include "system/AppleTranslationEngine.h"
#include "DescribedError.h"
#include "Logging.h"
#include "hub/ModelDownloader.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"

#include <QPointer>
#include <QSettings>

// Counts as the newest choice, then waits for the on-device turn. The turn stays in this
// coroutine's frame until the load has ended.
QCoro::Task<> TranslatorViewModel::loadMLXModel(QString repoId) {
    QPointer<TranslatorViewModel> self(this);
    const quint64 choice = ++m_engineChoice;
    // A run keeps the model it started with to its end: this one loads once the engine is free,
    // unless another engine was chosen while it waited.
    const OnDeviceQueue::Turn turn = co_await takeOnDeviceTurn(Flow::create());
    if (!self || choice != m_engineChoice)
        co_return;
    co_await loadMLXModelInTurn(std::move(repoId));
}

// Expects the caller to hold the on-device turn already, as loadMLXModel and addCompareModel do. A
// failed load does not throw out of here: it shows in the engine state, modelErrors and lastError.
QCoro::Task<> TranslatorViewModel::loadMLXModelInTurn(QString repoId) {
    QPointer<TranslatorViewModel> self(this);
    // Counted again because addCompareModel comes here directly. If loadMLXModel made the count 5,
    // this makes it 6; picking an Ollama model during the load makes it 7, and 6 != 7 keeps this
    // load's result from being stored.
    const quint64 choice = ++m_engineChoice;
    setActiveOllamaModel(std::nullopt);
    setUseAppleTranslation(false);
    ModelErrors errors = modelErrors();
    if (errors.remove(repoId) > 0)
        setModelErrors(errors);
    else
        emit modelErrorsChanged();
    setEngineState(EngineState::loading(repoId, 0));

    std::stop_source watcher;
    launchDetached(watchEngineState(watcher.get_token()), lcApp());
    // Carried out of the handler so that success and failure both stop the watcher and pass the
    // same overtaken check.
    std::exception_ptr failure;
    try {
        co_await m_engine->load(repoId);
    } catch (...) {
        failure = std::current_exception();
    }
    watcher.request_stop();
    // A load that a newer choice overtook decides nothing.
    if (!self || choice != m_engineChoice)
        co_return;
    setEngineState(m_engine->state());
    // Only a successful load is remembered; after a failure the previously stored choice stays for
    // the next launch.
    if (!failure) {
        saveLastUsedModel(repoId, QStringLiteral("mlx"));
        co_return;
    }
    const QString description = describeError(failure);
    // Read afresh, since the errors may have changed while the load was awaited.
    errors = modelErrors();
    errors.insert(repoId, description);
    setModelErrors(errors);
    setLastError(description);
}

// Copies the engine's progress into the view model while loadMLXModelInTurn awaits the load. It
// ends on a stop request, with the view model, or once the engine has left Loading.
QCoro::Task<> TranslatorViewModel::watchEngineState(std::stop_token stop) {
    QPointer<TranslatorViewModel> self(this);
    while (!stop.stop_requested()) {
        // The sleep comes first: a look before load() has begun could find the engine's earlier
        // state, which need not be Loading, and end the watch at once.
        co_await sleepFor(m_timings.enginePollInterval, stop);
        if (!self || stop.stop_requested())
            co_return;
        const EngineState state = m_engine->state();
        if (!state.is(EngineState::Kind::Loading))
            co_return;
        setEngineState(state);
    }
}

void TranslatorViewModel::selectAppleTranslation() {
    // Makes an MLX load that still waits for its turn give up.
    ++m_engineChoice;
    setUseAppleTranslation(true);
    setActiveOllamaModel(std::nullopt);
    setEngineState(EngineState::ready(kAppleEngineName));
    saveLastUsedModel(QStringLiteral("apple"), QStringLiteral("apple"));
}

// The name is not checked against the list here; restoreOllamaModel relies on that to keep a model
// it cannot confirm.
void TranslatorViewModel::selectOllamaModel(const QString& name) {
    ++m_engineChoice;
    setUseAppleTranslation(false);
    setActiveOllamaModel(name);
    setEngineState(EngineState::ready(name));
    saveLastUsedModel(name, QStringLiteral("ollama"));
}

QCoro::Task<> TranslatorViewModel::refreshAppleAvailability() {
    QPointer<TranslatorViewModel> self(this);
    // Checks can overlap when the languages change quickly. Only the latest may set the flag, or
    // an answer for the old pair could stand for the new one.
    const quint64 generation = ++m_appleCheckGeneration;
    co_await m_appleEngine->checkPairAvailability(sourceLang(), targetLang());
    if (!self || generation != m_appleCheckGeneration)
        co_return;
    setAppleTranslationAvailable(m_appleEngine->currentPairAvailable());
}

void TranslatorViewModel::saveLastUsedModel(const QString& model, const QString& type) {
    QSettings settings;
    settings.setValue(QStringLiteral("lastUsedModel"), model);
    settings.setValue(QStringLiteral("lastUsedModelType"), type);
}

std::optional<std::pair<QString, QString>> TranslatorViewModel::loadLastUsedModel() {
    QSettings settings;
    const QVariant model = settings.value(QStringLiteral("lastUsedModel"));
    const QVariant type = settings.value(QStringLiteral("lastUsedModelType"));
    // A missing key gives an invalid variant, so both entries must be present as strings; an empty
    // string still passes.
    if (model.typeId() != QMetaType::QString || type.typeId() != QMetaType::QString)
        return std::nullopt;
    return std::pair{model.toString(), type.toString()};
}

QCoro::Task<> TranslatorViewModel::restoreLastEngine() {
    QPointer<TranslatorViewModel> self(this);
    const auto stored = loadLastUsedModel();
    // Gives the preferred model if it is on disk, else the default, else none.
    const auto loadInstalledOrDefault = [](const QString& preferred) -> std::optional<QString> {
        if (!preferred.isEmpty() && ModelsFolder::isInstalled(preferred))
            return preferred;
        if (ModelsFolder::isInstalled(kDefaultMLXModel))
            return kDefaultMLXModel;
        return std::nullopt;
    };
    if (!stored) {
        if (const auto model = loadInstalledOrDefault({}))
            co_await loadMLXModel(*model);
        co_return;
    }
    const QString model = stored->first;
    const QString type = stored->second;
    if (type == QLatin1String("apple")) {
        selectAppleTranslation();
    } else if (type == QLatin1String("ollama")) {
        co_await refreshOllamaStatus();
        if (!self)
            co_return;
        if (isOllamaAvailable())
            co_await restoreOllamaModel(model);
        else if (const std::optional<QString> problem = ollamaProblem())
            setLastError(problem); // something answers: what it said, not "not running"
    } else if (const auto toLoad = loadInstalledOrDefault(model)) {
        // Reached for "mlx" and for a type not matched above. With neither the stored model nor
        // the default on disk, no engine is chosen.
        co_await loadMLXModel(*toLoad);
    }
}

QCoro::Task<> TranslatorViewModel::restoreOllamaModel(QString name) {
    // An unreadable list says nothing of the model: keep it, and tell why the list is not shown.
    if (const std::optional<QString> problem = ollamaProblem()) {
        selectOllamaModel(name);
        setLastError(problem);
        co_return;
    }
    const QList<OllamaEngine::OllamaModel> listed = ollamaModels();
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const OllamaEngine::OllamaModel& m) { return m.name == name; }))
        selectOllamaModel(name);
    else
        co_await replaceMissingOllamaModel(name);
}

// Tries the first listed Ollama model, then an installed MLX model, then the system service, and
// reports the outcome through lastError.
QCoro::Task<> TranslatorViewModel::replaceMissingOllamaModel(QString name) {
    QPointer<TranslatorViewModel> self(this);
    const QStringList installed = installedModels();
    if (!ollamaModels().isEmpty()) {
        selectOllamaModel(ollamaModels().first().name);
    } else if (!installed.isEmpty()) {
        co_await loadMLXModel(installed.contains(kDefaultMLXModel) ? kDefaultMLXModel : installed.first());
        if (!self)
            co_return;
    }
    if (!engineState().is(EngineState::Kind::Ready) && appleTranslationAvailable())
        selectAppleTranslation();
    const QString missing = tr("The Ollama model %1 is no longer installed.").arg(name);
    if (!engineState().is(EngineState::Kind::Ready)) {
        setLastError(missing + u' ' + tr("Pull it again, or choose another model."));
        co_return;
    }
    const QString chosen = useAppleTranslation() ? tr("System Translation") : engineState().modelName();
    // Replaces the message a failed MLX load may have left; that one is still in modelErrors under
    // its repo id.
    setLastError(missing + u' ' + tr("%1 is selected instead.").arg(chosen));
}

bool TranslatorViewModel::needsFirstRunSetup() const {
    return !ModelsFolder::isInstalled(kDefaultMLXModel) && engineState().is(EngineState::Kind::Empty) &&
           !activeOllamaModel();
}

void TranslatorViewModel::refreshInstalledModels() { setInstalledModels(ModelsFolder::scanInstalledModels()); }
