#pragma once

#include <QWidget>

class ActivityIndicator;
class CountsLabel;
class DocumentImport;
class EditorFontSize;
class FileDropTextEditor;
class LanguagePicker;
class QAction;
class QLabel;
class QToolButton;
class ShortcutHints;
class TranslatorViewModel;

// Where the text to translate goes in: the source language, "Choose file…" with the imported
// file's name and the detected-language pill, Swap and Clear over the editor, the counts under it.
// Files dropped on the editor are imported like chosen ones.
class SourcePane : public QWidget {
    Q_OBJECT
public:
    SourcePane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
               QWidget* parent = nullptr);

    // Empties both texts and forgets the file name, the history entry and the error; languages,
    // engine and a running translation are left alone.
    static void clearEverything(TranslatorViewModel* vm);

    FileDropTextEditor* editor() const { return m_editor; }
    DocumentImport* documentImport() const { return m_import; }
    QToolButton* chooseButton() const { return m_chooseButton; }
    QLabel* filenameLabel() const { return m_filename; }
    QLabel* pill() const { return m_pill; }
    ActivityIndicator* importIndicator() const { return m_importing; }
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
    void showImports();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    LanguagePicker* m_picker;
    DocumentImport* m_import;
    QToolButton* m_chooseButton;
    ActivityIndicator* m_importing;
    QLabel* m_filename;
    QLabel* m_pill;
    QAction* m_swap;
    QToolButton* m_swapButton;
    QToolButton* m_clearButton;
    FileDropTextEditor* m_editor;
    CountsLabel* m_counts;
};
