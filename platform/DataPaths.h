#pragma once

#include <QString>

// Where the application keeps its data: $XDG_DATA_HOME/Brimlake (by default
// ~/.local/share/Brimlake), and where older versions kept theirs: the documents folder + /Brimlake.
namespace DataPaths {

QString appSupportDirectory();
QString olderDocumentsDirectory();

} // namespace DataPaths
