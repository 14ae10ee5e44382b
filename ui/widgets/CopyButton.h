#pragma once

#include <QToolButton>

#include <chrono>

class ShortcutHints;
class TranslatorViewModel;

// Copy of the translation to the clipboard: disabled while there is none, "Copied!" for a while
// after each press, "Copy Ctrl+C" while Ctrl is held.
class CopyButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopiedFlash{1200};

    CopyButton(TranslatorViewModel* vm, ShortcutHints* hints, std::chrono::milliseconds copiedFlash = kCopiedFlash,
               QWidget* parent = nullptr);

    bool isCopiedShown() const { return m_copied; }

private:
    void showLabel();
    void copyTranslation();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    std::chrono::milliseconds m_copiedFlash;
    bool m_copied = false;
};
