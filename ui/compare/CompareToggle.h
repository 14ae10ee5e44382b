#pragma once

#include <QAction>

class TranslatorViewModel;

// The toolbar's Compare toggle: asks the view model to turn compare mode on or off and shows its
// state as "Compare" or "Finish compare". Off limits while review mode is on, while a translation
// runs, or while fewer than two engines can take part; the tooltip says which.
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
