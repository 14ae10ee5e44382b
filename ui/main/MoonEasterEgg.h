#pragma once

#include <QDialog>

class QAbstractAnimation;
class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;

// The hidden moon sheet: a full moon that glows, a dedication and Close (also Return). Once on
// screen the glow pulses between 0.3 and 0.8, 2 s each way, for as long as it is shown; under
// Reduce Motion it holds steady at 0.6. Each showing is a new sheet that starts dim.
class MoonEasterEgg : public QDialog {
    Q_OBJECT
    Q_PROPERTY(qreal glowAmount READ glowAmount WRITE setGlowAmount)
public:
    static constexpr qreal kInitialGlow = 0.3;
    static constexpr qreal kSteadyGlow = 0.6;
    static constexpr qreal kBrightestGlow = 0.8;
    static constexpr int kGlowPhaseMs = 2000;

    MoonEasterEgg(bool reduceMotion, QWidget* parent);

    qreal glowAmount() const { return m_glowAmount; }
    void setGlowAmount(qreal amount);
    QLabel* moon() const { return m_moon; }
    QPushButton* closeButton() const { return m_close; }
    // The running pulse; none before the sheet is shown and none under Reduce Motion.
    QAbstractAnimation* glowAnimation() const { return m_glow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startGlow();

    bool m_reduceMotion;
    qreal m_glowAmount = kInitialGlow;
    QLabel* m_moon;
    QGraphicsDropShadowEffect* m_shadow;
    QPushButton* m_close;
    QAbstractAnimation* m_glow = nullptr;
};
