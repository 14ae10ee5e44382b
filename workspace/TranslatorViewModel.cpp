/*
 * Builds the translator's shared state, guards changes to it and winds down its running flows.
 * Most setters only store into a bindable property, which signals by itself; the others hold the
 * side effects that keep texts, languages, compare columns and autosaves in step. Those effects
 * live in the setters and not in the properties, so a write made straight through a bindable skips
 * them. Construction already goes through the language setters, and destruction writes pending
 * edits before it cancels anything.
 */
#include "TranslatorViewModel.h"

#include "system/AppleTranslationEngine.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "Logging.h"
#include "hub/ModelDownloader.h"
#include "model/ModelEngine.h"
#include "ollama/OllamaEngine.h"

#include <QSettings>

TranslatorViewModel::TranslatorViewModel(ModelEngine* engine, HistoryStore* history, GlossaryStore* glossary,
                                         Options options, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_history(history)
    , m_glossary(glossary)
    , m_ollamaEngine(options.ollamaBaseUrl.isEmpty()
                         ? std::make_unique<OllamaEngine>()
                         : std::make_unique<OllamaEngine>(options.ollamaBaseUrl, OllamaEngine::Timeouts{}))
    , m_downloader(std::make_unique<ModelDownloader>())
    , m_appleEngine(std::make_unique<AppleTranslationEngine>())
    , m_timings(options.timings) {
    // Each side falls back on its own: a stored source can meet a default target, which is why the
    // pair is checked again below. The setters write to QSettings, so even a first start leaves
    // both codes stored.
    const auto [defaultSource, defaultTarget] = Languages::defaultLanguagePair(options.preferredLanguages);
    setSourceLang(Languages::storedLanguageCode(QStringLiteral("lastUsedSourceLang")).value_or(defaultSource));
    setTargetLang(Languages::storedLanguageCode(QStringLiteral("lastUsedTargetLang")).value_or(defaultTarget));
    const QString base = Languages::baseLanguageCode(sourceLang());
    // The source wins a clash and the target moves. With "en" on both sides the target becomes
    // "tr"; with "de" on both sides it becomes "en".
    if (base == Languages::baseLanguageCode(targetLang()))
        setTargetLang(base == QLatin1String("en") ? QStringLiteral("tr") : QStringLiteral("en"));
}

TranslatorViewModel::~TranslatorViewModel() {
    // This has to come before the cancelling below, while the autosave flow and its texts are
    // still intact. Whatever is left in m_pendingAutoSaves afterwards has failed to reach the
    // disk.
    writePendingAutoSaves();
    for (const QString& entryId : m_pendingAutoSaves.keys())
        qCWarning(lcApp, "The edit of the history entry %s was not saved: %s", qUtf8Printable(entryId),
                  qUtf8Printable(saveStatus().message()));
    for (const FlowHandle& flow : {m_translationTask, m_ollamaPullTask, m_autoSaveTask, m_alternativeTask,
                                   m_downloadTask, m_detectionTask, m_pillDismissTask}) {
        // A handle is null until a flow of its kind has been started.
        if (flow)
            flow->cancel();
    }
    for (const FlowHandle& flow : std::as_const(m_compareTasks))
        flow->cancel();
}

void TranslatorViewModel::setSourceText(const QString& value) {
    // Compared before the assignment, which would make both sides equal. Assigning the same text
    // again keeps the compare columns but still restarts language detection.
    const bool changed = value != m_sourceText.value();
    m_sourceText = value;
    if (changed && compareMode())
        discardCompareColumns();
    scheduleLanguageDetection();
}

void TranslatorViewModel::setSourceLang(const QString& value) {
    m_sourceLang = value;
    // Stored at every call, under the key the constructor reads at the next start.
    QSettings().setValue(QStringLiteral("lastUsedSourceLang"), value);
}

void TranslatorViewModel::setTargetLang(const QString& value) {
    m_targetLang = value;
    QSettings().setValue(QStringLiteral("lastUsedTargetLang"), value);
}

void TranslatorViewModel::setTargetText(const QString& value) {
    // The label goes before the text changes, so a listener to targetTextChanged never sees new
    // text under the old engine's name. Code that labels a new translation must therefore set
    // m_targetWriter after calling this. Writing an identical text keeps the label.
    if (value != m_targetText.value())
        m_targetWriter.reset();
    m_targetText = value;
}

void TranslatorViewModel::setSourceFilename(const std::optional<QString>& value) { m_sourceFilename = value; }

// Together with compareMode this decides isStreamingIntoTarget(), so setting it outside compare
// mode also closes the target to the user's edits.
void TranslatorViewModel::setIsTranslating(bool value) { m_isTranslating = value; }

void TranslatorViewModel::setIsRetrying(bool value) { m_isRetrying = value; }

void TranslatorViewModel::setTranslationProgress(const std::optional<ChunkProgress>& value) {
    m_translationProgress = value;
    // The progress is a plain member, not a bindable property, so the signal is sent by hand, and
    // also when the value is the same as before.
    emit translationProgressChanged();
}

void TranslatorViewModel::setCurrentEntryId(const std::optional<QString>& value) {
    // Setting the id that is already open must leave a pending autosave on its normal delay and
    // the save note as it is, hence the early return.
    const bool changed = value != m_currentEntryId.value();
    m_currentEntryId = value;
    if (!changed)
        return;
    // A pending autosave belongs to the entry it was scheduled for, which has just closed: it
    // goes to the disk now, beside whatever the window does next.
    if (!m_pendingAutoSaves.isEmpty())
        startAutoSave(std::chrono::milliseconds(0));
    // The note under the target speaks of the entry shown; only a save still failing, which is tried
    // again until written, goes on saying so.
    if (!hasFailedAutoSave())
        setSaveStatus(SaveStatus::idle());
}

void TranslatorViewModel::setSaveStatus(const SaveStatus& value) { m_saveStatus = value; }

void TranslatorViewModel::setEngineState(const EngineState& value) { m_engineState = value; }

void TranslatorViewModel::setDetectedSourceLangPill(const std::optional<QString>& value) { m_detectedSourceLangPill = value; }

void TranslatorViewModel::setDetectedTargetLangPill(const std::optional<QString>& value) { m_detectedTargetLangPill = value; }

void TranslatorViewModel::setLastError(const std::optional<QString>& value) { m_lastError = value; }

void TranslatorViewModel::setIsDownloading(bool value) { m_isDownloading = value; }

void TranslatorViewModel::setDownloadingModelId(const std::optional<QString>& value) { m_downloadingModelId = value; }

void TranslatorViewModel::setDownloadProgress(const DownloadProgress& value) {
    m_downloadProgress = value;
    emit downloadProgressChanged();
}

void TranslatorViewModel::setIsOllamaAvailable(bool value) { m_isOllamaAvailable = value; }

void TranslatorViewModel::setOllamaProblem(const std::optional<QString>& value) { m_ollamaProblem = value; }

void TranslatorViewModel::setOllamaModels(const QList<OllamaEngine::OllamaModel>& value) {
    m_ollamaModels = value;
    emit ollamaModelsChanged();
}

void TranslatorViewModel::setActiveOllamaModel(const std::optional<QString>& value) { m_activeOllamaModel = value; }

// Replaces the whole map. modelErrors() returns a copy, so changing one model's message means
// editing that copy and passing it back here.
void TranslatorViewModel::setModelErrors(const ModelErrors& value) { m_modelErrors = value; }
void TranslatorViewModel::setDownloadErrors(const ModelErrors& value) { m_downloadErrors = value; }

void TranslatorViewModel::setOllamaConnectionLost(bool value) { m_ollamaConnectionLost = value; }

void TranslatorViewModel::setUseAppleTranslation(bool value) { m_useAppleTranslation = value; }

void TranslatorViewModel::setAppleTranslationAvailable(bool value) { m_appleTranslationAvailable = value; }

void TranslatorViewModel::setCompareResults(const CompareResults& value) {
    // compareResults() hands out a reference to this member. A caller looping over it must take a
    // copy before calling this, since the assignment can invalidate its iterators.
    m_compareResults = value;
    emit compareResultsChanged();
}

void TranslatorViewModel::setAlternatives(const QList<AlternativeOutput>& value) {
    // The same holds for a reference obtained from alternatives(): its contents change here, which
    // matters to a coroutine that keeps one across a suspension.
    m_alternatives = value;
    emit alternativesChanged();
}

void TranslatorViewModel::setAlternativesParagraphIndex(const std::optional<qint64>& value) { m_alternativesParagraphIndex = value; }

void TranslatorViewModel::setAlternativesSourceParagraph(const QString& value) { m_alternativesSourceParagraph = value; }

void TranslatorViewModel::setAlternativesEngine(const std::optional<CompareEngineKey>& value) { m_alternativesEngine = value; }

void TranslatorViewModel::setIsPullingOllama(bool value) { m_isPullingOllama = value; }

void TranslatorViewModel::setPullingOllamaModel(const std::optional<QString>& value) { m_pullingOllamaModel = value; }

void TranslatorViewModel::setOllamaPullProgress(const PullCounts& value) {
    m_ollamaPullProgress = value;
    emit ollamaPullProgressChanged();
}

void TranslatorViewModel::setInstalledModels(const QStringList& value) { m_installedModels = value; }
