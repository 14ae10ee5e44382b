#pragma once

#include "CopyButton.h"

#include <QWidget>

#include <chrono>

class ActivityIndicator;
class BoundTextEditor;
class CountsLabel;
class ElidedLabel;
class EditorFontSize;
class LanguagePicker;
class QTimer;
class QToolButton;
class ShortcutHints;
class TranslationExport;
class TranslatorViewModel;

// Where the translation comes out: the target language, Copy and "Save as…" over the editor, the
// counts and the autosave status of an open history entry under it. The editor takes no typing
// while a run streams into it.
class TargetPane : public QWidget {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds copiedFlash = CopyButton::kCopiedFlash;
        // A streamed translation reaches the editor at most this often.
        std::chrono::milliseconds streamRefresh{50};
    };

    TargetPane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
               QWidget* parent = nullptr);
    TargetPane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, Timings timings,
               QWidget* parent = nullptr);

    BoundTextEditor* editor() const { return m_editor; }
    LanguagePicker* picker() const { return m_picker; }
    CopyButton* copyButton() const { return m_copyButton; }
    TranslationExport* translationExport() const { return m_export; }
    QToolButton* saveButton() const { return m_saveButton; }
    ActivityIndicator* exportIndicator() const { return m_exporting; }
    CountsLabel* countsLabel() const { return m_counts; }
    ElidedLabel* saveStatusLabel() const { return m_saveStatus; }

private:
    void targetTextChanged();
    void showText();
    void showLanguages();
    void showRules();
    void showSaveTitle();
    void showExports();
    void showSaveStatus();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    Timings m_timings;
    LanguagePicker* m_picker;
    CopyButton* m_copyButton;
    TranslationExport* m_export;
    QToolButton* m_saveButton;
    ActivityIndicator* m_exporting;
    BoundTextEditor* m_editor;
    CountsLabel* m_counts;
    ElidedLabel* m_saveStatus;
    QTimer* m_streamTimer;
};
