/*
 * Renders one generated alternative as a framed card and reports its two buttons as signals.
 * setAlternative() is the one path by which state reaches the widgets: it stores the value and
 * derives captions, enabled buttons, body text and styling from it. The same card can therefore go
 * from waiting to running to finished or failed by repeated calls.
 */
#include "AlternativeCard.h"

#include "Captions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

AlternativeCard::AlternativeCard(QWidget* parent)
    : QFrame(parent)
    , m_name(new QLabel(this))
    , m_temperature(new QLabel(this))
    , m_spinner(new QProgressBar(this))
    , m_tryAgain(new QPushButton(QIcon::fromTheme(QStringLiteral("view-refresh")), tr("Try again"), this))
    , m_body(new QLabel(this))
    , m_useThis(new QPushButton(QIcon::fromTheme(QStringLiteral("object-select")), tr("Use this"), this)) {
    setObjectName(QStringLiteral("alternativeCard"));
    // The object name in the selector keeps this background off the labels inside the card.
    setStyleSheet(QStringLiteral("#alternativeCard { background: palette(alternate-base); border-radius: 8px; }"));
    // Maximum caps the card at its size hint, so spare height in the sheet goes elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    QFont name = m_name->font();
    name.setWeight(QFont::DemiBold);
    m_name->setFont(name);
    auto* dot = new QLabel(tr("\u00B7"), this);
    dot->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(m_temperature, CaptionSize::Caption);
    m_temperature->setForegroundRole(QPalette::PlaceholderText);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 8);
    useCaptionFont(m_tryAgain, CaptionSize::Caption);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_useThis->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 4px; padding: 3px 10px; }"
        "QPushButton:disabled { background: palette(mid); color: palette(window); }"));

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_name);
    header->addWidget(dot);
    header->addWidget(m_temperature);
    header->addStretch(1);
    header->addWidget(m_spinner);
    header->addWidget(m_tryAgain);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_useThis);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_body);
    layout->addLayout(footer);

    connect(m_tryAgain, &QPushButton::clicked, this, &AlternativeCard::tryAgainClicked);
    // The stored text is read at the press, so a card that has been updated since sends its latest
    // text.
    connect(m_useThis, &QPushButton::clicked, this, [this] { emit useThisClicked(m_alternative.text); });
    // Puts the widgets into the state of a default alternative before the first real one arrives.
    setAlternative(m_alternative);
}

QString AlternativeCard::temperatureLabel(float temperature) {
    // The bounds are exclusive: 0.35f itself is already "Balanced" and 0.65f "Creative".
    if (temperature < 0.35f)
        return tr("Faithful");
    if (temperature < 0.65f)
        return tr("Balanced");
    return tr("Creative");
}

void AlternativeCard::setAlternative(const AlternativeOutput& alternative) {
    m_alternative = alternative;
    m_name->setText(temperatureLabel(alternative.temperature));
    // One decimal with a point, whatever the locale.
    m_temperature->setText(tr("temperature %1").arg(QString::number(alternative.temperature, 'f', 1)));
    m_spinner->setVisible(alternative.isRunning);
    m_tryAgain->setEnabled(!alternative.isRunning);
    // Depends on the text and the error alone, so text that has arrived during a run can already
    // be used.
    m_useThis->setEnabled(!alternative.error && !alternative.text.isEmpty());

    QString body;
    QPalette::ColorRole role = QPalette::WindowText;
    QString style;
    // An error takes precedence over text that came with it.
    if (alternative.error) {
        body = *alternative.error;
        style = QStringLiteral("QLabel { color: red; }");
    } else if (!alternative.text.isEmpty()) {
        body = alternative.text;
    } else {
        body = alternative.isRunning ? tr("Translating\u2026") : tr("Waiting for the model\u2026");
        role = QPalette::PlaceholderText;
    }
    m_body->setText(body);
    m_body->setForegroundRole(role);
    // Set on each call, so the red of a failed take does not outlast a retry.
    m_body->setStyleSheet(style);
    const bool selectable = !alternative.error && !alternative.text.isEmpty();
    m_body->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    QFont font = m_body->font();
    // Scaled from the card's font, not the body's own, so repeated errors do not shrink it
    // further: at 12 points an error shows at 10.2 each time.
    font.setPointSizeF(this->font().pointSizeF() * (alternative.error ? 0.85 : 1.0));
    m_body->setFont(font);
}
