// Compare mode: the same source through several engines at once, one column each. The system
// service's column is filled by the main window's system translation run; the MLX and Ollama
// columns by the runners here. Columns never retry, probe Ollama or write history.
#include "TranslatorViewModel.h"

#include "system/AppleTranslationEngine.h"
#include "CodePointOrder.h"
#include "DescribedError.h"
#include "GlossaryStore.h"
#include "Logging.h"
#include "model/ModelEngine.h"
#include "ollama/OllamaEngine.h"
#include "TextChunker.h"

#include <QPointer>

#include <vector>

// Gives two keys at most: currentMLXModelName has nothing while an Ollama model is chosen, so the
// MLX and Ollama keys exclude each other.
QList<CompareEngineKey> TranslatorViewModel::availableCompareEngines() const {
    QList<CompareEngineKey> keys;
    if (appleTranslationAvailable())
        keys.append(CompareEngineKey::apple());
    if (const std::optional<QString> model = currentMLXModelName())
        keys.append(CompareEngineKey::mlx(*model));
    if (activeOllamaModel())
        keys.append(CompareEngineKey::ollama());
    return keys;
}

std::optional<QString> TranslatorViewModel::currentMLXModelName() const {
    if (useAppleTranslation() || activeOllamaModel())
        return std::nullopt;
    // Only Ready counts. While the engine is Translating there is no name, and so no MLX key.
    const EngineState state = engineState();
    if (!state.is(EngineState::Kind::Ready))
        return std::nullopt;
    return state.modelName();
}

QString TranslatorViewModel::compareDisplayName(const CompareEngineKey& key) const {
    switch (key.kind) {
    case CompareEngineKey::Kind::Apple:
        return tr("System Translation");
    case CompareEngineKey::Kind::Mlx:
        return Languages::modelShortName(key.modelId);
    case CompareEngineKey::Kind::Ollama:
        break;
    }
    // Names the model chosen now, which may differ from the one a running column was started with.
    if (const std::optional<QString> model = activeOllamaModel())
        return QStringLiteral("Ollama \u00B7 ") + *model;
    return tr("Ollama");
}

// An identifier for comparing, so it is not translated as compareDisplayName is. The model is part
// of it: a target written by "ollama:a" is not taken for the column of "ollama:b".
QString TranslatorViewModel::engineLabel(const CompareEngineKey& key) const {
    switch (key.kind) {
    case CompareEngineKey::Kind::Apple:
        return kAppleEngineName;
    case CompareEngineKey::Kind::Mlx:
        return key.modelId;
    case CompareEngineKey::Kind::Ollama:
        break;
    }
    return QStringLiteral("ollama:") + activeOllamaModel().value_or(QString());
}

QList<CompareEngineKey> TranslatorViewModel::compareColumns() const {
    struct Column {
        CompareEngineKey key;
        QString title;
    };
    // Titles are worked out once per column here, not again at each comparison of the sort.
    std::vector<Column> columns;
    for (auto it = m_compareResults.keyBegin(); it != m_compareResults.keyEnd(); ++it)
        columns.push_back({*it, compareDisplayName(*it)});
    // The hash's order changes from run to run: the id settles equal titles for good.
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
        if (a.key.kind != b.key.kind)
            return a.key.kind < b.key.kind;
        if (a.title != b.title)
            return codePointLess(a.title, b.title);
        return codePointLess(a.key.modelId, b.key.modelId);
    });
    QList<CompareEngineKey> keys;
    keys.reserve(qsizetype(columns.size()));
    for (const Column& column : columns)
        keys.append(column.key);
    return keys;
}

// Turning the mode on seeds the columns anew even when it was on already. Turning it off cancels
// the run, then the columns, and then empties the results; in that order no live column is left to
// put its entry back through changeCompareColumn.
void TranslatorViewModel::setCompareMode(bool on) {
    // Read before the flag changes: with compare mode already off, m_translationTask may be an
    // ordinary translation, which must not be cancelled here.
    const bool wasOn = compareMode();
    m_compareMode = on;
    if (on) {
        launchDetached(enterCompare(), lcApp());
        return;
    }
    // A compare run still checking the pair would otherwise start columns nobody sees.
    if (wasOn && m_translationTask) {
        m_translationTask->cancel();
        m_translationTask.reset();
    }
    stopCompare();
    setCompareResults({});
}

QCoro::Task<> TranslatorViewModel::enterCompare() {
    QPointer<TranslatorViewModel> self(this);
    // Two quick entries take, say, 4 and 5. When the first resumes it finds 5 in the member and
    // leaves the seeding to the second.
    const quint64 generation = ++m_enterCompareGeneration;
    co_await refreshAppleAvailability();
    // Compare mode turned off meanwhile, or entered again by a newer call: this one seeds nothing.
    if (!self || !compareMode() || generation != m_enterCompareGeneration)
        co_return;

    CompareResults seeded;
    for (const CompareEngineKey& key : availableCompareEngines()) {
        CompareOutput column;
        // A finished translation in the target is its engine's column and is not made again; text
        // from anywhere else would be shown, and taken back, as that engine's.
        if (!targetText().isEmpty() && m_targetWriter == engineLabel(key))
            column.text = targetText();
        seeded.insert(key, column);
    }
    // Replaces the whole set, so columns of engines no longer available disappear.
    setCompareResults(seeded);

    const CompareEngineKey apple = CompareEngineKey::apple();
    if (!sourceText().isEmpty() && availableCompareEngines().contains(apple) &&
        m_compareResults.value(apple).text.isEmpty()) {
        // Only the system column starts by itself on entering; the others wait for runCompare. It
        // is marked as running before the service is asked, and finishAppleCompare ends it.
        changeCompareColumn(apple, [](CompareOutput& column) { column = CompareOutput{{}, {}, true, {}}; });
        setIsTranslating(true);
        m_appleEngine->prepareTranslation(sourceLang(), targetLang());
    }
}

// Copies everything a run needs, so that changes to the text, languages, glossary or chosen model
// during the run don't reach its columns.
CompareInputs TranslatorViewModel::compareInputs() const {
    CompareInputs inputs;
    inputs.chunks = chunkText(sourceText(), int(kChunkLimit));
    inputs.glossary = m_glossary->entriesByPair().value(sourceLang() + QLatin1Char('-') + targetLang());
    inputs.sourceName = Languages::englishLanguageName(sourceLang());
    inputs.targetName = Languages::englishLanguageName(targetLang());
    inputs.sourceCode = sourceLang();
    inputs.targetCode = targetLang();
    inputs.ollamaModel = activeOllamaModel().value_or(QString());
    return inputs;
}

// Runs the columns that have no text yet, side by side, and returns once the MLX and Ollama ones
// have ended. The system column may still be running then.
QCoro::Task<> TranslatorViewModel::runCompare(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    if (sourceText().isEmpty())
        co_return;
    co_await refreshAppleAvailability();
    // A Cancel, or compare mode turned off, during the check starts nothing.
    if (!self || flow->isCancelled() || !compareMode())
        co_return;
    const QList<CompareEngineKey> available = availableCompareEngines();
    // Counts the engines available, not those left to run: with two available and one column
    // already filled, the other runs alone.
    if (available.size() < 2) {
        setLastError(tr("Compare needs at least 2 engines available."));
        co_return;
    }
    QList<CompareEngineKey> toRun;
    for (const CompareEngineKey& key : available) {
        // A key without a column reads as empty here, so an engine that became available after
        // entering is run too.
        if (m_compareResults.value(key).text.isEmpty())
            toRun.append(key);
    }
    if (toRun.isEmpty())
        co_return;

    setIsTranslating(true);
    setLastError(std::nullopt);
    // All are marked before any starts: finishAppleCompare drops the translating flag as soon as
    // it sees no running column, and must see those about to start.
    for (const CompareEngineKey& key : toRun)
        changeCompareColumn(key, [](CompareOutput& column) { column = CompareOutput{{}, {}, true, {}}; });
    const CompareInputs inputs = compareInputs();

    std::vector<std::pair<CompareEngineKey, FlowHandle>> started;
    std::vector<QCoro::Task<>> columns;
    for (const CompareEngineKey& key : toRun) {
        if (key.kind == CompareEngineKey::Kind::Apple) {
            // The system service has no flow of its own here and is not registered; stopCompare
            // halts it by clearing its configuration.
            m_appleEngine->prepareTranslation(sourceLang(), targetLang());
            continue;
        }
        if (key.kind == CompareEngineKey::Kind::Ollama && inputs.ollamaModel.isEmpty())
            continue;
        // Each column has its own flow, so registerCompareTask can stop one alone. Cancelling the
        // run's flow doesn't reach them; stopCompare does, through m_compareTasks.
        const FlowHandle column = Flow::create();
        registerCompareTask(key, column);
        started.emplace_back(key, column);
        columns.push_back(key.kind == CompareEngineKey::Kind::Mlx ? runCompareMLX(key, inputs, column)
                                                                  : runCompareColumn(key, inputs, column));
    }
    // The columns run side by side; this only collects them.
    for (QCoro::Task<>& column : columns) {
        // runCompareColumn shows engine failures in the column itself. This catches whatever else
        // escapes, so that the remaining columns are still awaited.
        try {
            co_await std::move(column);
        } catch (...) {
            qCWarning(lcApp) << "A compare column failed:" << describeError(std::current_exception());
        }
    }
    // A cancelled run, or one a newer run replaced, leaves the newer run's tasks and state alone.
    if (!self || flow->isCancelled() || !compareMode())
        co_return;
    for (const auto& [key, column] : started)
        releaseCompareTask(key, column);
    // A newer run has taken over m_translationTask, and the translating flag is now its to clear.
    if (m_translationTask != flow)
        co_return;
    // If the system column is still running, the flag stays up and finishAppleCompare clears it.
    if (!anyCompareColumnRunning())
        setIsTranslating(false);
}

QCoro::Task<> TranslatorViewModel::runCompareMLX(CompareEngineKey key, CompareInputs inputs, FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    // The local holds the turn until the column has ended, so on-device work takes its place in
    // the queue. Ollama columns go straight to runCompareColumn without a turn.
    const OnDeviceQueue::Turn turn = co_await takeOnDeviceTurn(flow);
    if (!self || flow->isCancelled())
        co_return;
    co_await runCompareColumn(std::move(key), std::move(inputs), std::move(flow));
}

// Waits for the place in the queue first, then for the engine to leave Translating. The turn is
// handed over even if the flow was cancelled or the view model went away meanwhile, so callers
// check both afterwards, as runCompareMLX does.
QCoro::Task<OnDeviceQueue::Turn> TranslatorViewModel::takeOnDeviceTurn(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    OnDeviceQueue::Turn turn = co_await m_onDevice.takeTurn();
    // A generation stopped by its reader lets go of the engine a moment later.
    while (self && !flow->isCancelled() && m_engine->state().is(EngineState::Kind::Translating))
        co_await sleepFor(m_timings.enginePollInterval, flow->token());
    co_return turn;
}

// Translates the chunks in order, each snapshot shown behind the text finished so far. The first
// failure ends the column and keeps the text that arrived. Without chunks it goes straight to the
// finish.
QCoro::Task<> TranslatorViewModel::runCompareColumn(CompareEngineKey key, CompareInputs inputs, FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    const qint64 count = inputs.chunks.size();
    QString translated;
    for (qint64 i = 0; i < count; ++i) {
        // Once cancelled, a column writes nothing more: its place may belong to newer work by now.
        if (flow->isCancelled())
            co_return;
        // The one engine translates with whatever it holds; a column takes only its own model's words.
        const EngineState engine = m_engine->state();
        // In other states the model name is not compared, and the request itself shows whether the
        // engine can answer.
        const bool holdsModel = engine.is(EngineState::Kind::Ready) || engine.is(EngineState::Kind::Translating);
        if (key.kind == CompareEngineKey::Kind::Mlx && holdsModel && engine.modelName() != key.modelId) {
            endCompareColumn(key, tr("Another model was loaded meanwhile, so this column stopped."));
            co_return;
        }
        // The index counts from zero: three chunks report 0, 1 and 2 of 3, each before its chunk
        // is translated.
        setCompareProgress(key, i, count);
        ChunkRequest request{inputs.chunks[i].text, inputs.sourceName, inputs.targetName, inputs.glossary,
                             std::nullopt};
        // Fixed for the whole chunk, because each snapshot replaces the previous one: with prefix
        // P, "B" and then "Bc" show as P+"B" and P+"Bc".
        const QString prefix = translationPrefix(translated, inputs.chunks[i], inputs.targetCode);
        try {
            // An Ollama column keeps the model the run started with, even if another is chosen
            // meanwhile. No model sends the request to the MLX engine.
            const std::optional<QString> ollamaModel =
                key.kind == CompareEngineKey::Kind::Ollama ? std::optional(inputs.ollamaModel) : std::nullopt;
            const StreamOpener engine =
                engineStreams(ollamaModel, inputs.sourceCode, inputs.targetCode, flow->token());
            QCORO_FOREACH(const QString& snapshot, paragraphTranslation(std::move(request), engine)) {
                if (!self || flow->isCancelled())
                    break;
                changeCompareColumn(key, [&](CompareOutput& column) { column.text = prefix + snapshot; });
            }
        } catch (...) {
            // An exception after a cancel is not shown, since the column may already belong to
            // newer work.
            if (self && !flow->isCancelled())
                failCompareEngine(key, std::current_exception());
            co_return;
        }
        if (!self || flow->isCancelled())
            co_return;
        // Taken back from the column, which holds the prefix and the last snapshot. A chunk that
        // gave no snapshot leaves the earlier text as it was, and the next prefix is built on
        // that.
        translated = m_compareResults.contains(key) ? m_compareResults.value(key).text : prefix;
    }
    finishCompareEngine(key);
}

// Stops every column but keeps its text and error. Cancelled columns write nothing more, so their
// progress and running flags have to be cleared here.
void TranslatorViewModel::stopCompare() {
    for (const FlowHandle& task : std::as_const(m_compareTasks))
        task->cancel();
    m_compareTasks.clear();
    m_appleEngine->setConfiguration(std::nullopt);
    for (CompareOutput& column : m_compareResults) {
        column.progress.reset();
        column.isRunning = false;
    }
    // The loop changes the columns directly, past changeCompareColumn, so one signal announces
    // them all.
    emit compareResultsChanged();
    setIsTranslating(false);
}

// Empties the columns while compare mode stays on, unlike setCompareMode(false).
void TranslatorViewModel::discardCompareColumns() {
    // The run may still be checking the system service, before any column is registered.
    if (m_translationTask) {
        m_translationTask->cancel();
        m_translationTask.reset();
    }
    stopCompare();
    setCompareResults({});
}

void TranslatorViewModel::registerCompareTask(const CompareEngineKey& key, const FlowHandle& flow) {
    // Two writers in one column would interleave their texts.
    if (const FlowHandle earlier = m_compareTasks.value(key))
        earlier->cancel();
    m_compareTasks.insert(key, flow);
}

void TranslatorViewModel::releaseCompareTask(const CompareEngineKey& key, const FlowHandle& flow) {
    // Removes the handle only if it is still this run's own. A newer run may have registered
    // another under the same key, and stopCompare needs that one.
    if (m_compareTasks.value(key) == flow)
        m_compareTasks.remove(key);
}

bool TranslatorViewModel::anyCompareColumnRunning() const {
    // Asks the columns rather than m_compareTasks, because the system column is never registered
    // there.
    return std::any_of(m_compareResults.begin(), m_compareResults.end(),
                       [](const CompareOutput& column) { return column.isRunning; });
}

// The change works on the stored column itself, and a missing key is created. Runners therefore
// check for cancellation first, or a column already removed would come back.
void TranslatorViewModel::changeCompareColumn(const CompareEngineKey& key,
                                              const std::function<void(CompareOutput&)>& change) {
    // A key without a column starts from an idle one; every store is announced.
    change(m_compareResults[key]);
    emit compareResultsChanged();
}

void TranslatorViewModel::setCompareProgress(const CompareEngineKey& key, qint64 chunkIndex,
                                             qint64 chunkCount) {
    // The text is left alone, so finished chunks stay visible while the next one begins.
    changeCompareColumn(key, [&](CompareOutput& column) {
        column.progress = ChunkProgress{chunkIndex, chunkCount};
    });
}

void TranslatorViewModel::updateCompareOutput(const CompareEngineKey& key, const QString& text,
                                              std::optional<ChunkProgress> progress) {
    // The text given is the whole column's, not an addition. The running flag and error stay as
    // they are, and absent progress clears what was shown.
    changeCompareColumn(key, [&](CompareOutput& column) {
        column.text = text;
        column.progress = progress;
    });
}

// Ends the system column, with an error if there is a message. The translating flag falls only
// when no other column is running; otherwise runCompare clears it after collecting them.
void TranslatorViewModel::finishAppleCompare(const std::optional<QString>& message) {
    endCompareColumn(CompareEngineKey::apple(), message);
    if (!anyCompareColumnRunning())
        setIsTranslating(false);
}

// Leaves the error field alone, which was cleared when the column started. The translating flag is
// not touched either, since other columns may be running.
void TranslatorViewModel::finishCompareEngine(const CompareEngineKey& key) {
    changeCompareColumn(key, [](CompareOutput& column) {
        column.progress.reset();
        column.isRunning = false;
    });
}

void TranslatorViewModel::failCompareEngine(const CompareEngineKey& key, const std::exception_ptr& error) {
    endCompareColumn(key, describeError(error));
}

// Keeps the text that had arrived, beside the message. An absent message clears an earlier error.
void TranslatorViewModel::endCompareColumn(const CompareEngineKey& key, const std::optional<QString>& message) {
    changeCompareColumn(key, [&](CompareOutput& column) {
        column.progress.reset();
        column.isRunning = false;
        column.error = message;
    });
}
