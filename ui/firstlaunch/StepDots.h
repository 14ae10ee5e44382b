#pragma once

#include <QWidget>

// A row of dots, one per step; those up to the current step are filled in the accent colour.
// They show where the user is and do not react to clicks.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int count, QWidget* parent = nullptr);

    void setCurrent(int index);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    int m_current = 0;
};
