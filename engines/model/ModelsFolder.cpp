#include "model/ModelsFolder.h"

#include "DataPaths.h"
#include "DescribedError.h"
#include "Folders.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace ModelsFolder {

namespace {

// Symbolic links are left out of every listing: the scan must never act through one.
constexpr QDir::Filters kVisibleFolders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Hidden, so that no listing of the folder's files shows it.
const QString kDownloadMarker = QStringLiteral(".tobrin-download");

// The downloads running in this process, by repository id.
QSet<QString>& runningDownloads() {
    static QSet<QString> running;
    return running;
}

bool holdsConfig(const QString& modelFolder) {
    return QFileInfo::exists(QDir(modelFolder).filePath(kInstalledMarker));
}

// A model folder as the scan reads it: one left by our own download, an empty one, or a stranger.
void clearUnfinished(const QString& modelFolder) {
    QDir folder(modelFolder);
    if (folder.exists(kDownloadMarker) || folder.entryList(kEverything).isEmpty()) {
        folder.removeRecursively();
        return;
    }
    qCWarning(lcModelsFolder, "Left in place, not a model: %s holds no %s",
              qUtf8Printable(QDir::toNativeSeparators(modelFolder)), kInstalledMarker);
}

} // namespace

QString modelsDirectory() {
    return QDir(DataPaths::appSupportDirectory()).filePath(QStringLiteral("Models"));
}

bool isValidRepositoryId(const QString& repositoryId) {
    static const QRegularExpression part(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9._-]{0,95}")));
    const QStringList parts = repositoryId.split(QLatin1Char('/'));
    return parts.size() == 2 && !repositoryId.contains(QLatin1String("..")) &&
           part.match(parts[0]).hasMatch() && part.match(parts[1]).hasMatch();
}

void checkRepositoryId(const QString& repositoryId) {
    if (!isValidRepositoryId(repositoryId))
        throw DescribedError(QStringLiteral("\"%1\" is not a model repository id. Use the form "
                                            "organisation/name, for example mlx-community/Qwen3-4B-4bit.")
                                 .arg(repositoryId));
}

QString modelDirectory(const QString& repositoryId) {
    checkRepositoryId(repositoryId);
    return QDir(modelsDirectory()).filePath(repositoryId);
}

bool isInstalled(const QString& repositoryId) {
    if (!isValidRepositoryId(repositoryId))
        return false;
    const QFileInfo model(modelDirectory(repositoryId));
    const QFileInfo organisation(model.path());
    return !organisation.isSymLink() && !model.isSymLink() && holdsConfig(model.filePath());
}

QStringList scanInstalledModels() {
    QStringList installed;
    const QDir models(modelsDirectory());
    for (const QFileInfo& organisation : models.entryInfoList(kVisibleFolders, QDir::Name)) {
        const QDir organisationDir(organisation.filePath());
        for (const QFileInfo& model : organisationDir.entryInfoList(kVisibleFolders, QDir::Name)) {
            const QString id = organisation.fileName() + QLatin1Char('/') + model.fileName();
            if (runningDownloads().contains(id))
                continue;
            if (!holdsConfig(model.filePath()))
                clearUnfinished(model.filePath());
            // A folder named unlike any repository was not made by a download: it is no model to
            // load or delete by its id.
            else if (isValidRepositoryId(id))
                installed.append(id);
        }
        // A hidden item (a folder-view settings file, say) keeps the organisation folder.
        if (organisationDir.exists() && organisationDir.entryList(kEverything).isEmpty())
            models.rmdir(organisation.fileName());
    }
    return installed;
}

DownloadMark::DownloadMark(const QString& repositoryId)
    : m_repositoryId(repositoryId) {
    QFile mark(QDir(modelDirectory(repositoryId)).filePath(kDownloadMarker));
    if (!mark.open(QIODevice::WriteOnly))
        throw DescribedError(QStringLiteral("Could not write %1: %2")
                                 .arg(QDir::toNativeSeparators(mark.fileName()), mark.errorString()));
    runningDownloads().insert(repositoryId);
}

DownloadMark::~DownloadMark() {
    runningDownloads().remove(m_repositoryId);
}

void DownloadMark::finish() {
    QFile::remove(QDir(modelDirectory(m_repositoryId)).filePath(kDownloadMarker));
}

void removeModel(const QString& repositoryId) {
    const QFileInfo folder(modelDirectory(repositoryId));
    // Through a linked organisation folder the model would lie outside the models folder.
    const QFileInfo organisation(folder.path());
    if (!organisation.isDir() || organisation.isSymLink())
        return;
    Folders::remove(folder.filePath());
}

} // namespace ModelsFolder
