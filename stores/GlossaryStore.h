#pragma once

#include "GlossaryEntry.h"
#include "SaveStatus.h"

#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QTimer;

using GlossariesByPair = QMap<QString, Glossary>;

// The glossary of every language pair ("tr-en", "en-GB-de"), one JSON file per pair in the
// glossary folder, each written a short pause after its last change. A write that fails stays
// pending: it is tried again every few seconds, and at every later save of the pair, until it
// succeeds. A file is written over what it holds, so what Tobrin does not read in it stays. Main
// thread only.
//
// entriesByPair: assigning the whole map is announced only when it differs; storing one pair's
// list (setEntries and every edit of the store) is always announced.
class GlossaryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(GlossariesByPair entriesByPair READ entriesByPair WRITE setEntriesByPair NOTIFY
                   entriesByPairChanged)
    Q_PROPERTY(QString currentPair READ currentPair NOTIFY currentPairChanged)
    Q_PROPERTY(SaveStatus saveStatus READ saveStatus NOTIFY saveStatusChanged)
    Q_PROPERTY(QStringList notices READ notices NOTIFY noticesChanged)

public:
    static constexpr std::chrono::milliseconds kSaveDelay{800};
    static constexpr const char* kInitialPair = "tr-en";

    // saveDelay: the pause after the last change before a pair's file is written; retryInterval:
    // the pause before a failed write is tried again.
    explicit GlossaryStore(std::chrono::milliseconds saveDelay = kSaveDelay,
                           std::chrono::milliseconds retryInterval = SaveStatus::kRetryInterval,
                           QObject* parent = nullptr);
    // Writes every pending save, so no edit is lost to the pause; what still fails is logged.
    ~GlossaryStore() override;

    GlossariesByPair entriesByPair() const { return m_entriesByPair.value(); }
    void setEntriesByPair(const GlossariesByPair& entries);
    // The pair's list; an absent pair reads as an empty list.
    Glossary entries(const QString& pair) const;
    // Stores one pair's list in place; callers follow it with scheduleSave for that pair.
    void setEntries(const QString& pair, const Glossary& entries);

    QString currentPair() const { return m_currentPair.value(); }
    SaveStatus saveStatus() const { return m_saveStatus.value(); }
    // What the user must know of this session's glossary files: each that could not be read, and
    // where it was kept. Each one also shows in saveStatus as it happens.
    const QStringList& notices() const { return m_notices; }

    // The whole key must match, so "tr-en\n" or "../tr-en" never names a file.
    static bool isValidPairKey(const QString& key);
    static QString glossariesDirectory();
    static QString legacyGlossariesDirectory();

    // Makes a valid key the current pair; a pair not in memory is loaded from its file on a later
    // turn of the event loop. An invalid key is ignored.
    void selectPair(const QString& key);
    void addEntry(const QString& source, const QString& target);
    // An index outside the current pair's list is ignored.
    void removeEntry(qsizetype index);
    // Writes the pair's file once the pause has passed without a further call for the same pair.
    // Each pair has its own pending save: scheduling one pair never drops another's.
    void scheduleSave(const QString& pair);
    void savePair(const QString& pair);
    // Writes every pending save now, those that failed included. Runs at quit and at destruction,
    // and when the Glossary window closes: a pause never costs an edit.
    void flushPendingSaves();
    // The pairs whose last write failed, each with why; their changes are not on disk yet.
    const QMap<QString, QString>& failedSaves() const { return m_failedSaves; }
    // Reads the pair's file into memory; an absent file changes nothing. A file that cannot be read
    // or decoded is never written over: it is moved aside, and notices says where it went.
    void loadPair(const QString& pair);
    // Adds the entries whose source the pair's glossary does not have yet; true when any was added.
    // A term the glossary already has keeps its current target.
    bool mergeImported(const QString& pair, const Glossary& imported);

    // Moves older glossaries in and reads every glossary file. Never fails: a folder that cannot
    // be listed shows as an error in saveStatus.
    QCoro::Task<> loadAll();

signals:
    void entriesByPairChanged();
    void currentPairChanged();
    void saveStatusChanged();
    void noticesChanged();

private:
    static QString filePath(const QString& pair);
    // The array of the pair's file; none when there is no file, or when it could not be read
    // and was moved aside. Throws when such a file cannot be moved aside.
    std::optional<QJsonArray> readPairFile(const QString& pair);
    void retryFailedSaves();
    void report(const QString& notice);
    void migrateLegacyGlossaryFolder();
    void readGlossaryFolder();
    void migrateUserDefaultsGlossary();

    const std::chrono::milliseconds m_saveDelay;
    QHash<QString, QTimer*> m_saveTimers;
    QMap<QString, QString> m_failedSaves;
    QTimer* m_retryTimer;
    QStringList m_notices;

    Q_OBJECT_BINDABLE_PROPERTY(GlossaryStore, GlossariesByPair, m_entriesByPair,
                               &GlossaryStore::entriesByPairChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(GlossaryStore, QString, m_currentPair,
                                         QString::fromLatin1(kInitialPair),
                                         &GlossaryStore::currentPairChanged)
    Q_OBJECT_BINDABLE_PROPERTY(GlossaryStore, SaveStatus, m_saveStatus, &GlossaryStore::saveStatusChanged)
};
