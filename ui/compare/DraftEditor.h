#pragma once

#include <QWidget>

class BoundTextEditor;
class CopyButton;
class CountsLabel;
class EditorFontSize;
class QToolButton;
class ShortcutHints;
class TranslatorViewModel;

// Compare mode's draft under the columns: the target text, built from the columns' paragraphs and
// refined by hand, with Copy and Clear over it and its counts under it. What is typed or cleared
// here is saved into the open entry like an edit of the target pane.
class DraftEditor : public QWidget {
    Q_OBJECT
public:
    DraftEditor(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, QWidget* parent = nullptr);

    BoundTextEditor* editor() const { return m_editor; }
    CopyButton* copyButton() const { return m_copyButton; }
    QToolButton* clearButton() const { return m_clearButton; }
    CountsLabel* countsLabel() const { return m_counts; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showText();

    TranslatorViewModel* m_vm;
    CopyButton* m_copyButton;
    QToolButton* m_clearButton;
    BoundTextEditor* m_editor;
    CountsLabel* m_counts;
};
