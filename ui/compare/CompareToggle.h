#pragma once

#include <QAction>

class TranslatorViewModel;

// The toolbar's Compare toggle: asks the view model to turn compare mode on or off and shows its
// state as "Compare" or "Finish compare". Off limits while a translation runs; entering also while
// review mode is on or while fewer than two engines can take part. Leaving never depends on the
// engines: a pair or a model that fails meanwhile must not shut the user in. The tooltip says why.
class CompareToggle : public QAction {
    Q_OBJECT
public:
    // The review toggle's checked state is review mode.
    CompareToggle(TranslatorViewModel* vm, QAction* reviewToggle, QObject* parent = nullptr);

private:
    void showState();

    TranslatorViewModel* m_vm;
    QAction* m_reviewToggle;
};
