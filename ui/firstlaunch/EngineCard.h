#pragma once

#include <QWidget>

class QLabel;

// A choice on the wizard's engine page: a title, a subtitle and up to three lines of detail on a
// rounded card, tinted and outlined in the accent colour while selected. A click anywhere on it
// (or Space while it has focus) chooses it.
class EngineCard : public QWidget {
    Q_OBJECT
public:
    explicit EngineCard(QWidget* parent = nullptr);

    void showCard(const QString& title, const QString& subtitle, const QString& detail, bool selected);
    bool isSelected() const { return m_selected; }
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    QLabel* detail() const { return m_detail; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_detail;
    bool m_selected = false;
};
