#pragma once

#include <QString>
#include <QStringList>

// Where MLX models live: one folder per Hub repository, <models folder>/<organisation>/<name>/,
// holding the repository's files. A model is installed exactly when "config.json" is directly in
// its folder; there is no other record. While a download fills a folder, and after one that did
// not finish, the folder holds a mark of its own (DownloadMark) and no "config.json".
//
// A repository id reaches a path only through modelDirectory(), which refuses anything but a
// plain "organisation/name". Nothing here follows a symbolic link inside the models folder or
// deletes anything outside it.
namespace ModelsFolder {

inline constexpr auto kInstalledMarker = "config.json";

// $XDG_DATA_HOME/Brimlake/Models. Pure path operation; the first download creates it.
QString modelsDirectory();

// "organisation/name": two non-empty parts of letters, digits, "-", "_" and "." that neither
// start with "." or "-" nor hold "..", at most 96 characters each (the Hub's own rule).
bool isValidRepositoryId(const QString& repositoryId);

// Throws DescribedError, saying what a repository id looks like, for an id that is not valid.
void checkRepositoryId(const QString& repositoryId);

// The model folder of a repository id. Throws DescribedError for an id that is not valid.
QString modelDirectory(const QString& repositoryId);

// The installed rule; false for an id that is not valid, and for a model reached through a
// symbolic link, which the scan does not list either. Touches only the file system.
bool isInstalled(const QString& repositoryId);

// The ids of the installed models (valid ids only), in name order of organisation, then model.
// On the way removes what our own downloads left unfinished (a folder with the download mark and
// no "config.json"), empty model folders and organisation folders left empty; a download running
// in this process is passed over. Any other folder without "config.json" (a model copied one
// level too deep, say) stays where it is, unlisted, and is logged. Hidden items and symbolic links
// are neither listed nor removed; failures are ignored item by item.
QStringList scanInstalledModels();

// Marks a model folder as being filled by a download while it lives: the scan neither lists nor
// removes the folder meanwhile. The mark stays on disk when the download does not finish, so that
// the next scan clears what it left; finish() takes it away once the model is installed.
// Main thread only, like the scan.
class DownloadMark {
public:
    // Marks the model's folder, which must exist. Throws DescribedError naming the mark when it
    // cannot be written, or when the id is not valid.
    explicit DownloadMark(const QString& repositoryId);
    ~DownloadMark();
    DownloadMark(const DownloadMark&) = delete;
    DownloadMark& operator=(const DownloadMark&) = delete;

    void finish();

private:
    QString m_repositoryId;
};

// Removes a model's folder with everything in it (a symbolic link in its place is removed, never
// followed). Failures are ignored; the next scan shows what is left. Throws DescribedError for an
// id that is not valid.
void removeModel(const QString& repositoryId);

} // namespace ModelsFolder
