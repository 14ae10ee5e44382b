#pragma once

#include "hub/FileDownload.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stop_token>

template <typename T> class ChannelSender;

// Installs an MLX model by copying its Hub repository, file by file, into its model folder:
// checks the architecture in config.json, lists the files, then fetches them one at a time.
// The Hub is HubAddress's.
//
// Keeps no state between calls; each download carries its own. Main thread only.
class ModelDownloader : public QObject {
    Q_OBJECT
public:
    struct DownloadEvent {
        enum class Kind { Started, Progress, Failed, Finished };

        static DownloadEvent started(std::optional<qint64> totalBytes) {
            return {Kind::Started, 0, totalBytes, {}};
        }
        static DownloadEvent progress(qint64 downloaded, std::optional<qint64> total) {
            return {Kind::Progress, downloaded, total, {}};
        }
        static DownloadEvent failed(QString message) {
            return {Kind::Failed, 0, std::nullopt, std::move(message)};
        }
        static DownloadEvent finished() { return {Kind::Finished, 0, std::nullopt, {}}; }

        Kind kind;
        qint64 downloaded;           // progress
        std::optional<qint64> total; // started (its total bytes) and progress; always present
        QString message;             // failed

        friend bool operator==(const DownloadEvent&, const DownloadEvent&) = default;
    };

    // One entry of the Hub's tree listing; `path` runs from the repository root.
    struct HFFileEntry {
        QString path;
        QString type; // "file" or "directory"; other kinds are skipped
        // Always given for a file (a listing without it is refused); absent for a folder that
        // the listing gives none.
        std::optional<qint64> size;

        friend bool operator==(const HFFileEntry&, const HFFileEntry&) = default;
    };

    // The Hub's answers are outside input; these bounds lie far above any real repository (the
    // largest list a few hundred files, a few folders deep, in listings well under 1 MiB).
    static constexpr qsizetype kMaxAnswerBytes = 16 << 20; // config.json, or one listing
    static constexpr qsizetype kMaxEntries = 10'000;       // in all the listings of one repository
    static constexpr int kMaxDepth = 32;                   // folders in a listed path

    explicit ModelDownloader(FileDownload::Timing timing = {}, QObject* parent = nullptr);

    // Whether the model's folder holds "config.json". Touches only the file system; any thread.
    static bool isDownloaded(const QString& repositoryId);

    // Starts the download at once. Events: nothing or one `failed` before `started`; then
    // `progress` during each file and once per stored file; then `finished` or `failed`. The stream
    // ends after the last event; dropping it, or a stop requested on the token given, cancels the
    // download, abandoning the file transfer in progress; a stop also ends the stream at once.
    // The model's folder counts as installed only once the download finishes: an older
    // revision's "config.json" goes before anything is stored, the new one comes last. Files
    // already stored stay; the folder keeps its download mark until the end (ModelsFolder). A
    // disk that fills up ends the download with the model's folder removed.
    QCoro::AsyncGenerator<DownloadEvent> download(const QString& repositoryId, std::stop_token stop = {}) const;

    // The "model_type" of the repository's config.json. Fails with DownloadError, NetworkError, or
    // DescribedError when the answer cannot be read.
    QCoro::Task<QString> fetchModelType(QString repositoryId) const;

    // The repository's files (or one folder's), folders expanded in place, in the Hub's order.
    // Entries whose path could leave the model's folder are skipped.
    QCoro::Task<QList<HFFileEntry>> listFiles(QString repositoryId, std::optional<QString> folder = {}) const;

    // The entries of one listing's body (of the repository, or of `folder`) that the walk takes:
    // an entry whose path could leave the model's folder, or lies outside `folder`, is left out.
    // Fails with DescribedError for a body that is not a listing, a file without a size, a size
    // that is not a byte count, or a listing past kMaxEntries or kMaxDepth.
    static QList<HFFileEntry> parseListing(const QByteArray& body, const QString& repositoryId,
                                           const std::optional<QString>& folder);

    // The model types the on-device runtime can run; exact, case-sensitive names.
    static const QSet<QString>& supportedArchitectures();

private:
    static QCoro::Task<> run(QString repositoryId, FileDownload::Timing timing, std::stop_token stop,
                             ChannelSender<DownloadEvent> events);

    FileDownload::Timing m_timing;
};
