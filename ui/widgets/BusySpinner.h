#pragma once

#include <QWidget>

// An indeterminate progress indicator: a turning ring of dots. Every spinner follows one shared
// clock and repaints only while some of it is on screen, so hundreds of them cost little.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    enum class Size { Mini = 10, Small = 14, Large = 32 };

    explicit BusySpinner(Size size, QWidget* parent = nullptr);
    ~BusySpinner() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void stopTicking();
    QMetaObject::Connection m_ticking;
};
