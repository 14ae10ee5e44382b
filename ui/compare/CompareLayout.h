#pragma once

#include <QSplitter>

class CompareView;
class DraftEditor;
class EditorFontSize;
class ShortcutHints;
class TranslatorViewModel;

// The working area in compare mode: the source pane over the compare view over the draft, in a
// vertical split that starts at its ideal sizes. It borrows the source pane; whoever ends compare
// mode takes the pane back before deleting the layout.
class CompareLayout : public QSplitter {
    Q_OBJECT
public:
    CompareLayout(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, QWidget* sourcePane,
                  QWidget* parent = nullptr);

    CompareView* compareView() const { return m_compareView; }
    DraftEditor* draftEditor() const { return m_draft; }

private:
    CompareView* m_compareView;
    DraftEditor* m_draft;
};
