#pragma once

#include <QKeySequence>

// Each key sequence has one owner (two actions with one sequence in a window cancel each other);
// the controls that show a hint read the owner's sequence from here.
namespace Shortcuts {

inline QKeySequence translate() { return QKeySequence(Qt::CTRL | Qt::Key_T); }
inline QKeySequence cancelTranslation() { return QKeySequence(Qt::CTRL | Qt::Key_Period); }
inline QKeySequence cancelRun() { return QKeySequence(Qt::Key_Escape); }
// Ctrl+Backspace stays the editors' delete-previous-word.
inline QKeySequence clearAll() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace); }
inline QKeySequence swapLanguages() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y); }
inline QKeySequence copy() { return QKeySequence(QKeySequence::Copy); }
inline QKeySequence chooseFile() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
inline QKeySequence saveAs() { return QKeySequence(Qt::CTRL | Qt::Key_S); }
inline QKeySequence increaseFontSize() { return QKeySequence(Qt::CTRL | Qt::Key_Equal); }
inline QKeySequence decreaseFontSize() { return QKeySequence(Qt::CTRL | Qt::Key_Minus); }
inline QKeySequence actualFontSize() { return QKeySequence(Qt::CTRL | Qt::Key_0); }
inline QKeySequence openModels() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M); }
inline QKeySequence openGlossary() { return QKeySequence(Qt::CTRL | Qt::Key_G); }
inline QKeySequence review() { return QKeySequence(Qt::CTRL | Qt::Key_R); }

} // namespace Shortcuts
