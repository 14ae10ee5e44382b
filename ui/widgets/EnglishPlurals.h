#pragma once

class QCoreApplication;

// The interface is written in English, and its counts ("1 entry", "3 entries") take their forms
// from this translation whatever the user's language: tr("%n entries", nullptr, n) picks a form
// only from a loaded translation.
void installEnglishPlurals(QCoreApplication* app);
