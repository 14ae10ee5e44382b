#pragma once

#include <QString>
#include <QStringList>

// Where MLX models live: one folder per Hub repository, <models folder>/<organisation>/<name>/,
// holding the repository's files. A model is installed exactly when "config.json" is directly in
// its folder; there is no other record.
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

// The installed rule; false for an id that is not valid. Touches only the file system.
bool isInstalled(const QString& repositoryId);

// The ids of the installed models (valid ids only), in name order of organisation, then model.
// On the way removes every model folder without "config.json" (an interrupted download) and every
// organisation folder left empty. Hidden items and symbolic links are neither listed nor removed; failures are
// ignored item by item.
QStringList scanInstalledModels();

// Removes a model's folder with everything in it (a symbolic link in its place is removed, never
// followed). Failures are ignored; the next scan shows what is left. Throws DescribedError for an
// id that is not valid.
void removeModel(const QString& repositoryId);

} // namespace ModelsFolder
