#pragma once

#include <QString>

namespace Folders {

// Removes a folder with everything in it; a symbolic link in its place is removed itself, never
// what it points to. False when something could not be removed.
bool remove(const QString& path);

} // namespace Folders
