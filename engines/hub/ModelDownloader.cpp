#include "hub/ModelDownloader.h"

#include "Channel.h"
#include "DescribedError.h"
#include "Flow.h"
#include "hub/DownloadError.h"
#include "hub/HubAddress.h"
#include "hub/HubReply.h"
#include "Logging.h"
#include "model/ModelsFolder.h"
#include "llm/generate/ModelFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

using HFFileEntry = ModelDownloader::HFFileEntry;

// What every request of one call shares: its own network access (each call owns its replies, so
// nothing outlives the call), the idle time-out and the caller's stop.
struct Hub {
    std::shared_ptr<QNetworkAccessManager> network;
    std::chrono::milliseconds idleTimeout;
    std::stop_token stop;
};

Hub makeHub(std::chrono::milliseconds idleTimeout, std::stop_token stop) {
    // Freed later: the last user may be a coroutine resumed inside one of its replies' signals.
    std::shared_ptr<QNetworkAccessManager> network(new QNetworkAccessManager,
                                                   [](QNetworkAccessManager* n) { n->deleteLater(); });
    return {std::move(network), idleTimeout, stop};
}

struct Answer {
    int status = 0;
    QByteArray body;
};

DescribedError unreadable(const QString& what, const QString& reason) {
    return DescribedError(QStringLiteral("The Hub's %1 could not be read: %2.").arg(what, reason));
}

// A small answer read whole, `what` naming it in messages. An error status is an answer; a
// transport failure throws, and so does a body past kMaxAnswerBytes (the transfer is abandoned).
QCoro::Task<Answer> get(Hub hub, QUrl url, QString what) {
    HubReply request(*hub.network, url, hub.idleTimeout, hub.stop);
    QNetworkReply* reply = request.reply();
    QByteArray body;
    bool tooLarge = false;
    const auto receive = [&] {
        if (tooLarge)
            return;
        request.readArrived(HubReply::kReadBufferSize, [&](const QByteArray& piece) {
            body += piece;
            if (body.size() <= ModelDownloader::kMaxAnswerBytes)
                return true;
            tooLarge = true;
            body.clear();
            request.abortSoon();
            return false;
        });
    };
    QObject receiving;
    QObject::connect(reply, &QNetworkReply::readyRead, &receiving, receive);
    co_await qCoro(reply).waitForFinished();
    receive();
    if (!request.hasErrorStatus()) {
        if (tooLarge)
            throw unreadable(
                what, QStringLiteral("it is larger than %1 MiB").arg(ModelDownloader::kMaxAnswerBytes >> 20));
        request.throwIfTransportFailed();
    }
    co_return Answer{request.status(), std::move(body)};
}

// 0: not an HTTP answer, read like a 200.
void checkStatus(int status, const QString& repositoryId) {
    if (status == 0 || status == 200)
        return;
    if (status == 401 || status == 403)
        throw DownloadError::unauthorized(repositoryId);
    if (status == 404)
        throw DownloadError::notFound(repositoryId);
    throw DownloadError::httpError(status);
}

QJsonDocument parse(const QByteArray& body, const QString& what) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw unreadable(what, parseError.errorString());
    return document;
}

QString configName(const QString& repositoryId) {
    return QStringLiteral("config.json of %1").arg(repositoryId);
}

QString listingName(const QString& repositoryId) {
    return QStringLiteral("file listing of %1").arg(repositoryId);
}

QString modelTypeOf(const QByteArray& body, const QString& repositoryId) {
    const QString what = configName(repositoryId);
    const QJsonDocument document = parse(body, what);
    if (!document.isObject())
        throw unreadable(what, QStringLiteral("it is not a JSON object"));
    const QJsonValue modelType = document.object().value(QLatin1String("model_type"));
    if (!modelType.isUndefined() && !modelType.isNull() && !modelType.isString())
        throw unreadable(what, QStringLiteral("\"model_type\" is not a string"));
    if (modelType.toString().isEmpty())
        throw DownloadError::missingModelType(repositoryId);
    return modelType.toString();
}

// A listed path is outside input: it must name a place inside the model's folder, relative and
// plain, whatever the file system makes of backslashes, dot folders or control characters.
bool isSafeRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

// Absent when missing or null; anything else must be a byte count. The Hub gives every file's
// size: a file without one could be of any length, and its body could fill the disk.
std::optional<qint64> sizeOf(const QJsonValue& size, const QString& path, const QString& type,
                             const QString& what) {
    if (size.isUndefined() || size.isNull()) {
        if (type == QLatin1String("file"))
            throw unreadable(what, QStringLiteral("it gives no size for \"%1\"").arg(path));
        return std::nullopt;
    }
    const qint64 bytes = size.isDouble() ? size.toInteger(-1) : -1;
    if (bytes < 0)
        throw unreadable(what, QStringLiteral("the size of \"%1\" is not a byte count").arg(path));
    return bytes;
}

QString tooManyEntries() {
    return QStringLiteral("it lists more than %1 entries").arg(ModelDownloader::kMaxEntries);
}

QCoro::Task<QString> requestModelType(Hub hub, QString repositoryId) {
    const Answer answer =
        co_await get(hub, HubAddress::url(repositoryId + QLatin1String("/raw/main/config.json")),
                     configName(repositoryId));
    checkStatus(answer.status, repositoryId);
    co_return modelTypeOf(answer.body, repositoryId);
}

// `listed` counts the entries of the whole walk, against kMaxEntries.
QCoro::Task<QList<HFFileEntry>> requestFiles(Hub hub, QString repositoryId, std::optional<QString> folder,
                                             qsizetype& listed) {
    QString path = QLatin1String("api/models/") + repositoryId + QLatin1String("/tree/main");
    if (folder)
        path += QLatin1Char('/') + *folder;
    const Answer answer = co_await get(hub, HubAddress::url(path), listingName(repositoryId));
    // A folder the listing named is there: an error answer is a failure, not an empty folder.
    if (!folder)
        checkStatus(answer.status, repositoryId);
    else if (answer.status != 0 && answer.status != 200)
        throw DownloadError::httpError(answer.status);

    const QList<HFFileEntry> entries = ModelDownloader::parseListing(answer.body, repositoryId, folder);
    listed += entries.size();
    if (listed > ModelDownloader::kMaxEntries)
        throw unreadable(listingName(repositoryId), tooManyEntries());
    QList<HFFileEntry> files;
    for (const HFFileEntry& entry : entries) {
        if (entry.type == QLatin1String("file"))
            files.append(entry);
        else if (entry.type == QLatin1String("directory"))
            files += co_await requestFiles(hub, repositoryId, entry.path, listed);
    }
    co_return files;
}

qint64 totalSize(const QList<HFFileEntry>& files, const QString& repositoryId) {
    qint64 total = 0;
    for (const HFFileEntry& file : files) {
        if (__builtin_add_overflow(total, file.size.value_or(0), &total))
            throw unreadable(listingName(repositoryId),
                             QStringLiteral("its sizes add up to more than %1 bytes")
                                 .arg(std::numeric_limits<qint64>::max()));
    }
    return total;
}

[[noreturn]] void throwFolderError(const QString& folder, const std::error_code& error) {
    throw DescribedError(QStringLiteral("Could not create the folder %1: %2")
                             .arg(QDir::toNativeSeparators(folder), QString::fromStdString(error.message())));
}

void createModelFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throwFolderError(folder, error);
}

// An older revision stops counting as installed before any of its files is replaced: an
// interrupted update must not pass for a model.
void withdrawInstalledMarker(const QString& modelFolder) {
    QFile config(QDir(modelFolder).filePath(QLatin1String(ModelsFolder::kInstalledMarker)));
    if (config.exists() && !config.remove())
        throw DescribedError(QStringLiteral("Could not replace %1: %2")
                                 .arg(QDir::toNativeSeparators(config.fileName()), config.errorString()));
}

// Where a listed file goes, its folders created below the model folder. None of them may be a
// link, which could lead anywhere: the resolved place stays inside the model's folder.
QString prepareDestination(const QString& modelFolder, const QString& relativePath) {
    QString current = modelFolder;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        current += QLatin1Char('/') + parts[i];
        const QFileInfo folder(current);
        if (folder.isSymLink())
            throw DescribedError(
                QStringLiteral("Could not store %1: %2 is a link, which could lead outside the "
                               "model's folder.")
                    .arg(relativePath, QDir::toNativeSeparators(current)));
        std::error_code error;
        if (!folder.exists() &&
            !std::filesystem::create_directory(QFile::encodeName(current).toStdString(), error))
            throwFolderError(current, error);
    }
    return current + QLatin1Char('/') + parts.last();
}

// A folder holds "config.json" only once every other file is there.
QList<HFFileEntry> withConfigLast(QList<HFFileEntry> files) {
    std::stable_partition(files.begin(), files.end(), [](const HFFileEntry& file) {
        return file.path != QLatin1String(ModelsFolder::kInstalledMarker);
    });
    return files;
}

} // namespace

ModelDownloader::ModelDownloader(FileDownload::Timing timing, QObject* parent)
    : QObject(parent)
    , m_timing(timing) {}

bool ModelDownloader::isDownloaded(const QString& repositoryId) {
    return ModelsFolder::isInstalled(repositoryId);
}

const QSet<QString>& ModelDownloader::supportedArchitectures() {
    // Exactly what the on-device runtime loads: never offer a model it cannot run.
    static const QSet<QString> architectures = [] {
        QSet<QString> types;
        for (const std::string& type : llm::supportedModelTypes())
            types.insert(QString::fromStdString(type));
        return types;
    }();
    return architectures;
}

QList<ModelDownloader::HFFileEntry> ModelDownloader::parseListing(const QByteArray& body,
                                                                  const QString& repositoryId,
                                                                  const std::optional<QString>& folder) {
    const QString what = listingName(repositoryId);
    const QJsonDocument document = parse(body, what);
    if (!document.isArray())
        throw unreadable(what, QStringLiteral("it is not a JSON array"));
    const QJsonArray array = document.array();
    if (array.size() > kMaxEntries)
        throw unreadable(what, tooManyEntries());
    QList<HFFileEntry> entries;
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        const QJsonValue path = object.value(QLatin1String("path"));
        const QJsonValue type = object.value(QLatin1String("type"));
        if (!path.isString() || !type.isString())
            throw unreadable(what, QStringLiteral("an entry has no \"path\" or \"type\" text"));
        const QString entryPath = path.toString();
        // A folder lists only what lies inside it; anything else could send the walk round in circles.
        if (!isSafeRelativePath(entryPath) || (folder && !entryPath.startsWith(*folder + QLatin1Char('/'))))
            continue;
        // Each level deeper is one more request: a listing that nests without end would never end.
        if (entryPath.count(QLatin1Char('/')) >= kMaxDepth)
            throw unreadable(what, QStringLiteral("its paths nest more than %1 levels deep").arg(kMaxDepth));
        entries.append({entryPath, type.toString(),
                        sizeOf(object.value(QLatin1String("size")), entryPath, type.toString(), what)});
    }
    return entries;
}

QCoro::Task<QString> ModelDownloader::fetchModelType(QString repositoryId) const {
    ModelsFolder::checkRepositoryId(repositoryId);
    co_return co_await requestModelType(makeHub(m_timing.idleTimeout, {}), repositoryId);
}

QCoro::Task<QList<ModelDownloader::HFFileEntry>>
ModelDownloader::listFiles(QString repositoryId, std::optional<QString> folder) const {
    ModelsFolder::checkRepositoryId(repositoryId);
    qsizetype listed = 0;
    co_return co_await requestFiles(makeHub(m_timing.idleTimeout, {}), repositoryId, folder, listed);
}

QCoro::AsyncGenerator<ModelDownloader::DownloadEvent>
ModelDownloader::download(const QString& repositoryId, std::stop_token stop) const {
    auto [sender, receiver] = makeChannel<DownloadEvent>();
    // Runs on by itself; dropping the stream drops the receiver, which stops it.
    run(repositoryId, m_timing, stop, std::move(sender));
    return streamOf(std::move(receiver), std::move(stop));
}

QCoro::Task<> ModelDownloader::run(QString repositoryId, FileDownload::Timing timing, std::stop_token stop,
                                   ChannelSender<DownloadEvent> events) {
    const CombinedStop stops{events.stopToken(), stop};
    const Hub hub = makeHub(timing.idleTimeout, stops.token());
    try {
        const QString modelFolder = ModelsFolder::modelDirectory(repositoryId);
        const QString modelType = co_await requestModelType(hub, repositoryId);
        if (hub.stop.stop_requested())
            co_return;
        if (!supportedArchitectures().contains(modelType)) {
            events.push(
                DownloadEvent::failed(tr("Tobrin can't run this model. Its architecture (%1) isn't supported "
                                         "by the MLX runner. Try a Gemma, Qwen, Llama, Phi, or Mistral model "
                                         "instead.")
                                          .arg(modelType)));
            co_return;
        }

        qsizetype listed = 0;
        const QList<HFFileEntry> files =
            withConfigLast(co_await requestFiles(hub, repositoryId, std::nullopt, listed));
        if (hub.stop.stop_requested())
            co_return;
        const qint64 total = totalSize(files, repositoryId);
        events.push(DownloadEvent::started(total));
        createModelFolder(modelFolder);
        ModelsFolder::DownloadMark mark(repositoryId);
        withdrawInstalledMarker(modelFolder);

        qint64 completed = 0;
        for (const HFFileEntry& file : files) {
            if (hub.stop.stop_requested())
                co_return;
            const auto reportProgress = [events, completed, total](qint64 written, qint64) {
                events.push(DownloadEvent::progress(completed + written, total));
            };
            co_await FileDownload::run(
                hub.network, HubAddress::url(repositoryId + QLatin1String("/resolve/main/") + file.path),
                prepareDestination(modelFolder, file.path), file.size, reportProgress, hub.stop, timing);
            completed += file.size.value_or(0);
            events.push(DownloadEvent::progress(completed, total));
        }
        if (hub.stop.stop_requested())
            co_return;
        mark.finish();
        events.push(DownloadEvent::finished());
        qCInfo(lcModelDownloader, "Download complete: %s", qUtf8Printable(repositoryId));
    } catch (const FileDownload::DiskFull& full) {
        // What the download stored is of no use, and its room is what the disk now lacks: it goes
        // now, as the next scan would take it anyway.
        ModelsFolder::removeModel(repositoryId);
        if (!hub.stop.stop_requested())
            events.push(DownloadEvent::failed(full.description() +
                                              QStringLiteral(" The unfinished download has been removed.")));
    } catch (...) {
        // A stop ends the stream without a word; whatever failed on the way there does not count.
        if (!hub.stop.stop_requested())
            events.push(DownloadEvent::failed(describeError(std::current_exception())));
    }
}
