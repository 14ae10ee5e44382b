// Getting MLX models onto the machine and off it again: a download with its progress, which then
// loads the model, its cancel, and deletion.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "hub/ModelDownloader.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"

#include <QPointer>

QCoro::Task<> TranslatorViewModel::downloadModel(QString repoId) {
    // One download at a time: a second would take over the progress and the cancel of the first.
    if (isDownloading()) {
        setLastError(tr("%1 is still downloading. Wait for it to finish, or cancel it, before starting "
                        "another download.")
                         .arg(downloadingModelId().value_or(QString())));
        co_return;
    }
    try {
        ModelsFolder::checkRepositoryId(repoId);
    } catch (const DescribedError& error) {
        setLastError(error.description());
        co_return;
    }
    QPointer<TranslatorViewModel> self(this);
    const FlowHandle flow = Flow::create();
    m_downloadTask = flow;
    setIsDownloading(true);
    setDownloadingModelId(repoId);
    setDownloadProgress({});
    setLastError(std::nullopt);
    ModelErrors errors = downloadErrors();
    if (errors.remove(repoId) > 0)
        setDownloadErrors(errors);

    std::optional<QString> failure;
    try {
        QCORO_FOREACH(const ModelDownloader::DownloadEvent& event,
                      m_downloader->download(repoId, flow->token())) {
            if (!self || flow->isCancelled())
                break;
            using Kind = ModelDownloader::DownloadEvent::Kind;
            if (event.kind == Kind::Started) {
                setDownloadProgress({0, event.total});
            } else if (event.kind == Kind::Progress) {
                setDownloadProgress({event.downloaded, event.total});
            } else if (event.kind == Kind::Failed) {
                failure = event.message;
                break;
            }
        }
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Cancelled: the cancel has reset everything already, and a newer download may own it now.
    // What the download stored is marked unfinished; the next scan clears it.
    if (!self || flow->isCancelled())
        co_return;
    if (failure) {
        errors = downloadErrors();
        errors.insert(repoId, *failure);
        setDownloadErrors(errors);
        setLastError(failure);
    }
    setIsDownloading(false);
    setDownloadingModelId(std::nullopt);
    if (failure)
        co_return;
    refreshInstalledModels();
    co_await loadMLXModel(repoId);
}

void TranslatorViewModel::cancelDownload() {
    if (m_downloadTask) {
        m_downloadTask->cancel();
        m_downloadTask.reset();
    }
    setIsDownloading(false);
    setDownloadingModelId(std::nullopt);
    setDownloadProgress({});
}

bool TranslatorViewModel::isModelInUse(const QString& repoId) const {
    const auto uses = [&](const EngineState& state) {
        return state.modelName() == repoId &&
               (state.is(EngineState::Kind::Loading) || state.is(EngineState::Kind::Translating) ||
                (state.is(EngineState::Kind::Ready) && isTranslating()));
    };
    // The model the engine holds counts as well as the chosen one: a run keeps its model to the
    // end, whatever is chosen meanwhile.
    return uses(engineState()) || uses(m_engine->state());
}

void TranslatorViewModel::deleteModel(const QString& repoId) {
    if (isModelInUse(repoId)) {
        setLastError(tr("%1 is in use. Delete it once the current translation or load has ended.")
                         .arg(Languages::modelShortName(repoId)));
        return;
    }
    // Only a listed model, by a name that can only be a folder inside the models folder.
    if (installedModels().contains(repoId)) {
        if (engineState() == EngineState::ready(repoId)) {
            m_engine->unload();
            setEngineState(EngineState::empty());
        }
        ModelsFolder::removeModel(repoId);
    }
    refreshInstalledModels();
}
