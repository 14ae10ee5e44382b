#pragma once

#include <QWidget>

class CountsLabel;
class EditorFontSize;
class FileDropTextEditor;
class LanguagePicker;
class QAction;
class QLabel;
class QToolButton;
class ShortcutHints;
class TranslatorViewModel;

// Where the text to translate goes in: the source language, Swap and Clear over the editor, the
// counts under it.
class SourcePane : public QWidget {
    Q_OBJECT
public:
    SourcePane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
               QWidget* parent = nullptr);

    // Empties both texts and forgets the file name, the history entry and the error; languages,
    // engine and a running translation are left alone.
    static void clearEverything(TranslatorViewModel* vm);

    FileDropTextEditor* editor() const { return m_editor; }
    LanguagePicker* picker() const { return m_picker; }
    QAction* swapAction() const { return m_swap; }
    QToolButton* clearButton() const { return m_clearButton; }
    CountsLabel* countsLabel() const { return m_counts; }

private:
    void showText();
    void showLanguages();
    void showFileAndPill();
    void showRules();
    void showTitles();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    LanguagePicker* m_picker;
    QLabel* m_filename;
    QLabel* m_pill;
    QAction* m_swap;
    QToolButton* m_swapButton;
    QToolButton* m_clearButton;
    FileDropTextEditor* m_editor;
    CountsLabel* m_counts;
};
