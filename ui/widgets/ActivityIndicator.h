#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// A busy bar and a short caption ("Importing “a.docx”…"), shown only while work is going on.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    // An empty text hides the indicator.
    void show(const QString& text);
    QString text() const;

private:
    QProgressBar* m_bar;
    QLabel* m_label;
};
