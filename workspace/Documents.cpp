// Documents in the editor: a saved translation reopened from the history, a file imported.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "ImportExport.h"

#include <QPointer>

QCoro::Task<> TranslatorViewModel::openHistoryEntry(QString id) {
    if (isTranslating())
        throw DescribedError(tr("Finish or cancel the current translation first."));
    const HistoryStore::Entry entry = m_history->loadEntry(id);
    const HistoryStore::Manifest& manifest = entry.manifest;
    // The codes come from a file on disk: only the table's own may become the editor's languages.
    for (const QString& code : {manifest.sourceCode, manifest.targetCode}) {
        if (!Languages::isKnownCode(code))
            throw DescribedError(
                tr("This history entry names a language Tobrin does not know (“%1”).").arg(code));
    }

    // The entry is open before its texts arrive, so no detection second-guesses its languages.
    setCurrentEntryId(manifest.id);
    setSourceText(entry.source);
    // An edit of the entry may still be on its way to the disk.
    setTargetText(unsavedTarget(manifest.id).value_or(entry.target));
    m_targetWriter = manifest.modelName;
    setSourceLang(manifest.sourceCode);
    setTargetLang(manifest.targetCode);
    setSourceFilename(manifest.sourceFilename);

    const QString pair = manifest.sourceCode + QLatin1Char('-') + manifest.targetCode;
    if (!GlossaryStore::isValidPairKey(pair))
        co_return;
    // The entry's copy only adds what the pair's glossary lacks: terms added or changed since the
    // entry was saved stay as they are, and a pair not yet in memory is read first.
    if (!m_glossary->entriesByPair().contains(pair))
        m_glossary->loadPair(pair);
    m_glossary->selectPair(pair);
    if (m_glossary->mergeImported(pair, manifest.glossary))
        m_glossary->scheduleSave(pair);
}

bool TranslatorViewModel::hasUnsavedText() const {
    const std::optional<QString> open = currentEntryId();
    // An open entry's translation reaches it through the autosave.
    if (!open && !targetText().trimmed().isEmpty())
        return true;
    if (sourceText().trimmed().isEmpty())
        return false;
    if (!open)
        return true;
    try {
        return m_history->loadEntry(*open).source != sourceText();
    } catch (...) {
        return true; // what cannot be read back is not known to be kept
    }
}

QCoro::Task<> TranslatorViewModel::importFile(QUrl file) {
    QPointer<TranslatorViewModel> self(this);
    const quint64 generation = ++m_importGeneration;
    const ImportExport::Document document = co_await ImportExport::readFile(file.toLocalFile());
    // A slow conversion that a later import overtook must not replace the newer document.
    if (!self || generation != m_importGeneration)
        co_return;
    setSourceText(document.text);
    setSourceFilename(file.fileName());
    setCurrentEntryId(std::nullopt);
    // The whole code counts here: an English document turns "en-US" into "en".
    const std::optional<QString> code =
        document.language ? supportedDetectedCode(*document.language) : std::nullopt;
    if (code && *code != sourceLang())
        switchSourceLanguage(*code);
    m_glossary->selectPair(sourceLang() + QLatin1Char('-') + targetLang());
}
