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
#include <stop_token>

// The on-device engine: loads a downloaded model from the models folder and translates one chunk
// at a time as a stream of growing snapshots. Lives on the main thread and is used there; loads and
// generations run on its own worker threads, which the destructor joins.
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
    // model. The state is `ready` again before the stream ends; a consumer that stops reading
    // stops the generation, and the state returns to `ready` once its worker has let go. A stop
    // ends the stream without error at the generation's next token, also while the consumer waits.
    TranslationStream translate(ChunkRequest request, std::stop_token stop = {});
    // `translating` → `ready`; any other state is left as it is.
    void finishTranslating();
    // Lets go of the model; a generation still running keeps it until it ends.
    void unload();

private:
    struct Generation;
    static void generate(Generation job);
    static TranslationStream deliver(QPointer<ModelEngine> engine, quint64 ticket,
                                     ChannelReceiver<QString> receiver);
    void endGeneration(quint64 ticket);

    EngineState m_state;
    std::shared_ptr<const LoadedModel> m_model;
    std::shared_ptr<ModelRuntime> m_runtime;
    // Stale work must not write over newer work: each load and each generation carries the
    // ticket it was started with and counts only while that is still the latest.
    quint64 m_loadTicket = 0;
    quint64 m_generationTicket = 0;
    QThreadPool m_workers;
};
