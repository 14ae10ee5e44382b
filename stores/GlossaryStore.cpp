/*
 * Holds the glossaries in one map keyed by language pair and keeps each in a JSON file of its own.
 * An edit changes the map through setEntries and starts the pair's timer, which ends in savePair;
 * pairs that could not be written wait in m_failedSaves for a shared retry timer. loadAll fills
 * the map at the start, and selectPair loads a pair that is not there yet. Quitting and
 * destruction both write what is still pending.
 */
#include "GlossaryStore.h"

#include "DataPaths.h"
#include "DescribedError.h"
#include "GlossaryJson.h"
#include "Logging.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>

namespace {

// Older versions kept the glossary as JSON text under this preference key.
const QString kLegacyPreferenceKey = QStringLiteral("translator-glossary");

// The per-pair shape of the older preference: an object whose members are pair keys and whose
// values are glossaries. One malformed glossary rejects the whole value.
std::optional<GlossariesByPair> decodePerPair(const QJsonObject& object) {
    GlossariesByPair pairs;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto glossary = GlossaryJson::fromJson(it.value());
        if (!glossary)
            return std::nullopt;
        pairs.insert(it.key(), *glossary);
    }
    return pairs;
}

} // namespace

GlossaryStore::GlossaryStore(std::chrono::milliseconds saveDelay, std::chrono::milliseconds retryInterval,
                             QObject* parent)
    : QObject(parent)
    , m_saveDelay(saveDelay)
    , m_retryTimer(new QTimer(this)) {
    // Single-shot, because savePair starts it again after each failure; it runs only while some
    // pair is unwritten.
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(retryInterval);
    connect(m_retryTimer, &QTimer::timeout, this, &GlossaryStore::retryFailedSaves);
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &GlossaryStore::flushPendingSaves);
}

GlossaryStore::~GlossaryStore() {
    // Tries the failed pairs one last time. What is still in the map afterwards can only be
    // logged.
    flushPendingSaves();
    for (auto it = m_failedSaves.cbegin(); it != m_failedSaves.cend(); ++it)
        qCWarning(lcApp, "The glossary %s was not saved: %s", qUtf8Printable(it.key()),
                  qUtf8Printable(it.value()));
}

// Replaces the lists in memory only; no save is scheduled.
void GlossaryStore::setEntriesByPair(const GlossariesByPair& entries) { m_entriesByPair = entries; }

// A pair that is not in the map gives an empty list, the same as an empty glossary. Code that must
// tell the two apart asks the map with contains, as selectPair does.
Glossary GlossaryStore::entries(const QString& pair) const { return m_entriesByPair.value().value(pair); }

void GlossaryStore::setEntries(const QString& pair, const Glossary& entries) {
    GlossariesByPair map = m_entriesByPair.value();
    map.insert(pair, entries);
    // Written past the property's bindings and then announced by hand, so observers are told on
    // each call, without a comparison of the old and new maps.
    m_entriesByPair.setValueBypassingBindings(std::move(map));
    m_entriesByPair.notify();
}

// "en-tr" and "en-GB-pt-BR" pass. Keys become file names, and the anchored pattern leaves no room
// for dots or path separators in them.
bool GlossaryStore::isValidPairKey(const QString& key) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-z]{2,3}(-[A-Z]{2})?-[a-z]{2,3}(-[A-Z]{2})?")));
    return pattern.match(key).hasMatch();
}

QString GlossaryStore::glossariesDirectory() {
    return QDir(DataPaths::appSupportDirectory()).filePath(QStringLiteral("Glossaries"));
}

QString GlossaryStore::legacyGlossariesDirectory() {
    return QDir(DataPaths::olderDocumentsDirectory()).filePath(QStringLiteral("glossaries"));
}

QString GlossaryStore::filePath(const QString& pair) {
    return QDir(glossariesDirectory()).filePath(pair + QStringLiteral(".json"));
}

void GlossaryStore::selectPair(const QString& key) {
    if (!isValidPairKey(key))
        return;
    // Set before the list is loaded: until the queued call below has run, entries gives an empty
    // list for a new pair. A pair without a file stays out of the map, so selecting it again looks
    // for the file again.
    m_currentPair = key;
    if (m_entriesByPair.value().contains(key))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            // A list stored meanwhile (an opened history entry's glossary) is newer than the file.
            if (!m_entriesByPair.value().contains(key))
                loadPair(key);
        },
        Qt::QueuedConnection);
}

void GlossaryStore::addEntry(const QString& source, const QString& target) {
    const QString pair = currentPair();
    Glossary list = entries(pair);
    list.append({source, target});
    setEntries(pair, list);
    scheduleSave(pair);
}

void GlossaryStore::removeEntry(qsizetype index) {
    const QString pair = currentPair();
    Glossary list = entries(pair);
    // An index outside the list changes nothing and starts no save.
    if (index < 0 || index >= list.size())
        return;
    list.removeAt(index);
    setEntries(pair, list);
    scheduleSave(pair);
}

void GlossaryStore::scheduleSave(const QString& pair) {
    // Each pair has its own timer, made at its first edit and kept, so edits to one pair do not
    // delay the save of another.
    QTimer*& timer = m_saveTimers[pair];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(m_saveDelay);
        connect(timer, &QTimer::timeout, this, [this, pair] { savePair(pair); });
    }
    // Starting a running timer begins its delay anew: a series of quick edits is written once,
    // after the last of them.
    timer->start();
}

void GlossaryStore::flushPendingSaves() {
    // The keys are copied because savePair adds to and removes from m_failedSaves. A pair that has
    // both failed and been edited again is listed once.
    QStringList pending = m_failedSaves.keys();
    for (auto it = m_saveTimers.cbegin(); it != m_saveTimers.cend(); ++it) {
        if (it.value()->isActive() && !pending.contains(it.key()))
            pending.append(it.key());
    }
    for (const QString& pair : pending) {
        // Without the stop, the timer would write the same pair a second time later.
        if (QTimer* timer = m_saveTimers.value(pair))
            timer->stop();
        savePair(pair);
    }
}

void GlossaryStore::retryFailedSaves() {
    // keys() returns a copy, which stays whole while savePair removes the pairs that succeed.
    for (const QString& pair : m_failedSaves.keys())
        savePair(pair);
}

void GlossaryStore::savePair(const QString& pair) {
    // No file to try again: the name is refused, not the write.
    if (!isValidPairKey(pair)) {
        m_saveStatus =
            SaveStatus::error(tr("“%1” is not a language pair; its glossary was not saved.").arg(pair));
        return;
    }
    m_saveStatus = SaveStatus::saving();
    try {
        StoreFiles::makeFolder(glossariesDirectory());
        // The file is read again right before the write, so that members the store does not know,
        // including ones added on disk since loading, are carried over. When an unreadable file
        // cannot be moved aside this throws, and the write below is not reached.
        const QJsonArray stored = readPairFile(pair).value_or(QJsonArray());
        StoreFiles::writeAtomically(filePath(pair), GlossaryJson::encode(entries(pair), stored));
        // One success clears only its own pair; the retry timer goes on while others are left.
        m_failedSaves.remove(pair);
        if (m_failedSaves.isEmpty())
            m_retryTimer->stop();
    } catch (const DescribedError& error) {
        m_failedSaves.insert(pair, error.description());
        // Also restarts a running timer, so the interval counts from the latest failure.
        m_retryTimer->start();
    }
    // Saved only once no pair is left unwritten.
    m_saveStatus = m_failedSaves.isEmpty()
                       ? SaveStatus::saved(QDateTime::currentDateTime())
                       : SaveStatus::error(m_failedSaves.value(pair, m_failedSaves.first()));
}

void GlossaryStore::loadPair(const QString& pair) {
    if (!isValidPairKey(pair))
        return;
    try {
        // Without a stored array the map is left as it is. readPairFile returns only arrays that
        // already passed fromJson, so the empty fallback is a formality.
        if (const auto stored = readPairFile(pair))
            setEntries(pair, GlossaryJson::fromJson(*stored).value_or(Glossary()));
    } catch (const DescribedError& error) {
        report(error.description());
    }
}

// Gives the stored array, or none when there is no file or an unusable one was moved out of the
// way; in both cases the path is free for a new file. Throws only when the move fails, which stops
// savePair from writing.
std::optional<QJsonArray> GlossaryStore::readPairFile(const QString& pair) {
    const QString path = filePath(pair);
    // A folder of that name is passed over; a write to it fails on its own.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        // A failed read and bytes that are no glossary are treated alike: both fall through to the
        // move.
        if (auto stored = GlossaryJson::decodeArray(StoreFiles::read(path, StoreFiles::kMaxRecordBytes)))
            return stored;
    } catch (const DescribedError&) {
    }
    // The terms in it are the user's: the next save must not write over them.
    QString aside;
    try {
        aside = StoreFiles::moveAside(path);
    } catch (const DescribedError& error) {
        throw DescribedError(tr("“%1” could not be read, nor moved aside, and nothing is saved over it. %2")
                                 .arg(QDir::toNativeSeparators(path), error.description()));
    }
    report(tr("“%1” could not be read; it was kept as “%2”.")
               .arg(QDir::toNativeSeparators(path), QFileInfo(aside).fileName()));
    return std::nullopt;
}

// The notice stays in the list, while the status lasts only until the next one is set, for
// instance by the savePair that led here.
void GlossaryStore::report(const QString& notice) {
    m_notices.append(notice);
    emit noticesChanged();
    m_saveStatus = SaveStatus::error(notice);
}

QCoro::Task<> GlossaryStore::loadAll() {
    // The order matters: the older folder must be in place before the files are read, and the
    // files must be in the map before the preference is merged, since terms already there win.
    // With no co_await, all of it is done when the call returns.
    migrateLegacyGlossaryFolder();
    readGlossaryFolder();
    migrateUserDefaultsGlossary();
    co_return;
}

void GlossaryStore::migrateLegacyGlossaryFolder() {
    const QString legacy = legacyGlossariesDirectory();
    const QString current = glossariesDirectory();
    // The two are never merged. A failed move leaves the older folder for the next start.
    if (!QFileInfo(legacy).isDir() || QFileInfo::exists(current))
        return;
    // Makes only the parent. An empty glossary folder made here would count as existing and block
    // the move at each later start.
    if (!QDir().mkpath(QFileInfo(current).path()))
        return;
    StoreFiles::moveFolder(legacy, current);
}

void GlossaryStore::readGlossaryFolder() {
    const QFileInfo folder(glossariesDirectory());
    if (!folder.exists())
        return;
    if (!folder.isDir() || !folder.isReadable()) {
        m_saveStatus = SaveStatus::error(
            tr("Could not list the glossary folder “%1”.").arg(QDir::toNativeSeparators(folder.filePath())));
        return;
    }
    const QFileInfoList files = QDir(folder.filePath())
                                    .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString pair = file.completeBaseName();
        // "en-tr.json" is loaded; "en-tr.json.bak" has the suffix "bak" and is passed over.
        if (file.suffix() != QLatin1String("json") || !isValidPairKey(pair))
            continue;
        loadPair(pair);
    }
}

void GlossaryStore::migrateUserDefaultsGlossary() {
    QSettings settings;
    const QVariant value = settings.value(kLegacyPreferenceKey);
    if (value.typeId() != QMetaType::QString)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (document.isArray()) {
        // The list shape names no pair; it has always belonged to the current one.
        if (const auto glossary = GlossaryJson::fromJson(document.array())) {
            const QString pair = currentPair();
            mergeImported(pair, *glossary);
            scheduleSave(pair);
        }
    } else if (document.isObject()) {
        if (const auto pairs = decodePerPair(document.object())) {
            QStringList imported;
            for (auto it = pairs->cbegin(); it != pairs->cend(); ++it) {
                // A member whose name is not a pair key is skipped alone, and the rest is still
                // imported.
                if (!isValidPairKey(it.key()))
                    continue;
                mergeImported(it.key(), it.value());
                imported.append(it.key());
            }
            for (const QString& pair : imported)
                savePair(pair);
        }
    }
    // Removed so that the import happens once; otherwise terms the user deletes later would come
    // back at the next start.
    settings.remove(kLegacyPreferenceKey);
}

// Adds only entries whose source is new, so existing translations win, and so does the first of
// several imported duplicates. With a→x present, importing a→y, b→z, b→w gives a→x, b→z.
bool GlossaryStore::mergeImported(const QString& pair, const Glossary& imported) {
    Glossary merged = entries(pair);
    QSet<QString> known;
    for (const GlossaryEntry& entry : merged)
        known.insert(entry.source);
    for (const GlossaryEntry& entry : imported) {
        if (!known.contains(entry.source)) {
            merged.append(entry);
            known.insert(entry.source);
        }
    }
    // The list only ever grows here, so an equal size means nothing was added, and observers are
    // not notified.
    if (merged.size() == entries(pair).size())
        return false;
    setEntries(pair, merged);
    return true;
}
