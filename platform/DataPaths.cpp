/*
 * Builds folder paths from the platform's standard locations; nothing here creates a folder.
 */
#include "DataPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace DataPaths {

QString appSupportDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Brimlake"));
}

QString olderDocumentsDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Brimlake"));
}

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only existence is tested here, on each call, so a documents folder created later is picked
    // up without a restart.
    return QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace DataPaths
