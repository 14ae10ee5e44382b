#include "HistoryStore.h"

#include "DataPaths.h"
#include "DescribedError.h"
#include "Folders.h"
#include "GraphemeClusters.h"
#include "LanguageRecognizer.h"
#include "Logging.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kManifestFile = QStringLiteral("manifest.json");
const QString kSourceFile = QStringLiteral("source.txt");
const QString kTargetFile = QStringLiteral("target.txt");
// The older glossary folder shares the older root; the glossary store moves it.
const QString kLegacyGlossaryFolder = QStringLiteral("glossaries");
// Keeps an id (date, slug, target code, suffix) well inside the 255-byte limit of a file name.
constexpr qsizetype kMaxSlugBytes = 120;

// An autosave writes on a worker thread while the window may delete entries: one at a time, so
// that no file is written into a folder being removed, which would bring half an entry back.
QMutex& folderLock() {
    static QMutex lock;
    return lock;
}

QString timestamp(const QDateTime& moment) { return moment.toUTC().toString(Qt::ISODate); }

QString filePath(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

bool hasManifest(const QString& folder) { return QFileInfo::exists(filePath(folder, kManifestFile)); }

QByteArray readManifestFile(const QString& folder) {
    return StoreFiles::read(filePath(folder, kManifestFile), StoreFiles::kMaxRecordBytes);
}

HistoryManifest decodeManifest(const QByteArray& bytes, const QString& folder) {
    auto manifest = HistoryManifest::decode(bytes);
    if (!manifest)
        throw DescribedError(
            QCoreApplication::translate("HistoryStore", "“%1” is not a readable history manifest.")
                .arg(QDir::toNativeSeparators(filePath(folder, kManifestFile))));
    return std::move(*manifest);
}

HistoryManifest readManifest(const QString& folder) {
    return decodeManifest(readManifestFile(folder), folder);
}

void removeFolder(const QString& folder) {
    if (!Folders::remove(folder))
        throw DescribedError(QCoreApplication::translate("HistoryStore", "Could not remove “%1”.")
                                 .arg(QDir::toNativeSeparators(folder)));
}

// What makeEntryID put into an id: the local moment and the target code, then perhaps the suffix
// that keeps two ids of one second apart.
const QRegularExpression& entryIdPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)_.+_([A-Za-z]{2,3}(?:-[A-Za-z0-9]+)*)(?:_\d+)?)")));
    return pattern;
}

// Empty files only, or nothing at all: what a crash leaves before the first text is written.
bool holdsNothing(const QString& folder) {
    const QFileInfoList contents =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(contents.begin(), contents.end(),
                       [](const QFileInfo& item) { return item.isFile() && !item.isSymLink() && item.size() == 0; });
}

// The longest leading run of whole characters that fits the byte limit.
QString capped(const QString& slug) {
    if (slug.toUtf8().size() <= kMaxSlugBytes)
        return slug;
    const QList<qsizetype> bounds = graphemeBoundaries(slug);
    qsizetype end = 0;
    qsizetype bytes = 0;
    for (qsizetype k = 1; k < bounds.size(); ++k) {
        bytes += QStringView(slug).sliced(end, bounds[k] - end).toUtf8().size();
        if (bytes > kMaxSlugBytes)
            break;
        end = bounds[k];
    }
    return slug.first(end);
}

} // namespace

HistoryStore::HistoryStore(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {}

QString HistoryStore::historyDirectory() {
    return QDir(DataPaths::appSupportDirectory()).filePath(QStringLiteral("History"));
}

QString HistoryStore::legacyHistoryDirectory() { return DataPaths::olderDocumentsDirectory(); }

QString HistoryStore::slugify(const std::optional<QString>& sourceFilename) {
    const QString stem = sourceFilename ? QFileInfo(*sourceFilename).completeBaseName() : QString();
    QString slug;
    bool afterOther = false;
    for (const char32_t scalar : stem.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'.' || scalar == U'_' ||
            scalar == U'-') {
            slug += QString::fromUcs4(&scalar, 1);
            afterOther = false;
        } else if (!afterOther) {
            slug += QLatin1Char('_');
            afterOther = true;
        }
    }
    slug = capped(slug);
    return slug.isEmpty() ? QStringLiteral("translation") : slug;
}

QString HistoryStore::makeEntryID(const QDateTime& moment, const QString& slug, const QString& targetCode) {
    // toString with a format always uses the C locale: ASCII digits, Gregorian calendar.
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QLatin1Char('_') + slug +
        QLatin1Char('_') + targetCode;
}

QString HistoryStore::entryFolder(const QString& id) { return entryFolder(historyDirectory(), id); }

QString HistoryStore::entryFolder(const QString& root, const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')) ||
        id.contains(QChar::Null))
        throw DescribedError(tr("“%1” is not a history entry.").arg(id));
    return QDir(root).filePath(id);
}

void HistoryStore::writeManifest(const Manifest& manifest, const QString& folder) {
    StoreFiles::writeAtomically(filePath(folder, kManifestFile), manifest.encode());
}

QString HistoryStore::createUniqueFolder(QString& id) {
    const QString root = historyDirectory();
    StoreFiles::makeFolder(root);
    const QString base = id;
    for (int suffix = 2;; ++suffix) {
        const QString folder = entryFolder(id);
        if (QDir(root).mkdir(id))
            return folder;
        if (!QFileInfo::exists(folder))
            throw DescribedError(
                tr("Could not create the folder “%1”.").arg(QDir::toNativeSeparators(folder)));
        id = QStringLiteral("%1_%2").arg(base).arg(suffix);
    }
}

QString HistoryStore::createEntry(const QString& source, const QString& target, const QString& sourceLang,
                                  const QString& sourceCode, const QString& targetLang,
                                  const QString& targetCode, const QString& modelName,
                                  const std::optional<QString>& sourceFilename, const Glossary& glossary) {
    const QDateTime moment = m_clock();
    QString id = makeEntryID(moment, slugify(sourceFilename), targetCode);
    const QString folder = createUniqueFolder(id);
    Manifest manifest;
    manifest.id = id;
    manifest.createdAt = timestamp(moment);
    manifest.sourceLang = sourceLang;
    manifest.sourceCode = sourceCode;
    manifest.targetLang = targetLang;
    manifest.targetCode = targetCode;
    manifest.modelName = modelName;
    manifest.sourceFilename = sourceFilename;
    manifest.sourceChars = graphemeCount(source);
    manifest.targetChars = graphemeCount(target);
    manifest.glossary = glossary;
    try {
        StoreFiles::writeAtomically(filePath(folder, kSourceFile), source.toUtf8());
        StoreFiles::writeAtomically(filePath(folder, kTargetFile), target.toUtf8());
        writeManifest(manifest, folder);
    } catch (const DescribedError&) {
        // Half an entry would come back at the next start; the texts are still in the window.
        Folders::remove(folder);
        throw;
    }

    QList<Manifest> list = items();
    list.prepend(manifest);
    setItems(std::move(list));
    return id;
}

HistoryStore::Entry HistoryStore::loadEntry(const QString& id) const {
    const QString folder = entryFolder(id);
    Manifest manifest = readManifest(folder);
    return {std::move(manifest), StoreFiles::readUtf8(filePath(folder, kSourceFile)),
            StoreFiles::readUtf8(filePath(folder, kTargetFile))};
}

bool HistoryStore::updateTarget(const QString& id, const QString& target) {
    const std::optional<Manifest> written = writeTarget(targetUpdate(id, target));
    if (written)
        targetWritten(*written);
    return written.has_value();
}

HistoryStore::TargetUpdate HistoryStore::targetUpdate(const QString& id, const QString& target) const {
    return {id, target, m_clock(), historyDirectory()};
}

std::optional<HistoryStore::Manifest> HistoryStore::writeTarget(const TargetUpdate& update) {
    const QString folder = entryFolder(update.root, update.id);
    // The long part of a long text, done before the deletions have to wait.
    const QByteArray bytes = update.target.toUtf8();
    const qint64 characters = graphemeCount(update.target);
    const QMutexLocker locked(&folderLock());
    if (!hasManifest(folder))
        return std::nullopt;
    // Read first: an unreadable manifest leaves the entry exactly as it was.
    const QByteArray stored = readManifestFile(folder);
    Manifest manifest = decodeManifest(stored, folder);
    StoreFiles::writeAtomically(filePath(folder, kTargetFile), bytes);
    manifest.modifiedAt = timestamp(update.moment);
    manifest.targetChars = characters;
    StoreFiles::writeAtomically(filePath(folder, kManifestFile), manifest.encode(stored));
    return manifest;
}

void HistoryStore::targetWritten(const Manifest& manifest) {
    QList<Manifest> list = items();
    const auto item =
        std::find_if(list.begin(), list.end(), [&](const Manifest& m) { return m.id == manifest.id; });
    if (item == list.end())
        return;
    *item = manifest;
    setItems(std::move(list));
}

void HistoryStore::deleteEntry(const QString& id) {
    const QString folder = entryFolder(id);
    QMutexLocker locked(&folderLock());
    if (!hasManifest(folder))
        return;
    removeFolder(folder);
    locked.unlock();
    QList<Manifest> list = items();
    list.removeIf([&](const Manifest& m) { return m.id == id; });
    setItems(std::move(list));
}

qsizetype HistoryStore::deleteAll() {
    QMutexLocker locked(&folderLock());
    qsizetype removed = 0;
    for (const Manifest& item : items()) {
        const QString folder = entryFolder(item.id);
        if (!hasManifest(folder))
            continue;
        removeFolder(folder);
        ++removed;
    }
    locked.unlock();
    setItems({});
    return removed;
}

QMutex& HistoryStore::folderLockForTesting() { return folderLock(); }

bool HistoryStore::hasEntry(const QString& id) const {
    try {
        return hasManifest(entryFolder(id));
    } catch (const DescribedError&) {
        return false;
    }
}

QCoro::Task<> HistoryStore::reload() {
    migrateLegacyHistory();
    const QFileInfo root(historyDirectory());
    if (!root.exists()) {
        setItems({});
        co_return;
    }
    if (!root.isDir() || !root.isReadable())
        throw DescribedError(
            tr("Could not list the history folder “%1”.").arg(QDir::toNativeSeparators(root.filePath())));

    QList<Manifest> manifests;
    const QDir rootDir(root.filePath());
    for (const QString& name : rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString folder = rootDir.filePath(name);
        if (!hasManifest(folder)) {
            if (auto manifest = completeUnfinishedEntry(folder))
                manifests.append(std::move(*manifest));
            continue;
        }
        // The folder stays as it is: the texts in it are the user's, whatever became of the manifest.
        try {
            Manifest manifest = readManifest(folder);
            // Every operation finds an entry by its id, so a manifest elsewhere would be unreachable.
            if (manifest.id != name)
                throw DescribedError(QStringLiteral("“%1” holds the manifest of the entry “%2”.")
                                         .arg(QDir::toNativeSeparators(folder), manifest.id));
            manifests.append(std::move(manifest));
        } catch (const DescribedError& error) {
            qCWarning(lcHistory, "Not listed, left on disk: %s", qUtf8Printable(error.description()));
        }
    }
    std::sort(manifests.begin(), manifests.end(),
              [](const Manifest& a, const Manifest& b) { return a.createdAt > b.createdAt; });
    setItems(std::move(manifests));
}

std::optional<HistoryStore::Manifest> HistoryStore::completeUnfinishedEntry(const QString& folder) {
    const QFileInfo info(folder);
    const QString native = QDir::toNativeSeparators(folder);
    try {
        // Nothing is written or removed through a link: what it points to is not ours.
        if (info.isSymLink())
            throw DescribedError(QStringLiteral("“%1” is a link without a manifest.").arg(native));
        if (holdsNothing(folder)) {
            removeFolder(folder);
            qCInfo(lcHistory, "Removed the unfinished entry “%s”: it held nothing", qUtf8Printable(native));
            return std::nullopt;
        }
        const QString sourcePath = filePath(folder, kSourceFile);
        const QString targetPath = filePath(folder, kTargetFile);
        const bool hasSource = QFileInfo::exists(sourcePath);
        const bool hasTarget = QFileInfo::exists(targetPath);
        if (!hasSource && !hasTarget)
            throw DescribedError(QStringLiteral("“%1” holds neither text of an entry.").arg(native));
        const QString source = hasSource ? StoreFiles::readUtf8(sourcePath) : QString();
        const QString target = hasTarget ? StoreFiles::readUtf8(targetPath) : QString();

        // Only what the folder itself tells: its name, its texts, the language the source is in.
        // What the texts cannot tell (engine, file name, glossary) stays empty, and "complete"
        // says that the entry was rebuilt.
        Manifest manifest;
        manifest.id = info.fileName();
        const QRegularExpressionMatch id = entryIdPattern().match(manifest.id);
        const QDateTime named = QDateTime::fromString(id.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        manifest.createdAt = timestamp(named.isValid() ? named : info.lastModified());
        manifest.sourceCode = LanguageRecognizer::dominantLanguage(source).value_or(QString());
        manifest.sourceLang = manifest.sourceCode;
        manifest.targetCode = id.captured(2);
        manifest.targetLang = manifest.targetCode;
        manifest.sourceChars = graphemeCount(source);
        manifest.targetChars = graphemeCount(target);
        manifest.complete = false;
        if (!hasSource)
            StoreFiles::writeAtomically(sourcePath, {});
        if (!hasTarget)
            StoreFiles::writeAtomically(targetPath, {});
        writeManifest(manifest, folder);
        qCInfo(lcHistory, "Completed the unfinished entry “%s” from its texts", qUtf8Printable(native));
        return manifest;
    } catch (const DescribedError& error) {
        qCWarning(lcHistory, "Not listed, left on disk: %s", qUtf8Printable(error.description()));
        return std::nullopt;
    }
}

void HistoryStore::migrateLegacyHistory() {
    const QDir legacy(legacyHistoryDirectory());
    if (!legacy.exists())
        return;
    const QString root = historyDirectory();
    // Every start moves the entries still left, so a move that stopped part way ends later. An id
    // already in the history root stays where it is; a failed move waits for the next start.
    for (const QString& name : legacy.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = legacy.filePath(name);
        const QString destination = QDir(root).filePath(name);
        // Only entry folders move: the rest of the documents folder is the user's own.
        if (name == kLegacyGlossaryFolder || !hasManifest(folder) || QFileInfo::exists(destination))
            continue;
        if (!QDir().mkpath(root))
            return;
        StoreFiles::moveFolder(folder, destination);
    }
}

void HistoryStore::setItems(QList<Manifest> items) {
    m_items.setValueBypassingBindings(std::move(items));
    m_items.notify();
}
