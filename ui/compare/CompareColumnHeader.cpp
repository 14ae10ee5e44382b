#include "CompareColumnHeader.h"

#include "BusySpinner.h"
#include "Captions.h"
#include "ElidedLabel.h"
#include "Symbols.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace {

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
    , m_progress(new QLabel(this)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* icon = new QLabel(this);
    icon->setPixmap(engineIcon(kind, palette().color(QPalette::WindowText)).pixmap(16));
    useHeadingFont(m_title, HeadingStyle::Headline);
    useCaptionFont(m_progress, CaptionSize::Caption);
    m_progress->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(icon);
    layout->addWidget(m_title, 1);
    layout->addSpacing(4);
    layout->addWidget(m_spinner);
    layout->addWidget(m_progress);
    m_spinner->hide();
    m_progress->hide();
}

void CompareColumnHeader::showColumn(const QString& title, const CompareOutput& output) {
    m_title->setFullText(title);
    m_spinner->setVisible(output.isRunning);
    m_progress->setVisible(output.progress.has_value());
    if (output.progress)
        m_progress->setText(tr("%1/%2").arg(output.progress->chunkIndex + 1).arg(output.progress->chunkCount));
}
