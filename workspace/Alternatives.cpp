// Three takes on one source paragraph at three temperatures, and the chosen one put in its place.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "GlossaryStore.h"
#include "Logging.h"
#include "Paragraphs.h"

#include <QPointer>

// Builds a new set of cards for one paragraph and starts filling them. The index counts the
// paragraphs Paragraphs::split finds in the source right now: with three paragraphs, 2 is the last
// one accepted. An index outside them changes nothing, and a set already open goes on.
void TranslatorViewModel::startAlternatives(qint64 paragraphIndex, std::optional<CompareEngineKey> engine) {
    const QStringList paragraphs = Paragraphs::split(sourceText());
    if (paragraphIndex < 0 || paragraphIndex >= paragraphs.size())
        return;
    // Generations find their card by index alone, so one left running would write into the new
    // card at the same place.
    if (m_alternativeTask)
        m_alternativeTask->cancel();
    setAlternativesParagraphIndex(paragraphIndex);
    // Kept as text because generateAlternative reads this copy: later edits of the source don't
    // change what a card or its regeneration translates.
    setAlternativesSourceParagraph(paragraphs[paragraphIndex]);
    setAlternativesEngine(engine);
    QList<AlternativeOutput> fresh;
    for (float temperature : kAlternativeTemperatures)
        fresh.append(AlternativeOutput{temperature, {}, false, std::nullopt});
    setAlternatives(fresh);
    m_alternativeTask = Flow::create();
    launchDetached(generateAlternatives(m_alternativeTask), lcApp());
}

// Fills the cards one after another. A card whose engine fails records its own error, and the next
// one is still tried.
QCoro::Task<> TranslatorViewModel::generateAlternatives(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    for (qint64 index = 0; index < qint64(std::size(kAlternativeTemperatures)); ++index) {
        if (!self || flow->isCancelled())
            co_return;
        co_await generateAlternative(flow, index, kAlternativeTemperatures[index]);
    }
}

void TranslatorViewModel::regenerateAlternative(qint64 index) {
    if (index < 0 || index >= m_alternatives.size())
        return;
    // Read from the card because the task may be the whole sequence or a single card; both share
    // m_alternativeTask, so starting one ends the other.
    const float temperature = m_alternatives[index].temperature;
    if (m_alternativeTask)
        m_alternativeTask->cancel();
    // The stopped generation writes nothing more, so its card would spin for ever: it ends here,
    // keeping the text it had.
    for (qint64 other = 0; other < m_alternatives.size(); ++other) {
        if (m_alternatives[other].isRunning)
            changeAlternative(other, [](AlternativeOutput& alternative) { alternative.isRunning = false; });
    }
    m_alternativeTask = Flow::create();
    launchDetached(generateAlternative(m_alternativeTask, index, temperature), lcApp());
}

void TranslatorViewModel::closeAlternatives() {
    if (m_alternativeTask) {
        m_alternativeTask->cancel();
        m_alternativeTask.reset();
    }
    if (!m_alternatives.isEmpty())
        setAlternatives({});
    setAlternativesParagraphIndex(std::nullopt);
    setAlternativesSourceParagraph({});
    setAlternativesEngine(std::nullopt);
}

void TranslatorViewModel::applyAlternative(const QString& text) {
    const std::optional<qint64> index = alternativesParagraphIndex();
    if (!index)
        return;
    // The paragraph goes in first, since scheduleAutoSave copies the target as it stands when
    // called. The index was read before closeAlternatives, which clears it.
    putTargetParagraph(*index, text);
    closeAlternatives();
    scheduleAutoSave();
}

QCoro::Task<> TranslatorViewModel::generateAlternative(FlowHandle flow, qint64 index, float temperature) {
    QPointer<TranslatorViewModel> self(this);
    if (index < 0 || index >= m_alternatives.size())
        co_return;
    changeAlternative(index, [temperature](AlternativeOutput& alternative) {
        alternative = AlternativeOutput{temperature, {}, true, std::nullopt};
    });

    // For "en" into "de" the key is "en-de"; a pair without entries gives an empty glossary.
    const QString pairKey = sourceLang() + QLatin1Char('-') + targetLang();
    const ChunkRequest request{alternativesSourceParagraph(), Languages::englishLanguageName(sourceLang()),
                               Languages::englishLanguageName(targetLang()),
                               m_glossary->entriesByPair().value(pairKey), temperature};
    // Decided once for every attempt: an MLX column asks the MLX engine even while an Ollama model
    // is chosen; everything else asks the chosen Ollama model, if any.
    const std::optional<QString> ollamaModel =
        alternativesEngine() && alternativesEngine()->kind == CompareEngineKey::Kind::Mlx ? std::nullopt
                                                                                          : activeOllamaModel();
    // Copied so that a retry after the delay still uses the languages named in the request.
    const QString sourceCode = sourceLang();
    const QString targetCode = targetLang();

    std::exception_ptr lastFailure;
    for (int attempt = 0; attempt < kAlternativeAttempts && !flow->isCancelled(); ++attempt) {
        if (attempt > 0) {
            // The wait stands here and not in the handler below, because C++ allows no co_await
            // inside a catch block.
            co_await sleepFor(m_timings.alternativeRetryDelay, flow->token());
            if (!self)
                co_return;
            if (flow->isCancelled())
                break;
        }
        try {
            // One paragraph in, one out: a blank line in the answer would add a paragraph once it is used.
            QCORO_FOREACH(const QString& snapshot,
                          paragraphTranslation(request, engineStreams(ollamaModel, sourceCode, targetCode,
                                                                      flow->token()))) {
                if (!self || flow->isCancelled())
                    break;
                // A snapshot replaces the text instead of adding to it. After a failed attempt the
                // partial text stays until the next attempt's first snapshot.
                changeAlternative(index, [&snapshot](AlternativeOutput& alternative) { alternative.text = snapshot; });
            }
            if (self && !flow->isCancelled())
                changeAlternative(index, [](AlternativeOutput& alternative) { alternative.isRunning = false; });
            co_return;
        } catch (...) {
            lastFailure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    // Whoever cancelled has settled the card: regenerateAlternative cleared its running flag,
    // closeAlternatives emptied the list.
    if (flow->isCancelled())
        co_return;
    // An attempt that ends without an exception has returned already, so the general message
    // serves only when no attempt was made.
    const QString message = lastFailure ? describeError(lastFailure) : tr("Couldn't generate this alternative.");
    changeAlternative(index, [&message](AlternativeOutput& alternative) {
        alternative.error = message;
        alternative.isRunning = false;
    });
}

void TranslatorViewModel::changeAlternative(qint64 index, const std::function<void(AlternativeOutput&)>& change) {
    // The list may have been replaced or emptied while a generation was suspended.
    if (index < 0 || index >= m_alternatives.size())
        return;
    // The change is made on a copy so that it can be compared: a snapshot equal to the text shown
    // emits no signal.
    AlternativeOutput changed = m_alternatives[index];
    change(changed);
    if (changed == m_alternatives[index])
        return;
    m_alternatives[index] = changed;
    emit alternativesChanged();
}
