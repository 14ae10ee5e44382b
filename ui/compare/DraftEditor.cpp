/*
 * Keeps an editor in step with the view model's target text, in both directions. Typing and Clear
 * go out through editTargetText; targetTextChanged comes back to showText, which refreshes the
 * Clear button, the editor and the counts. The view model holds the text that counts, so nothing
 * here has to be saved when the widget hides. While hidden the widget lets text changes pass, and
 * showEvent catches up by running showText again.
 */
#include "DraftEditor.h"

#include "BoundTextEditor.h"
#include "Captions.h"
#include "CopyButton.h"
#include "CountsLabel.h"
#include "EditorFontSize.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

DraftEditor::DraftEditor(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_copyButton(new CopyButton(vm, hints, CopyButton::kCopiedFlash, this))
    , m_clearButton(new QToolButton(this))
    , m_editor(new BoundTextEditor(this, BoundTextEditor::Design::Proportional))
    , m_counts(new CountsLabel(this)) {
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("document-edit")).pixmap(16));
    icon->setForegroundRole(QPalette::PlaceholderText);
    auto* title = new QLabel(tr("Draft"), this);
    useHeadingFont(title, HeadingStyle::Headline);
    auto* note = new QLabel(tr("\u2014 pick paragraphs from the columns above, or type to refine"), this);
    useCaptionFont(note, CaptionSize::Caption);
    note->setForegroundRole(QPalette::PlaceholderText);
    m_clearButton->setText(tr("Clear"));
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
    m_clearButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The :enabled state limits the red to a usable button, so a disabled Clear keeps the style's
    // greyed look.
    m_clearButton->setStyleSheet(QStringLiteral("QToolButton:enabled { color: rgb(215, 0, 21); }"));
    m_editor->setAccessibleName(tr("Compare mode draft"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setBackgroundRole(QPalette::AlternateBase);
    m_editor->setStyleSheet(QStringLiteral("BoundTextEditor { background: palette(alternate-base); border-radius: 6px; }"));
    useCaptionFont(m_counts, CaptionSize::Caption);
    m_counts->setForegroundRole(QPalette::PlaceholderText);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(icon);
    header->addWidget(title);
    header->addWidget(note);
    header->addStretch(1);
    header->addWidget(m_copyButton);
    header->addWidget(m_clearButton);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_counts);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addLayout(header);
    layout->addWidget(m_editor, 1);
    layout->addLayout(footer);

    connect(m_editor, &BoundTextEditor::textEdited, vm, &TranslatorViewModel::editTargetText);
    // Clears the view model's text, not the editor's: the editor follows through
    // targetTextChanged. With vm as the context object, the connection ends with vm and the lambda
    // can't run on a dead pointer.
    connect(m_clearButton, &QToolButton::clicked, vm, [vm] { vm->editTargetText(QString()); });
    connect(vm, &TranslatorViewModel::targetTextChanged, this, &DraftEditor::showText);
    connect(fontSize, &EditorFontSize::changed, m_editor, &BoundTextEditor::setFontSize);
    // The changed signal only covers later changes, so the current size is applied by hand.
    m_editor->setFontSize(fontSize->value());
    // The widget can't be visible yet, so this only sets the Clear button's state; the text
    // arrives with the first showEvent.
    showText();
}

void DraftEditor::showText() {
    const QString text = m_vm->targetText();
    // Set before the visibility check, so the button is right even while the draft is off screen.
    m_clearButton->setEnabled(!text.isEmpty());
    // Off screen outside compare mode: every change of a long translation would otherwise be
    // compared and laid out a second time here, keystroke by keystroke.
    if (!isVisible())
        return;
    m_editor->setText(text);
    m_counts->countLater(text);
}

// Qt already counts the widget as visible when this event arrives, so showText gets past its check
// and loads whatever changed meanwhile.
void DraftEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showText();
}
