#pragma once

#include "GlossaryEntry.h"
#include "HistoryManifest.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProperty>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Every finished translation, one folder per entry under the history root holding
// "manifest.json", "source.txt" and "target.txt". The folders are the history: items is rebuilt
// from them by reload and kept in step by the store's own changes. Main thread only, but for
// writeTarget, which an autosave runs on a worker thread.
//
// Operations that take an entry id refuse one that is not a plain folder name (empty, ".", "..",
// or holding a path separator). Failures throw DescribedError.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<HistoryManifest> items READ items NOTIFY itemsChanged)

public:
    using Manifest = HistoryManifest;
    struct Entry {
        Manifest manifest;
        QString source;
        QString target;
    };
    // One rewrite of an entry's target, taken on the main thread by targetUpdate and written by
    // writeTarget on any thread.
    struct TargetUpdate {
        QString id;
        QString target;
        QDateTime moment; // stamped into the manifest as the last change
        QString root;     // the history folder
    };
    // The moment of a creation or an update; the id shows it in local time, the stamps in UTC.
    using Clock = std::function<QDateTime()>;

    explicit HistoryStore(Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);

    // Newest first after a reload; every change is announced.
    QList<Manifest> items() const { return m_items.value(); }

    // Writes a new entry folder and puts its manifest at the front of items; returns its id.
    // Two entries that would share an id (same second, file and target) get distinct folders.
    // A failed write removes the new folder again: no half entry is left behind.
    QString createEntry(const QString& source, const QString& target, const QString& sourceLang,
                        const QString& sourceCode, const QString& targetLang, const QString& targetCode,
                        const QString& modelName, const std::optional<QString>& sourceFilename,
                        const Glossary& glossary);
    Entry loadEntry(const QString& id) const;
    // Rewrites the target text and stamps the manifest. An id without a manifest is left alone and
    // answers false: its folder is gone, and nothing was written. The three steps below in turn.
    bool updateTarget(const QString& id, const QString& target);
    // The update of the target, stamped with the present moment.
    TargetUpdate targetUpdate(const QString& id, const QString& target) const;
    // The disk work of updateTarget, on any thread: the manifest written, or none for an entry
    // without a manifest. The deletions wait for it, so that it never writes into a folder being
    // removed; a reader sees the old target or the new one whole.
    static std::optional<Manifest> writeTarget(const TargetUpdate& update);
    // Puts what writeTarget wrote in place of its entry in items, if the entry is listed.
    void targetWritten(const Manifest& manifest);
    // Removes the entry's folder when it holds a manifest; otherwise does nothing. An entry folder
    // that is a symbolic link loses the link, never what it points to (so do deleteAll's).
    void deleteEntry(const QString& id);
    // Removes the folder of every listed entry and returns how many were removed.
    qsizetype deleteAll();
    // Whether the entry's folder holds its manifest; false for an id no entry can have.
    bool hasEntry(const QString& id) const;
    // Moves older entries in, then rebuilds items from the entry folders. A folder whose manifest
    // cannot be read stays on disk and is logged; one that a crash left without a manifest is
    // completed from its texts, or removed when it holds nothing.
    QCoro::Task<> reload();

    static QString historyDirectory();
    static QString legacyHistoryDirectory();
    // The folder-name-safe form of a source file's name without its extension, or "translation".
    static QString slugify(const std::optional<QString>& sourceFilename);
    static QString makeEntryID(const QDateTime& moment, const QString& slug, const QString& targetCode);

    // What writeTarget and the deletions take in turn. A test holds it to keep a write waiting.
    // Use only for testing.
    static QMutex& folderLockForTesting();

signals:
    void itemsChanged();

private:
    static QString entryFolder(const QString& id);
    static QString entryFolder(const QString& root, const QString& id);
    static void writeManifest(const Manifest& manifest, const QString& folder);
    // Claims a folder nobody has yet, adding a suffix to the id when it is taken.
    static QString createUniqueFolder(QString& id);
    // A folder that a crash left without its manifest: completed from its texts when it holds any,
    // removed when it holds nothing, otherwise left as it is and logged.
    static std::optional<Manifest> completeUnfinishedEntry(const QString& folder);
    void migrateLegacyHistory();
    void setItems(QList<Manifest> items);

    Clock m_clock;
    Q_OBJECT_BINDABLE_PROPERTY(HistoryStore, QList<HistoryManifest>, m_items, &HistoryStore::itemsChanged)
};
