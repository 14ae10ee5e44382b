/*
 * Shows the sample sentence under a heading and an explanation that depend on whether an engine is
 * ready. The constructor creates both labels empty, and showSample fills them; it may be called
 * again whenever the engine's state changes.
 */
#include "TryItOutPage.h"

#include "Shortcuts.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "WrappedLabel.h"

TryItOutPage::TryItOutPage(QWidget* parent)
    : WizardPage(Symbols::sparkles(SystemColors::yellow()), 36, tr("You're set up"), TextStyle::Title2, 14,
                 parent)
    , m_explanation(addText(QString(), TextStyle::Callout, 460)) {
    m_sample = addText(QString(), TextStyle::Callout, 460, false);
    QFont italic = m_sample->font();
    italic.setItalic(true);
    m_sample->setFont(italic);
    m_sample->setContentsMargins(12, 12, 12, 12);
    // The name ties the style rule below to this label alone, so the background and rounded
    // corners do not spread to child widgets.
    m_sample->setObjectName(QStringLiteral("sample"));
    m_sample->setStyleSheet(QStringLiteral("#sample { background: palette(alternate-base); border-radius: 8px; }"));
}

// Both branches set the heading as well as the text, so the page can switch either way while it is
// visible. The key names come from the shortcuts themselves and are written in the platform's
// style.
void TryItOutPage::showSample(const QString& sentence, bool engineReady) {
    if (engineReady) {
        setHeading(Symbols::sparkles(SystemColors::yellow()), tr("You're set up"));
        m_explanation->setText(
            tr("We've placed a short sample sentence in the source pane. Press Translate (%1) to "
               "see Tobrin in action \u2014 or just close this and start with your own work.")
                .arg(Shortcuts::translate().toString(QKeySequence::NativeText)));
    } else {
        setHeading(Symbols::cpu(SystemColors::purple()), tr("No engine yet"));
        m_explanation->setText(
            tr("We've placed a short sample sentence in the source pane. Choose an engine in the "
               "Models window (%1) to translate it \u2014 or just close this and start with your "
               "own work.")
                .arg(Shortcuts::openModels().toString(QKeySequence::NativeText)));
    }
    m_sample->setText(tr("\u201C%1\u201D").arg(sentence));
}
