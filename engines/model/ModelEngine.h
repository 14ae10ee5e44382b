#pragma once

#include "Channel.h"
#include "ChunkRequest.h"
#include "EngineState.h"
#include "model/ModelRuntime.h"
#include "TranslationStream.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <stop_token>

// The on-device engine: loads a downloaded model from the models folder and translates one chunk
// at a time as a stream of growing snapshots. Lives on the main thread and is used there; loads and
// generations run on its own worker threads, which the destructor stops and joins.
class ModelEngine : public QObject {
    Q_OBJECT

public:
    explicit ModelEngine(std::shared_ptr<ModelRuntime> runtime, QObject* parent = nullptr);
    ~ModelEngine() override;

    const EngineState& state() const { return m_state; }
    const std::shared_ptr<const LoadedModel>& model() const { return m_model; }

    // Loads the model of a repository id from its folder. Fails with EngineError::modelNotFound
    // when the folder is missing, or with the runtime's error. The load started last decides the
    // model and the state: an older load that ends later changes nothing and returns normally.
    QCoro::Task<> load(QString modelName);
    // Refines a `loading` state; does nothing in any other state.
    void updateLoadProgress(const QString& modelName, double fraction);
    // Returns at once. Refused (the stream fails with EngineError::notReady) unless `ready` with a
    // model. The state is `ready` again before the stream ends, and at once when the consumer
    // drops the stream or `stop` is requested (from the main thread): the next request is taken
    // straight away and starts once the previous generation has let go of the model, within one
    // token. A stop also ends the stream at once, without error, while its consumer waits.
    TranslationStream translate(ChunkRequest request, std::stop_token stop = {});
    // `translating` → `ready`; any other state is left as it is.
    void finishTranslating();
    // Lets go of the model; a generation still running keeps it until it ends.
    void unload();

private:
    struct Generation;
    class Lease;
    static void generate(Generation job);
    static TranslationStream deliver(Lease lease, ChannelReceiver<QString> receiver, std::stop_token stop);
    void endGeneration(quint64 ticket);

    EngineState m_state;
    std::shared_ptr<const LoadedModel> m_model;
    // Made with each loaded model: one generation at a time runs on it.
    std::shared_ptr<std::mutex> m_modelInUse;
    // Stops every generation when the engine goes.
    std::stop_source m_shutdown;
    std::shared_ptr<ModelRuntime> m_runtime;
    // Stale work must not write over newer work: each load and each generation carries the
    // ticket it was started with and counts only while that is still the latest.
    quint64 m_loadTicket = 0;
    quint64 m_generationTicket = 0;
    QThreadPool m_workers;
};
