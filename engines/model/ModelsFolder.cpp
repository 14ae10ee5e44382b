#include "model/ModelsFolder.h"

#include "DataPaths.h"
#include "DescribedError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ModelsFolder {

namespace {

// Symbolic links are left out of every listing: the scan must never act through one.
constexpr QDir::Filters kVisibleFolders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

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
    return isValidRepositoryId(repositoryId) &&
           QFileInfo::exists(QDir(modelDirectory(repositoryId)).filePath(kInstalledMarker));
}

QStringList scanInstalledModels() {
    QStringList installed;
    const QDir models(modelsDirectory());
    for (const QFileInfo& organisation : models.entryInfoList(kVisibleFolders, QDir::Name)) {
        const QDir organisationDir(organisation.filePath());
        for (const QFileInfo& model : organisationDir.entryInfoList(kVisibleFolders, QDir::Name)) {
            const QString id = organisation.fileName() + QLatin1Char('/') + model.fileName();
            // A folder named unlike any repository was not made by a download: it is no model to
            // load or delete by its id.
            if (QFileInfo::exists(QDir(model.filePath()).filePath(kInstalledMarker))) {
                if (isValidRepositoryId(id))
                    installed.append(id);
            } else
                QDir(model.filePath()).removeRecursively();
        }
        // A hidden item (a folder-view settings file, say) keeps the organisation folder.
        if (organisationDir.exists() && organisationDir.entryList(kEverything).isEmpty())
            models.rmdir(organisation.fileName());
    }
    return installed;
}

void removeModel(const QString& repositoryId) {
    const QFileInfo folder(modelDirectory(repositoryId));
    // Through a linked organisation folder the model would lie outside the models folder.
    const QFileInfo organisation(folder.path());
    if (!organisation.isDir() || organisation.isSymLink())
        return;
    if (folder.isSymLink())
        QFile::remove(folder.filePath());
    else if (folder.isDir())
        QDir(folder.filePath()).removeRecursively();
}

} // namespace ModelsFolder
