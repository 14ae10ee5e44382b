// The road of one translation: chunks through the selected engine, retries of a dropped Ollama
// connection, the record in the history.
#include "TranslatorViewModel.h"

#include "system/AppleTranslationEngine.h"
#include "DescribedError.h"
#include "EngineError.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "Logging.h"
#include "model/ModelEngine.h"
#include "ollama/OllamaEngine.h"
#include "ollama/OllamaError.h"
#include "TextChunker.h"

#include <QPointer>

namespace {

// Only a lost connection is worth sending the chunk again; a refusal by the server is not.
bool isOllamaTransportError(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be
    // null, so callers pass it only after something was caught.
    try {
        std::rethrow_exception(failure);
    } catch (const OllamaError& error) {
        return error.kind() == OllamaError::Kind::Transport;
    } catch (...) {
        return false;
    }
}

} // namespace

// Compare mode is tested before System Translation, and the chunked run is what remains. The
// compare and chunked runs each get a new flow, so cancelling one run cannot stop a later one.
void TranslatorViewModel::startTranslation() {
    // Two runs at once would write into one target and reset each other's flags.
    if (isTranslating())
        return;
    if (compareMode()) {
        m_translationTask = Flow::create();
        launchDetached(runCompare(m_translationTask), lcApp());
        return;
    }
    if (useAppleTranslation()) {
        // Without the pair nothing would ever run and end the translation.
        if (!appleTranslationAvailable()) {
            setLastError(tr("System Translation cannot translate from %1 to %2 on this computer.")
                             .arg(Languages::englishLanguageName(sourceLang()),
                                  Languages::englishLanguageName(targetLang())));
            return;
        }
        // No coroutine of this class follows the System Translation run, so the flags are set here
        // and taken back in appleTranslationFinished or cancelTranslation.
        setIsTranslating(true);
        setCurrentEntryId(std::nullopt);
        setTargetText({});
        setLastError(std::nullopt);
        m_appleEngine->prepareTranslation(sourceLang(), targetLang());
        return;
    }
    m_translationTask = Flow::create();
    launchDetached(translate(m_translationTask), lcApp());
}

void TranslatorViewModel::cancelTranslation() {
    if (compareMode()) {
        if (m_translationTask) {
            m_translationTask->cancel();
            m_translationTask.reset();
        }
        stopCompare();
    } else if (useAppleTranslation()) {
        m_appleEngine->setConfiguration(std::nullopt);
    } else if (m_translationTask) {
        m_translationTask->cancel();
        m_translationTask.reset();
    }
    // A cancelled translate returns without resetting these, so it has to happen here.
    setIsRetrying(false);
    setIsTranslating(false);
    setTranslationProgress(std::nullopt);
}

QCoro::Task<> TranslatorViewModel::translate(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    // Leaves before any flag is set, so an empty source keeps the old target and needs no
    // clean-up.
    if (sourceText().isEmpty())
        co_return;
    setIsTranslating(true);
    setLastError(std::nullopt);
    // The target no longer holds the open entry's text: edits of it must not be saved there.
    setCurrentEntryId(std::nullopt);
    setTargetText({});

    // The on-device model stays loaded for the whole run: a model chosen or downloaded meanwhile
    // waits for the turn this holds.
    OnDeviceQueue::Turn turn;
    // An Ollama run leaves the turn empty and waits for nobody. The wait can be long, hence the
    // check for a cancel right after it.
    if (!activeOllamaModel()) {
        turn = co_await takeOnDeviceTurn(flow);
        if (!self || flow->isCancelled())
            co_return;
    }
    // Taken once, after the wait: the run uses the text, languages, glossary and model of this
    // moment, and later changes do not reach it.
    const RunInput input = runInput();
    const QList<TextChunk> chunks = chunkText(input.sourceText, kChunkLimit);
    const qint64 chunkCount = chunks.size();
    setTranslationProgress(ChunkProgress{0, chunkCount});
    const QString sourceName = Languages::englishLanguageName(input.sourceLang);
    const QString targetName = Languages::englishLanguageName(input.targetLang);

    QString translated;
    std::exception_ptr failure;
    for (qint64 i = 0; i < chunkCount && !flow->isCancelled(); ++i) {
        setTranslationProgress(ChunkProgress{i, chunkCount});
        const ChunkRequest request{chunks[i].text, sourceName, targetName, input.glossary, std::nullopt};
        // Carries the text of the chunks already done, so that each new snapshot can be written as
        // prefix plus snapshot.
        const QString prefix = translationPrefix(translated, chunks[i], input.targetLang);
        try {
            co_await translateChunk(flow, request, prefix, input);
        } catch (...) {
            // Stored rather than handled here, because co_await is not allowed inside a catch
            // block and the probe below has to wait.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            break;
        // The target holds the prefix and the finished chunk, so reading it back gathers the whole
        // translation so far. After a cancel it may belong to another run and is left unread.
        if (!flow->isCancelled())
            translated = targetText();
    }

    if (!failure && !flow->isCancelled()) {
        setTranslationProgress(std::nullopt);
        try {
            // Saved while the run still counts as translating. A failed save is reported like a
            // failed chunk, and the finished text stays in the target.
            saveToHistory(input);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure && !flow->isCancelled()) {
        // A lost connection gets its message from the probe, which finds out whether the server
        // still answers; other failures are described directly.
        if (input.ollamaModel && isOllamaTransportError(failure)) {
            co_await probeOllamaServer();
            if (!self)
                co_return;
        } else {
            setLastError(describeError(failure));
        }
    }
    // A cancelled run was already reset by whoever cancelled it, and a newer run may own the flags now.
    if (flow->isCancelled())
        co_return;
    setIsRetrying(false);
    setIsTranslating(false);
    setTranslationProgress(std::nullopt);
}

// Streams one chunk into the target and sends it again after a dropped Ollama connection. The
// arguments are taken by value because the coroutine outlives the call expression. A cancel ends
// it without an exception, so the caller has to check the flow itself.
QCoro::Task<> TranslatorViewModel::translateChunk(FlowHandle flow, ChunkRequest request, QString prefix,
                                                  RunInput input) {
    QPointer<TranslatorViewModel> self(this);
    setIsRetrying(false);
    setTargetText(prefix);
    // The loop ends only through a return or the rethrow at its bottom. Retries count from 0 after
    // the first attempt, so a limit of 3 would allow four attempts.
    for (int retries = 0;; ++retries) {
        std::exception_ptr failure;
        try {
            // One translation, one engine: a choice made during the run applies to the next run.
            TranslationStream stream = paragraphTranslation(
                request, engineStreams(input.ollamaModel, input.sourceLang, input.targetLang, flow->token()));
            QCORO_FOREACH(const QString& snapshot, stream) {
                if (!self || flow->isCancelled())
                    break;
                setTargetText(prefix + snapshot);
            }
            if (self)
                setIsRetrying(false);
            co_return;
        } catch (...) {
            // Kept until the catch block is left, since the waits of a retry cannot stand inside
            // it.
            failure = std::current_exception();
        }
        if (!self || flow->isCancelled())
            co_return;

        const bool retryable =
            input.ollamaModel && retries < kMaxOllamaRetries && isOllamaTransportError(failure);
        if (retryable) {
            co_await sleepFor(m_timings.ollamaRetryDelay, flow->token());
            // Cancelled while waiting: send nothing more.
            if (!self || flow->isCancelled())
                co_return;
            // A server that does not answer is not sent the chunk again: control falls through to
            // the rethrow, and translate goes on to probe it.
            const bool running = co_await m_ollamaEngine->isRunning();
            if (!self || flow->isCancelled())
                co_return;
            if (running) {
                setIsRetrying(true);
                // Drops the partial output of the failed attempt, as the next one starts the chunk
                // from its beginning.
                setTargetText(prefix);
                continue;
            }
        }
        setIsRetrying(false);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> TranslatorViewModel::probeOllamaServer() {
    QPointer<TranslatorViewModel> self(this);
    // Remembered before the waits, in case no Ollama model is active any more when the message is
    // written.
    const QString failedModel = activeOllamaModel().value_or(QString());
    // Each probe waits first, giving the server time to come back. The first answer puts the blame
    // on the model; only when all probes go unanswered is the connection declared lost.
    for (int probe = 0; probe < kOllamaProbes; ++probe) {
        co_await sleepFor(m_timings.ollamaProbeDelay, {});
        if (!self)
            co_return;
        const bool answered = co_await m_ollamaEngine->isRunning();
        if (!self)
            co_return;
        if (answered) {
            setLastError(tr("The model \"%1\" dropped the connection. It may be too large for available memory. "
                            "Try a smaller model.")
                             .arg(activeOllamaModel().value_or(failedModel)));
            co_return;
        }
    }
    setOllamaConnectionLost(true);
}

StreamOpener TranslatorViewModel::engineStreams(std::optional<QString> ollamaModel, QString sourceCode,
                                                QString targetCode, std::stop_token stop) const {
    // A paragraph asked for again may come after the view model is gone.
    if (ollamaModel) {
        // Model, codes and stop token are captured by value, so the opener can be called
        // repeatedly and stays with the choices of its run.
        return [engine = QPointer<OllamaEngine>(m_ollamaEngine.get()), model = *ollamaModel, sourceCode,
                targetCode, stop](ChunkRequest request) {
            if (!engine)
                throw EngineError::notReady();
            return engine->translate(std::move(request), model, sourceCode, targetCode, stop);
        };
    }
    return [engine = QPointer<ModelEngine>(m_engine), stop](ChunkRequest request) {
        if (!engine)
            throw EngineError::notReady();
        return engine->translate(std::move(request), stop);
    };
}

RunInput TranslatorViewModel::runInput() const {
    // The values go in by position, so their order must follow the fields of RunInput. The
    // glossary is looked up by direction: "en-tr" and "tr-en" are separate keys, and a pair
    // without entries gives an empty value.
    return {sourceText(),
            sourceLang(),
            targetLang(),
            sourceFilename(),
            m_glossary->entriesByPair().value(sourceLang() + QLatin1Char('-') + targetLang()),
            historyModelName(),
            activeOllamaModel()};
}

void TranslatorViewModel::saveToHistory(const RunInput& input) {
    m_targetWriter = input.engine;
    const QString id = m_history->createEntry(input.sourceText, targetText(), Languages::englishLanguageName(input.sourceLang),
                                              input.sourceLang, Languages::englishLanguageName(input.targetLang),
                                              input.targetLang, input.engine, input.sourceFilename, input.glossary);
    // Set only once the entry exists; if createEntry throws, the id is left as it was and the
    // caller deals with the exception.
    setCurrentEntryId(id);
}

// Tests System Translation before Ollama, as startTranslation does. An Ollama name keeps its tag,
// giving for example "ollama:aya-expanse:8b". An on-device model is named only while ready or
// translating, so one still loading yields "unknown".
QString TranslatorViewModel::historyModelName() const {
    if (useAppleTranslation())
        return kAppleEngineName;
    if (activeOllamaModel())
        return QStringLiteral("ollama:") + *activeOllamaModel();
    const EngineState state = engineState();
    if (state.is(EngineState::Kind::Ready) || state.is(EngineState::Kind::Translating))
        return state.modelName();
    return QStringLiteral("unknown");
}

void TranslatorViewModel::swapLanguages() {
    const QString oldSource = sourceLang();
    setSourceLang(targetLang());
    setTargetLang(oldSource);
    const QString oldSourceText = sourceText();
    // Compared before the setters run, because afterwards the old target text is gone.
    const bool sameTexts = oldSourceText == targetText();
    setSourceText(targetText());
    setTargetText(oldSourceText);
    // An exchange is always announced, even of two equal texts.
    if (sameTexts) {
        emit sourceTextChanged();
        emit targetTextChanged();
    }
    // The new source did not come from the file, and the new target is not the open entry's
    // translation, so both links are cut.
    setSourceFilename(std::nullopt);
    setCurrentEntryId(std::nullopt);
}

void TranslatorViewModel::appleTranslationFinished(const RunInput& input) {
    // The run is ended before the save, so a failing save cannot leave the window translating.
    setIsTranslating(false);
    setTranslationProgress(std::nullopt);
    m_appleEngine->setConfiguration(std::nullopt);
    try {
        saveToHistory(input);
    } catch (...) {
        // No entry holds this translation: later edits must not be saved into an older one.
        setCurrentEntryId(std::nullopt);
        setLastError(describeError(std::current_exception()));
    }
}
