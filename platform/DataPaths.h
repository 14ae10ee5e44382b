#pragma once

#include <QString>

// Where the application keeps its data: $XDG_DATA_HOME/Brimlake (by default
// ~/.local/share/Brimlake), and where older versions kept theirs: the documents folder + /Brimlake.
namespace DataPaths {

QString appSupportDirectory();
QString olderDocumentsDirectory();

// Where file dialogs start: the documents folder, or home where it does not exist (a dialog
// opened on a missing folder puts its name in the file name field).
QString documentsFolder();

} // namespace DataPaths
