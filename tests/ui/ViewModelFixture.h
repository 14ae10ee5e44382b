#pragma once

#include "EditorFontSize.h"
#include "ScriptedApertium.h"
#include "WorkspaceFixture.h"

#include <QCoreApplication>

inline void settle() {
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

// The window's shared objects, with the scripted Apertium first on PATH and the editors' font size.
class ViewModelTest : public WorkspaceFixture {
protected:
    ScriptedApertium apertium;
    EditorFontSize fontSize;
};
