#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Folders {

bool remove(const QString& path) {
    // QDir::removeRecursively walks through a link given as its folder and empties the target.
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

} // namespace Folders
