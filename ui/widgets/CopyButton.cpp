/*
 * Copies the view model's translation and shows the result on the button itself. The text is read
 * at the press, so the button keeps no copy. The label is derived from m_copied and the shortcut
 * hints, and showLabel runs after each change of either.
 */
#include "CopyButton.h"

#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

CopyButton::CopyButton(TranslatorViewModel* vm, ShortcutHints* hints, std::chrono::milliseconds copiedFlash,
                       QWidget* parent)
    : QToolButton(parent), m_vm(vm), m_hints(hints), m_copiedFlash(copiedFlash) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto showEnabled = [this] { setEnabled(!m_vm->targetText().isEmpty()); };
    connect(this, &QToolButton::clicked, this, &CopyButton::copyTranslation);
    connect(vm, &TranslatorViewModel::targetTextChanged, this, showEnabled);
    connect(hints, &ShortcutHints::shownChanged, this, &CopyButton::showLabel);
    showEnabled();
    showLabel();
}

void CopyButton::showLabel() {
    // The flash wins over the hints: pressing or releasing Ctrl meanwhile redraws the same
    // "Copied!".
    if (m_copied) {
        setText(tr("Copied!"));
        setIcon(QIcon::fromTheme(QStringLiteral("dialog-ok")));
        setStyleSheet(QStringLiteral("QToolButton { color: green; }"));
        return;
    }
    setText(m_hints->title(tr("Copy"), Shortcuts::copy()));
    setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    setStyleSheet({});
}

void CopyButton::copyTranslation() {
    QGuiApplication::clipboard()->setText(m_vm->targetText());
    // Every press starts its own reset and none is cancelled: the earliest ends the flash.
    m_copied = true;
    showLabel();
    // With the button as context, a reset still waiting is dropped when the button is destroyed.
    QTimer::singleShot(m_copiedFlash, this, [this] {
        m_copied = false;
        showLabel();
    });
}
