#pragma once

#include "ChunkRequest.h"
#include "CompareInputs.h"
#include "EngineState.h"
#include "Flow.h"
#include "GlossaryEntry.h"
#include "HistoryManifest.h"
#include "Languages.h"
#include "RecommendedModel.h"
#include "ollama/OllamaEngine.h"
#include "OnDeviceQueue.h"
#include "ParagraphTranslation.h"
#include "SaveStatus.h"
#include "TranslationStream.h"
#include "WorkspaceTypes.h"

#include <QBindable>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppleTranslationEngine;
class GlossaryStore;
class HistoryStore;
class ModelDownloader;
class ModelEngine;

using ModelErrors = QMap<QString, QString>;
using CompareResults = QHash<CompareEngineKey, CompareOutput>;

// The one object behind the windows: the two texts and languages, the run in progress, the choice
// of engine and the engines themselves. Main thread only; its flows are coroutines on the main
// thread. A flow that was cancelled, or that a newer flow of its kind replaced, writes nothing.
class TranslatorViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sourceText READ sourceText WRITE setSourceText NOTIFY sourceTextChanged BINDABLE bindableSourceText)
    Q_PROPERTY(QString targetText READ targetText WRITE setTargetText NOTIFY targetTextChanged BINDABLE bindableTargetText)
    Q_PROPERTY(QString sourceLang READ sourceLang WRITE setSourceLang NOTIFY sourceLangChanged BINDABLE bindableSourceLang)
    Q_PROPERTY(QString targetLang READ targetLang WRITE setTargetLang NOTIFY targetLangChanged BINDABLE bindableTargetLang)
    Q_PROPERTY(std::optional<QString> sourceFilename READ sourceFilename WRITE setSourceFilename NOTIFY sourceFilenameChanged BINDABLE bindableSourceFilename)
    Q_PROPERTY(bool isTranslating READ isTranslating WRITE setIsTranslating NOTIFY isTranslatingChanged BINDABLE bindableIsTranslating)
    Q_PROPERTY(bool isRetrying READ isRetrying WRITE setIsRetrying NOTIFY isRetryingChanged BINDABLE bindableIsRetrying)
    Q_PROPERTY(std::optional<ChunkProgress> translationProgress READ translationProgress WRITE setTranslationProgress NOTIFY translationProgressChanged)
    Q_PROPERTY(std::optional<QString> currentEntryId READ currentEntryId WRITE setCurrentEntryId NOTIFY currentEntryIdChanged BINDABLE bindableCurrentEntryId)
    Q_PROPERTY(SaveStatus saveStatus READ saveStatus WRITE setSaveStatus NOTIFY saveStatusChanged BINDABLE bindableSaveStatus)
    Q_PROPERTY(EngineState engineState READ engineState WRITE setEngineState NOTIFY engineStateChanged BINDABLE bindableEngineState)
    Q_PROPERTY(std::optional<QString> detectedSourceLangPill READ detectedSourceLangPill WRITE setDetectedSourceLangPill NOTIFY detectedSourceLangPillChanged BINDABLE bindableDetectedSourceLangPill)
    Q_PROPERTY(std::optional<QString> detectedTargetLangPill READ detectedTargetLangPill WRITE setDetectedTargetLangPill NOTIFY detectedTargetLangPillChanged BINDABLE bindableDetectedTargetLangPill)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged BINDABLE bindableLastError)
    Q_PROPERTY(bool isDownloading READ isDownloading WRITE setIsDownloading NOTIFY isDownloadingChanged BINDABLE bindableIsDownloading)
    Q_PROPERTY(std::optional<QString> downloadingModelId READ downloadingModelId WRITE setDownloadingModelId NOTIFY downloadingModelIdChanged BINDABLE bindableDownloadingModelId)
    Q_PROPERTY(DownloadProgress downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool isOllamaAvailable READ isOllamaAvailable WRITE setIsOllamaAvailable NOTIFY isOllamaAvailableChanged BINDABLE bindableIsOllamaAvailable)
    Q_PROPERTY(QList<OllamaEngine::OllamaModel> ollamaModels READ ollamaModels WRITE setOllamaModels NOTIFY ollamaModelsChanged)
    Q_PROPERTY(std::optional<QString> ollamaProblem READ ollamaProblem WRITE setOllamaProblem NOTIFY ollamaProblemChanged BINDABLE bindableOllamaProblem)
    Q_PROPERTY(std::optional<QString> activeOllamaModel READ activeOllamaModel WRITE setActiveOllamaModel NOTIFY activeOllamaModelChanged BINDABLE bindableActiveOllamaModel)
    Q_PROPERTY(ModelErrors modelErrors READ modelErrors WRITE setModelErrors NOTIFY modelErrorsChanged BINDABLE bindableModelErrors)
    Q_PROPERTY(ModelErrors downloadErrors READ downloadErrors WRITE setDownloadErrors NOTIFY downloadErrorsChanged BINDABLE bindableDownloadErrors)
    Q_PROPERTY(bool ollamaConnectionLost READ ollamaConnectionLost WRITE setOllamaConnectionLost NOTIFY ollamaConnectionLostChanged BINDABLE bindableOllamaConnectionLost)
    Q_PROPERTY(bool useAppleTranslation READ useAppleTranslation WRITE setUseAppleTranslation NOTIFY useAppleTranslationChanged BINDABLE bindableUseAppleTranslation)
    Q_PROPERTY(bool appleTranslationAvailable READ appleTranslationAvailable WRITE setAppleTranslationAvailable NOTIFY appleTranslationAvailableChanged BINDABLE bindableAppleTranslationAvailable)
    Q_PROPERTY(bool compareMode READ compareMode WRITE setCompareMode NOTIFY compareModeChanged BINDABLE bindableCompareMode)
    Q_PROPERTY(CompareResults compareResults READ compareResults WRITE setCompareResults NOTIFY compareResultsChanged)
    Q_PROPERTY(QList<AlternativeOutput> alternatives READ alternatives WRITE setAlternatives NOTIFY alternativesChanged)
    Q_PROPERTY(std::optional<qint64> alternativesParagraphIndex READ alternativesParagraphIndex WRITE setAlternativesParagraphIndex NOTIFY alternativesParagraphIndexChanged BINDABLE bindableAlternativesParagraphIndex)
    Q_PROPERTY(QString alternativesSourceParagraph READ alternativesSourceParagraph WRITE setAlternativesSourceParagraph NOTIFY alternativesSourceParagraphChanged BINDABLE bindableAlternativesSourceParagraph)
    Q_PROPERTY(std::optional<CompareEngineKey> alternativesEngine READ alternativesEngine WRITE setAlternativesEngine NOTIFY alternativesEngineChanged BINDABLE bindableAlternativesEngine)
    Q_PROPERTY(bool isPullingOllama READ isPullingOllama WRITE setIsPullingOllama NOTIFY isPullingOllamaChanged BINDABLE bindableIsPullingOllama)
    Q_PROPERTY(std::optional<QString> pullingOllamaModel READ pullingOllamaModel WRITE setPullingOllamaModel NOTIFY pullingOllamaModelChanged BINDABLE bindablePullingOllamaModel)
    Q_PROPERTY(PullCounts ollamaPullProgress READ ollamaPullProgress WRITE setOllamaPullProgress NOTIFY ollamaPullProgressChanged)
    Q_PROPERTY(QStringList installedModels READ installedModels WRITE setInstalledModels NOTIFY installedModelsChanged BINDABLE bindableInstalledModels)

public:
    // Delays of the design; tests pass shorter ones.
    struct Timings {
        std::chrono::milliseconds ollamaRetryDelay{2000};
        std::chrono::milliseconds ollamaProbeDelay{1000};
        std::chrono::milliseconds enginePollInterval{150};
        std::chrono::milliseconds activateAfterLaunch{500};
        std::chrono::milliseconds autoSaveDelay{1500};
        std::chrono::milliseconds autoSaveRetryInterval{SaveStatus::kRetryInterval};
        std::chrono::milliseconds languageDetectionDelay{500};
        std::chrono::milliseconds detectedPillDuration{4000};
        std::chrono::milliseconds alternativeRetryDelay{250};
    };

    struct Options {
        QUrl ollamaBaseUrl;             // empty: the standard local address
        QStringList preferredLanguages; // the system's, most preferred first
        Timings timings;
    };

    // The engine and the stores are owned by the caller and outlive the view model.
    TranslatorViewModel(ModelEngine* engine, HistoryStore* history, GlossaryStore* glossary,
                        Options options, QObject* parent = nullptr);
    ~TranslatorViewModel() override;

    static constexpr qint64 kChunkLimit = 1000;
    static constexpr int kMaxOllamaRetries = 2;
    static constexpr int kOllamaProbes = 3;
    static inline const QString kDefaultMLXModel = QStringLiteral("mlx-community/translategemma-4b-it-4bit");
    static inline const QString kAppleEngineName = QStringLiteral("Apple Translation");
    static constexpr float kAlternativeTemperatures[] = {0.2f, 0.5f, 0.8f};
    static constexpr int kAlternativeAttempts = 3;
    // User-perceived characters a source text needs before its language is guessed.
    static constexpr qsizetype kMinimumDetectionLength = 20;

    QString sourceText() const { return m_sourceText.value(); }
    QBindable<QString> bindableSourceText() { return &m_sourceText; }
    void setSourceText(const QString& value);
    QString targetText() const { return m_targetText.value(); }
    QBindable<QString> bindableTargetText() { return &m_targetText; }
    void setTargetText(const QString& value);
    QString sourceLang() const { return m_sourceLang.value(); }
    QBindable<QString> bindableSourceLang() { return &m_sourceLang; }
    void setSourceLang(const QString& value);
    QString targetLang() const { return m_targetLang.value(); }
    QBindable<QString> bindableTargetLang() { return &m_targetLang; }
    void setTargetLang(const QString& value);
    std::optional<QString> sourceFilename() const { return m_sourceFilename.value(); }
    QBindable<std::optional<QString>> bindableSourceFilename() { return &m_sourceFilename; }
    void setSourceFilename(const std::optional<QString>& value);
    bool isTranslating() const { return m_isTranslating.value(); }
    QBindable<bool> bindableIsTranslating() { return &m_isTranslating; }
    void setIsTranslating(bool value);
    bool isRetrying() const { return m_isRetrying.value(); }
    QBindable<bool> bindableIsRetrying() { return &m_isRetrying; }
    void setIsRetrying(bool value);
    const std::optional<ChunkProgress>& translationProgress() const { return m_translationProgress; }
    void setTranslationProgress(const std::optional<ChunkProgress>& value);
    std::optional<QString> currentEntryId() const { return m_currentEntryId.value(); }
    QBindable<std::optional<QString>> bindableCurrentEntryId() { return &m_currentEntryId; }
    void setCurrentEntryId(const std::optional<QString>& value);
    SaveStatus saveStatus() const { return m_saveStatus.value(); }
    QBindable<SaveStatus> bindableSaveStatus() { return &m_saveStatus; }
    void setSaveStatus(const SaveStatus& value);
    EngineState engineState() const { return m_engineState.value(); }
    QBindable<EngineState> bindableEngineState() { return &m_engineState; }
    void setEngineState(const EngineState& value);
    std::optional<QString> detectedSourceLangPill() const { return m_detectedSourceLangPill.value(); }
    QBindable<std::optional<QString>> bindableDetectedSourceLangPill() { return &m_detectedSourceLangPill; }
    void setDetectedSourceLangPill(const std::optional<QString>& value);
    // The native name of the language the target took along with the detected source, while the
    // pill shows.
    std::optional<QString> detectedTargetLangPill() const { return m_detectedTargetLangPill.value(); }
    QBindable<std::optional<QString>> bindableDetectedTargetLangPill() { return &m_detectedTargetLangPill; }
    void setDetectedTargetLangPill(const std::optional<QString>& value);
    std::optional<QString> lastError() const { return m_lastError.value(); }
    QBindable<std::optional<QString>> bindableLastError() { return &m_lastError; }
    void setLastError(const std::optional<QString>& value);
    bool isDownloading() const { return m_isDownloading.value(); }
    QBindable<bool> bindableIsDownloading() { return &m_isDownloading; }
    void setIsDownloading(bool value);
    std::optional<QString> downloadingModelId() const { return m_downloadingModelId.value(); }
    QBindable<std::optional<QString>> bindableDownloadingModelId() { return &m_downloadingModelId; }
    void setDownloadingModelId(const std::optional<QString>& value);
    const DownloadProgress& downloadProgress() const { return m_downloadProgress; }
    void setDownloadProgress(const DownloadProgress& value);
    bool isOllamaAvailable() const { return m_isOllamaAvailable.value(); }
    QBindable<bool> bindableIsOllamaAvailable() { return &m_isOllamaAvailable; }
    void setIsOllamaAvailable(bool value);
    const QList<OllamaEngine::OllamaModel>& ollamaModels() const { return m_ollamaModels; }
    void setOllamaModels(const QList<OllamaEngine::OllamaModel>& value);
    // What the server on Ollama's address answered at the last refresh when it gave no usable
    // model list (an error status, a list past the size bound, another server's page); absent
    // when it listed its models or nothing answered.
    std::optional<QString> ollamaProblem() const { return m_ollamaProblem.value(); }
    QBindable<std::optional<QString>> bindableOllamaProblem() { return &m_ollamaProblem; }
    void setOllamaProblem(const std::optional<QString>& value);
    std::optional<QString> activeOllamaModel() const { return m_activeOllamaModel.value(); }
    QBindable<std::optional<QString>> bindableActiveOllamaModel() { return &m_activeOllamaModel; }
    void setActiveOllamaModel(const std::optional<QString>& value);
    ModelErrors modelErrors() const { return m_modelErrors.value(); }
    QBindable<ModelErrors> bindableModelErrors() { return &m_modelErrors; }
    void setModelErrors(const ModelErrors& value);
    // The message of each model's last failed download, kept until that model's next download
    // starts: the Error alert goes once read, the model's row keeps saying it.
    ModelErrors downloadErrors() const { return m_downloadErrors.value(); }
    QBindable<ModelErrors> bindableDownloadErrors() { return &m_downloadErrors; }
    void setDownloadErrors(const ModelErrors& value);
    bool ollamaConnectionLost() const { return m_ollamaConnectionLost.value(); }
    QBindable<bool> bindableOllamaConnectionLost() { return &m_ollamaConnectionLost; }
    void setOllamaConnectionLost(bool value);
    bool useAppleTranslation() const { return m_useAppleTranslation.value(); }
    QBindable<bool> bindableUseAppleTranslation() { return &m_useAppleTranslation; }
    void setUseAppleTranslation(bool value);
    bool appleTranslationAvailable() const { return m_appleTranslationAvailable.value(); }
    QBindable<bool> bindableAppleTranslationAvailable() { return &m_appleTranslationAvailable; }
    void setAppleTranslationAvailable(bool value);
    bool compareMode() const { return m_compareMode.value(); }
    QBindable<bool> bindableCompareMode() { return &m_compareMode; }
    // On: seeds one column per available engine, and the system column starts at once when it has
    // no text. Off: stops every column and discards them.
    void setCompareMode(bool on);
    const CompareResults& compareResults() const { return m_compareResults; }
    void setCompareResults(const CompareResults& value);
    const QList<AlternativeOutput>& alternatives() const { return m_alternatives; }
    void setAlternatives(const QList<AlternativeOutput>& value);
    std::optional<qint64> alternativesParagraphIndex() const { return m_alternativesParagraphIndex.value(); }
    QBindable<std::optional<qint64>> bindableAlternativesParagraphIndex() { return &m_alternativesParagraphIndex; }
    void setAlternativesParagraphIndex(const std::optional<qint64>& value);
    QString alternativesSourceParagraph() const { return m_alternativesSourceParagraph.value(); }
    QBindable<QString> bindableAlternativesSourceParagraph() { return &m_alternativesSourceParagraph; }
    void setAlternativesSourceParagraph(const QString& value);
    std::optional<CompareEngineKey> alternativesEngine() const { return m_alternativesEngine.value(); }
    QBindable<std::optional<CompareEngineKey>> bindableAlternativesEngine() { return &m_alternativesEngine; }
    void setAlternativesEngine(const std::optional<CompareEngineKey>& value);
    bool isPullingOllama() const { return m_isPullingOllama.value(); }
    QBindable<bool> bindableIsPullingOllama() { return &m_isPullingOllama; }
    void setIsPullingOllama(bool value);
    std::optional<QString> pullingOllamaModel() const { return m_pullingOllamaModel.value(); }
    QBindable<std::optional<QString>> bindablePullingOllamaModel() { return &m_pullingOllamaModel; }
    void setPullingOllamaModel(const std::optional<QString>& value);
    const PullCounts& ollamaPullProgress() const { return m_ollamaPullProgress; }
    void setOllamaPullProgress(const PullCounts& value);
    QStringList installedModels() const { return m_installedModels.value(); }
    QBindable<QStringList> bindableInstalledModels() { return &m_installedModels; }
    void setInstalledModels(const QStringList& value);

    ModelEngine* engine() const { return m_engine; }
    OllamaEngine* ollamaEngine() const { return m_ollamaEngine.get(); }
    HistoryStore* history() const { return m_history; }
    GlossaryStore* glossary() const { return m_glossary; }
    ModelDownloader* downloader() const { return m_downloader.get(); }
    AppleTranslationEngine* appleEngine() const { return m_appleEngine.get(); }

    // Whether a run writes its words into the target (a single-engine or system translation run;
    // compare runs write into their columns). The user's edits of the target wait for its end.
    bool isStreamingIntoTarget() const { return isTranslating() && !compareMode(); }
    // The user's own change of the target: typed in the target pane, the review or the draft, or
    // the draft cleared. Kept and, while an entry is open, saved into it after a pause. Refused
    // while a run streams into the target, whose next words would replace it.
    void editTargetText(const QString& text);

    // The translation run.
    void startTranslation();
    void cancelTranslation();
    void swapLanguages();
    // The texts, pair, file name and glossary a run starting now works on.
    RunInput runInput() const;
    // Ends a system translation run and records it with the input it translated.
    void appleTranslationFinished(const RunInput& input);
    QString historyModelName() const;

    // Engine selection and MLX loading. A load waits until no run or column generates with the
    // model it replaces.
    QCoro::Task<> loadMLXModel(QString repoId);
    void selectAppleTranslation();
    void selectOllamaModel(const QString& name);
    QCoro::Task<> refreshAppleAvailability();
    QCoro::Task<> restoreLastEngine();
    // For the last-used Ollama model, once the server answers: chooses it when the server lists it,
    // or when its list could not be read (saying why in lastError); otherwise replaces it.
    QCoro::Task<> restoreOllamaModel(QString name);
    // For a chosen Ollama model that the answering server no longer lists: says so in lastError
    // and chooses the first model the server lists, else an installed MLX model (the default
    // first), else System Translation when it can translate the pair; else nothing.
    QCoro::Task<> replaceMissingOllamaModel(QString name);
    bool needsFirstRunSetup() const;
    static void saveLastUsedModel(const QString& model, const QString& type);
    static std::optional<std::pair<QString, QString>> loadLastUsedModel();

    // Writes the target into the open history entry after a pause; a newer call replaces a pending one.
    // A pending save goes to the disk without waiting for the pause when the open entry changes, and
    // is written before the view model goes. One that fails stays pending, and saveStatus says so,
    // until a write succeeds: it is tried again every few seconds and at the next change. The files
    // are written on a worker thread, one write at a time and in the order of the edits.
    void scheduleAutoSave();
    // Writes every pending autosave now, after the write in flight, and returns once they are on
    // disk or have failed: for the way out, where nothing may be left behind.
    void flushAutoSaves();
    // Whether an edit of a history entry is not on disk: its last write failed.
    bool hasFailedAutoSave() const;
    // Brings a saved translation back into the editor with its languages and file name, and adds
    // the terms of its glossary that the pair's glossary lacks. Fails, changing nothing, while a
    // translation runs (its words would land in the opened entry), and when the entry cannot be
    // read or names a language outside the table.
    QCoro::Task<> openHistoryEntry(QString id);
    // Whether a text in the editor is kept nowhere, so that replacing it loses it: a source that is
    // not blank and is not the saved source of the open entry (none is open, or it was changed
    // since), or a translation or draft that is not blank while no entry is open.
    bool hasUnsavedText() const;
    // Puts a document's text into the source pane, closes the open entry and switches the source
    // to the document's language when the table has it. Fails, changing nothing, when the
    // document cannot be read.
    QCoro::Task<> importFile(QUrl file);

    // Source-language detection. Every assignment of the source text drops the pending detection
    // and, unless an entry is open or the text is short, guesses the text's language after a pause.
    void scheduleLanguageDetection();
    // The table's code for a recogniser's code ("zh-Hant" gives "zh", "uk" none).
    static std::optional<QString> supportedDetectedCode(const QString& code);
    // Shows the name in the pill, with the target's new language when it changed too, until a
    // pause has passed since the last call.
    void showDetectedLanguagePill(const QString& name,
                                  const std::optional<QString>& targetName = std::nullopt);
    // The first-launch wizard's sentence for the code's base language, else the English one.
    static QString sampleSentence(const QString& code);

    // Installed MLX models.
    void refreshInstalledModels();

    // The model catalogue and the machine's memory; built once, on first use, from any thread.
    static const QList<RecommendedModel>& recommendedMLXModels();
    static const QList<RecommendedModel>& recommendedOllamaModels();
    static const QList<ModelListing>& recommendedMLXModelList();
    static const QList<ModelListing>& recommendedOllamaModelList();
    // Repository id → the base codes of the languages it translates well.
    static const QHash<QString, QSet<QString>>& modelLanguageSupport();
    static std::optional<QString> supportedLanguagesSummary(const QString& repoId);
    static std::optional<quint64> recommendedMemoryGB(const QString& name);
    // Whole GiB of installed memory.
    static quint64 physicalMemoryGB();

    // Downloads an MLX model with progress, then lists and loads it. Refused, with a message in
    // lastError, while another download runs or for an id that is not "organisation/name".
    QCoro::Task<> downloadModel(QString repoId);
    void cancelDownload();
    const FlowHandle& downloadTask() const { return m_downloadTask; }
    // Whether the model is loading, or held by the engine while a translation runs.
    bool isModelInUse(const QString& repoId) const;
    // Removes an installed model's folder (unloading it first when it is the ready one), then
    // rescans. Refused, with a message in lastError, while the model is in use.
    void deleteModel(const QString& repoId);

    // Ollama.
    QCoro::Task<> refreshOllamaStatus();
    // Pulls a model into Ollama with progress, then chooses it. Refused, with a message in
    // lastError, while another pull runs.
    QCoro::Task<> pullOllamaModel(QString name);
    void cancelOllamaPull();
    const FlowHandle& ollamaPullTask() const { return m_ollamaPullTask; }
    static bool isOllamaInstalled();
    // Starts `ollama serve` detached; half a second later asks the windows to come to the front.
    void launchOllama();

    const FlowHandle& translationTask() const { return m_translationTask; }

    // Paragraph alternatives: three takes on one source paragraph, one after another, at the three
    // temperatures. At most one alternatives task runs; starting, regenerating or closing stops it.
    void startAlternatives(qint64 paragraphIndex, std::optional<CompareEngineKey> engine);
    void regenerateAlternative(qint64 index);
    void closeAlternatives();
    // Puts the text in place of the paragraph the alternatives were opened for, leaving the rest
    // of the target as it was, closes the alternatives and schedules the autosave.
    void applyAlternative(const QString& text);
    const FlowHandle& alternativeTask() const { return m_alternativeTask; }

    // Compare mode: one column per engine over the same source, filled at the same time, and the
    // draft taken from the columns. Column failures stay in their column, never in lastError.
    QList<CompareEngineKey> availableCompareEngines() const;
    std::optional<QString> currentMLXModelName() const;
    QString compareDisplayName(const CompareEngineKey& key) const;
    // The keys of compareResults in display order: the system service, the MLX models by title
    // (then by id, so equal titles keep their places), Ollama.
    QList<CompareEngineKey> compareColumns() const;
    // Stops every column; texts and errors stay.
    void stopCompare();
    // Columns belong to the source they were made from: a new source stops and discards them, so
    // nothing made from another text can reach the target.
    void discardCompareColumns();
    // The system translation run reports into its column through these two.
    void updateCompareOutput(const CompareEngineKey& key, const QString& text, std::optional<ChunkProgress> progress);
    void finishAppleCompare(const std::optional<QString>& message);
    // The cancellable work of the columns: the current run's MLX and Ollama columns and added models.
    const QHash<CompareEngineKey, FlowHandle>& compareTasks() const { return m_compareTasks; }
    // Puts the column's paragraph `index` (Paragraphs::split, as the compare view's rows and the
    // source count them) at the same place in the target; an index outside the column takes the
    // whole column.
    void useCompareParagraph(const CompareEngineKey& key, qint64 index);
    void useCompareResult(const CompareEngineKey& key);
    QStringList installedModelsNotInCompare() const;
    // Adds a column for an installed MLX model, loads it once no on-device column is generating and
    // translates the source into it. Returns at once.
    void addModelToCompare(const QString& modelId);

signals:
    void activationRequested();
    void sourceTextChanged();
    void targetTextChanged();
    void sourceLangChanged();
    void targetLangChanged();
    void sourceFilenameChanged();
    void isTranslatingChanged();
    void isRetryingChanged();
    void translationProgressChanged();
    void currentEntryIdChanged();
    void saveStatusChanged();
    void engineStateChanged();
    void detectedSourceLangPillChanged();
    void detectedTargetLangPillChanged();
    void lastErrorChanged();
    void isDownloadingChanged();
    void downloadingModelIdChanged();
    void downloadProgressChanged();
    void isOllamaAvailableChanged();
    void ollamaModelsChanged();
    void ollamaProblemChanged();
    void activeOllamaModelChanged();
    void modelErrorsChanged();
    void downloadErrorsChanged();
    void ollamaConnectionLostChanged();
    void useAppleTranslationChanged();
    void appleTranslationAvailableChanged();
    void compareModeChanged();
    void compareResultsChanged();
    void alternativesChanged();
    void alternativesParagraphIndexChanged();
    void alternativesSourceParagraphChanged();
    void alternativesEngineChanged();
    void isPullingOllamaChanged();
    void pullingOllamaModelChanged();
    void ollamaPullProgressChanged();
    void installedModelsChanged();

private:
    QCoro::Task<> translate(FlowHandle flow);
    QCoro::Task<> translateChunk(FlowHandle flow, ChunkRequest request, QString prefix, RunInput input);
    QCoro::Task<> probeOllamaServer();
    // The streams of the Ollama model when one is given, else of the on-device engine.
    StreamOpener engineStreams(std::optional<QString> ollamaModel, QString sourceCode, QString targetCode,
                               std::stop_token stop) const;
    void saveToHistory(const RunInput& input);
    QCoro::Task<> watchEngineState(std::stop_token stop);
    // What became of one entry's text in an autosave write.
    struct SavedTarget {
        QString entryId;
        std::optional<HistoryManifest> manifest; // written; none without a failure: the entry is gone
        std::optional<QString> failure;
    };
    // The autosave write on the worker: the texts it took and what became of them.
    struct AutoSaveWrite {
        QMap<QString, QString> texts;
        QFuture<QList<SavedTarget>> saved;
    };
    void startAutoSave(std::chrono::milliseconds delay);
    QCoro::Task<> autoSave(FlowHandle flow, std::chrono::milliseconds delay);
    // Waits for the write in flight, then writes the pending autosaves, if there are any: the
    // user's last edits are never dropped. Those that fail stay pending.
    void writePendingAutoSaves();
    // Hands the pending texts to a write on the worker.
    void beginAutoSaveWrite();
    // Takes in the write once it has ended, whoever sees that first; those that failed are pending
    // again unless a newer text of their entry is.
    void finishAutoSaveWrite();
    // The text of the entry still on its way to the disk, newest first.
    std::optional<QString> unsavedTarget(const QString& entryId) const;
    QCoro::Task<> generateAlternatives(FlowHandle flow);
    QCoro::Task<> generateAlternative(FlowHandle flow, qint64 index, float temperature);
    void changeAlternative(qint64 index, const std::function<void(AlternativeOutput&)>& change);
    // Replaces paragraph `index` of the target, counted as the source, the review rows and the
    // compare rows count them, and leaves the rest of it as it was (Paragraphs::replace).
    void putTargetParagraph(qint64 index, const QString& paragraph);
    QCoro::Task<> enterCompare();
    QCoro::Task<> runCompare(FlowHandle flow);
    QCoro::Task<> runCompareMLX(CompareEngineKey key, CompareInputs inputs, FlowHandle flow);
    QCoro::Task<> runCompareColumn(CompareEngineKey key, CompareInputs inputs, FlowHandle flow);
    QCoro::Task<> addCompareModel(CompareEngineKey key, FlowHandle flow);
    QCoro::Task<OnDeviceQueue::Turn> takeOnDeviceTurn(FlowHandle flow);
    // The load itself, for a caller that holds the on-device turn already.
    QCoro::Task<> loadMLXModelInTurn(QString repoId);
    CompareInputs compareInputs() const;
    // The history's label for the column's engine, as historyModelName gives it while that engine
    // is the chosen one.
    QString engineLabel(const CompareEngineKey& key) const;
    void changeCompareColumn(const CompareEngineKey& key, const std::function<void(CompareOutput&)>& change);
    void setCompareProgress(const CompareEngineKey& key, qint64 chunkIndex, qint64 chunkCount);
    void finishCompareEngine(const CompareEngineKey& key);
    void failCompareEngine(const CompareEngineKey& key, const std::exception_ptr& error);
    void endCompareColumn(const CompareEngineKey& key, const std::optional<QString>& message);
    void markCompareLoadFailed(const CompareEngineKey& key);
    bool anyCompareColumnRunning() const;
    void registerCompareTask(const CompareEngineKey& key, const FlowHandle& flow);
    void releaseCompareTask(const CompareEngineKey& key, const FlowHandle& flow);
    QCoro::Task<> detectSourceLanguage(FlowHandle flow, QString text);
    void switchSourceLanguage(const QString& code);
    QCoro::Task<> dismissPillLater(FlowHandle flow);

    ModelEngine* m_engine;
    HistoryStore* m_history;
    GlossaryStore* m_glossary;
    std::unique_ptr<OllamaEngine> m_ollamaEngine;
    std::unique_ptr<ModelDownloader> m_downloader;
    std::unique_ptr<AppleTranslationEngine> m_appleEngine;
    Timings m_timings;

    FlowHandle m_translationTask;
    FlowHandle m_ollamaPullTask;
    FlowHandle m_downloadTask;
    FlowHandle m_autoSaveTask;
    FlowHandle m_detectionTask;
    FlowHandle m_pillDismissTask;
    // Entry id → the target text its pending autosave writes, taken when it was scheduled.
    QMap<QString, QString> m_pendingAutoSaves;
    std::optional<AutoSaveWrite> m_autoSaveWrite;
    // The engine label of the finished run or opened entry whose translation the target holds;
    // none once anything else is written there.
    std::optional<QString> m_targetWriter;
    FlowHandle m_alternativeTask;
    // Each choice of engine, and each overlapping availability check, counts itself; only the
    // newest may write.
    quint64 m_engineChoice = 0;
    quint64 m_appleCheckGeneration = 0;
    quint64 m_ollamaRefreshGeneration = 0;
    quint64 m_enterCompareGeneration = 0;
    quint64 m_importGeneration = 0;
    QHash<CompareEngineKey, FlowHandle> m_compareTasks;
    OnDeviceQueue m_onDevice;

    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, QString, m_sourceText, &TranslatorViewModel::sourceTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, QString, m_targetText, &TranslatorViewModel::targetTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, QString, m_sourceLang, QStringLiteral("tr"), &TranslatorViewModel::sourceLangChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, QString, m_targetLang, QStringLiteral("en"), &TranslatorViewModel::targetLangChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_sourceFilename, &TranslatorViewModel::sourceFilenameChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_isTranslating, false, &TranslatorViewModel::isTranslatingChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_isRetrying, false, &TranslatorViewModel::isRetryingChanged)
    std::optional<ChunkProgress> m_translationProgress;
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_currentEntryId, &TranslatorViewModel::currentEntryIdChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, SaveStatus, m_saveStatus, &TranslatorViewModel::saveStatusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, EngineState, m_engineState, &TranslatorViewModel::engineStateChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_detectedSourceLangPill, &TranslatorViewModel::detectedSourceLangPillChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_detectedTargetLangPill, &TranslatorViewModel::detectedTargetLangPillChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_lastError, &TranslatorViewModel::lastErrorChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_isDownloading, false, &TranslatorViewModel::isDownloadingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_downloadingModelId, &TranslatorViewModel::downloadingModelIdChanged)
    DownloadProgress m_downloadProgress;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_isOllamaAvailable, false, &TranslatorViewModel::isOllamaAvailableChanged)
    QList<OllamaEngine::OllamaModel> m_ollamaModels;
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_ollamaProblem, &TranslatorViewModel::ollamaProblemChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_activeOllamaModel, &TranslatorViewModel::activeOllamaModelChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, ModelErrors, m_modelErrors, &TranslatorViewModel::modelErrorsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, ModelErrors, m_downloadErrors, &TranslatorViewModel::downloadErrorsChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_ollamaConnectionLost, false, &TranslatorViewModel::ollamaConnectionLostChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_useAppleTranslation, false, &TranslatorViewModel::useAppleTranslationChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_appleTranslationAvailable, false, &TranslatorViewModel::appleTranslationAvailableChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_compareMode, false, &TranslatorViewModel::compareModeChanged)
    CompareResults m_compareResults;
    QList<AlternativeOutput> m_alternatives;
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<qint64>, m_alternativesParagraphIndex, &TranslatorViewModel::alternativesParagraphIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, QString, m_alternativesSourceParagraph, &TranslatorViewModel::alternativesSourceParagraphChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<CompareEngineKey>, m_alternativesEngine, &TranslatorViewModel::alternativesEngineChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslatorViewModel, bool, m_isPullingOllama, false, &TranslatorViewModel::isPullingOllamaChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, std::optional<QString>, m_pullingOllamaModel, &TranslatorViewModel::pullingOllamaModelChanged)
    PullCounts m_ollamaPullProgress;
    Q_OBJECT_BINDABLE_PROPERTY(TranslatorViewModel, QStringList, m_installedModels, &TranslatorViewModel::installedModelsChanged)
};
