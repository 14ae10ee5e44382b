#pragma once

#include "WorkspaceTypes.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// One take of the alternatives sheet: its temperature's name, a spinner while it is generated,
// "Try again", the text (or why it failed) and "Use this".
class AlternativeCard : public QFrame {
    Q_OBJECT
public:
    explicit AlternativeCard(QWidget* parent = nullptr);

    // "Faithful" below 0.35, "Balanced" below 0.65, "Creative" from there on.
    static QString temperatureLabel(float temperature);

    void setAlternative(const AlternativeOutput& alternative);
    const AlternativeOutput& alternative() const { return m_alternative; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* temperatureText() const { return m_temperature; }
    QProgressBar* spinner() const { return m_spinner; }
    QLabel* body() const { return m_body; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QPushButton* useThisButton() const { return m_useThis; }

signals:
    void tryAgainClicked();
    // With the text shown at the moment of the press.
    void useThisClicked(const QString& text);

private:
    AlternativeOutput m_alternative;
    QLabel* m_name;
    QLabel* m_temperature;
    QProgressBar* m_spinner;
    QPushButton* m_tryAgain;
    QLabel* m_body;
    QPushButton* m_useThis;
};
