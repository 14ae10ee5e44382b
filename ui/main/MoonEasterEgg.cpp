/*
 * Shows a dialog with a large moon whose glow is a drop shadow in yellow. Showing it starts the
 * glow, either steady or pulsing depending on the reduced-motion choice given at construction. The
 * pulse animates the glowAmount property, whose setter setGlowAmount recolours the shadow.
 */
#include "MoonEasterEgg.h"

#include "Captions.h"
#include "TextStyles.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

namespace {
constexpr qreal kGlowBlurRadius = 60; // a soft halo as wide as the moon's own radius
constexpr int kWidth = 340;
}

MoonEasterEgg::MoonEasterEgg(bool reduceMotion, QWidget* parent)
    : QDialog(parent)
    , m_reduceMotion(reduceMotion)
    , m_moon(new QLabel(tr("\U0001F315"), this))
    , m_shadow(new QGraphicsDropShadowEffect(this))
    , m_close(new QPushButton(tr("Close"), this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);

    QFont moonFont = m_moon->font();
    // The colour emoji before any font that draws this moon as a bare outline.
    moonFont.setFamilies({QStringLiteral("Noto Color Emoji"), moonFont.family()});
    moonFont.setPointSize(80);
    m_moon->setFont(moonFont);
    m_moon->setAlignment(Qt::AlignCenter);
    m_shadow->setBlurRadius(kGlowBlurRadius);
    // With no offset the shadow spreads evenly on all sides and so looks like a halo.
    m_shadow->setOffset(0, 0);
    m_moon->setGraphicsEffect(m_shadow);
    setGlowAmount(kInitialGlow);

    auto* dedication = new QLabel(tr("For the one who watches the moon."), this);
    useTextStyle(dedication, TextStyle::Title3);
    // Read after the text style has been applied, so that italics are added to that font and not
    // to the default one.
    QFont italic = dedication->font();
    italic.setItalic(true);
    dedication->setFont(italic);
    dedication->setWordWrap(true);
    dedication->setAlignment(Qt::AlignCenter);
    auto* signature = new QLabel(tr("\u2014 with love"), this);
    useCaptionFont(signature, CaptionSize::Caption);
    signature->setForegroundRole(QPalette::PlaceholderText);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addWidget(m_moon, 0, Qt::AlignHCenter);
    layout->addWidget(dedication);
    layout->addWidget(signature, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_close, 0, Qt::AlignHCenter);
    // A fixed width, and the height the wrapped dedication needs at that width.
    setFixedSize(kWidth, layout->hasHeightForWidth() ? layout->totalHeightForWidth(kWidth)
                                                      : layout->totalSizeHint().height());
}

// The amount becomes the alpha of the yellow, from 0 for no glow to 1 for full colour, so callers
// must stay within that range.
void MoonEasterEgg::setGlowAmount(qreal amount) {
    m_glowAmount = amount;
    QColor glow(Qt::yellow);
    glow.setAlphaF(float(amount));
    m_shadow->setColor(glow);
}

void MoonEasterEgg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    startGlow();
}

void MoonEasterEgg::startGlow() {
    if (m_reduceMotion) {
        setGlowAmount(kSteadyGlow);
        return;
    }
    // A dialog can get more than one show event; without this test each would start another pulse
    // on the same property.
    if (m_glow)
        return;
    auto* pulse = new QSequentialAnimationGroup(this);
    // One phase rises and the next falls back to the first value, so the loop restarts without a
    // jump.
    for (const auto& [from, to] : {std::pair{kInitialGlow, kBrightestGlow}, std::pair{kBrightestGlow, kInitialGlow}}) {
        // The property is found by its name at run time, so renaming it means changing this string
        // too. The group is the parent and deletes its phases.
        auto* phase = new QPropertyAnimation(this, "glowAmount", pulse);
        phase->setStartValue(from);
        phase->setEndValue(to);
        phase->setDuration(kGlowPhaseMs);
        phase->setEasingCurve(QEasingCurve::InOutQuad);
        pulse->addAnimation(phase);
    }
    // A count of -1 repeats without end; the pulse stops when the dialog, its parent, is deleted
    // on closing.
    pulse->setLoopCount(-1);
    m_glow = pulse;
    pulse->start();
}
