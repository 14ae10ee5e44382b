/*
 * Paints a ring of dots whose strongest dot moves one place every 100 ms. The step is worked out
 * from elapsed time, not from counted ticks, so spinners shown at different moments turn in phase.
 * Showing a spinner connects it to the shared timer, hiding or destroying it disconnects it, and
 * the count of shown spinners starts and stops that timer.
 */
#include "BusySpinner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kDots = 8;
constexpr int kStepMs = 100;

// One timer for every spinner of the application; it runs while any spinner is shown.
QPointer<QTimer> spinnerClock;

QTimer* sharedClock() {
    if (!spinnerClock) {
        spinnerClock = new QTimer(qApp);
        spinnerClock->setInterval(kStepMs);
    }
    return spinnerClock;
}

int shownSpinners = 0;

int currentStep() {
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    return int(since.elapsed() / kStepMs) % kDots;
}

} // namespace

BusySpinner::BusySpinner(Size size, QWidget* parent) : QWidget(parent) {
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A repeated show event must not count this spinner twice, or the clock would never stop.
    if (m_ticking)
        return;
    m_ticking = connect(sharedClock(), &QTimer::timeout, this, &BusySpinner::tick);
    if (shownSpinners++ == 0)
        spinnerClock->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTicking();
}

// QWidget's own destructor can no longer reach this class's hideEvent, so the count is given back
// here.
BusySpinner::~BusySpinner() { stopTicking(); }

void BusySpinner::stopTicking() {
    if (!m_ticking)
        return;
    disconnect(m_ticking);
    m_ticking = {};
    // The clock belongs to qApp and can be deleted before the last spinner; the QPointer is then
    // null.
    if (--shownSpinners == 0 && spinnerClock)
        spinnerClock->stop();
}

void BusySpinner::tick() {
    if (!visibleRegion().isEmpty())
        update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = width();
    const qreal dot = side / 5.0;
    const qreal radius = side / 2.0 - dot / 2.0;
    const int lead = currentStep();
    QColor color = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < kDots; ++i) {
        // With lead 2, dot 2 is 0 behind and opaque, dot 1 is 1 behind at alpha 0.9, and dot 3 is
        // (2 - 3 + 8) % 8 = 7 behind at 0.3.
        const int behind = (lead - i + kDots) % kDots;
        color.setAlphaF(1.0 - 0.8 * behind / kDots);
        painter.setBrush(color);
        const qreal angle = 2 * M_PI * i / kDots;
        const QPointF centre(side / 2.0 + radius * std::sin(angle), side / 2.0 - radius * std::cos(angle));
        painter.drawEllipse(centre, dot / 2.0, dot / 2.0);
    }
}
