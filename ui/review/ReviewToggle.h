#pragma once

#include <QAction>

class ShortcutHints;
class TranslatorViewModel;

// The toolbar's "Review" toggle (Ctrl+R): on, the working area shows the review. Off limits while
// there is no translation to review or compare mode is on; its state stays as it was meanwhile.
class ReviewToggle : public QAction {
    Q_OBJECT
public:
    ReviewToggle(TranslatorViewModel* vm, ShortcutHints* hints, QObject* parent = nullptr);

private:
    void showRules();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
};
