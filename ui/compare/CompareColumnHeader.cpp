/*
 * Lays out an icon, an elided title, a spinner and a progress label on one line, with an error
 * label below. The constructor sets fonts and colours and hides the parts that depend on the
 * output. showColumn then sets each part from the title and output it is given and keeps no state
 * besides the widgets, so it can be called again at any time.
 */
#include "CompareColumnHeader.h"

#include "BusySpinner.h"
#include "Captions.h"
#include "ElidedLabel.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "WrappedLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The colour matters only for the drawn symbol; the theme icons bring their own. Ollama leaves the
// switch for the icon at the end.
QIcon engineIcon(CompareEngineKey::Kind kind, const QColor& color) {
    switch (kind) {
    case CompareEngineKey::Kind::Apple:
        return QIcon::fromTheme(QStringLiteral("preferences-desktop-locale"));
    case CompareEngineKey::Kind::Mlx:
        return Symbols::cpu(color);
    case CompareEngineKey::Kind::Ollama:
        break;
    }
    return QIcon::fromTheme(QStringLiteral("package-x-generic"));
}

} // namespace

CompareColumnHeader::CompareColumnHeader(CompareEngineKey::Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_title(new ElidedLabel(this))
    , m_spinner(new BusySpinner(BusySpinner::Size::Small, this))
    , m_progress(new QLabel(this))
    , m_error(new WrappedLabel(this)) {
    // The width hint is ignored, so a long title or error cannot ask for more room.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* icon = new QLabel(this);
    icon->setPixmap(engineIcon(kind, palette().color(QPalette::WindowText)).pixmap(16));
    useHeadingFont(m_title, HeadingStyle::Headline);
    useCaptionFont(m_progress, CaptionSize::Caption);
    m_progress->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(m_error, CaptionSize::Caption);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_error->setPalette(red);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(icon);
    line->addWidget(m_title, 1);
    line->addSpacing(4);
    line->addWidget(m_spinner);
    line->addWidget(m_progress);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(line);
    layout->addWidget(m_error);
    m_spinner->hide();
    m_progress->hide();
    m_error->hide();
}

void CompareColumnHeader::showColumn(const QString& title, const CompareOutput& output) {
    m_title->setFullText(title);
    m_spinner->setVisible(output.isRunning);
    m_progress->setVisible(output.progress.has_value());
    // The index counts from zero: index 1 of 5 chunks shows "2/5".
    if (output.progress)
        m_progress->setText(tr("%1/%2").arg(output.progress->chunkIndex + 1).arg(output.progress->chunkCount));
    // Without an error the text is emptied too, so no old message stays behind in the hidden
    // label.
    m_error->setText(output.error.value_or(QString()));
    m_error->setVisible(output.error.has_value());
}
