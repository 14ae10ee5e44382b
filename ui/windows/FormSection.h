#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// One section of a grouped form: a small header over a rounded panel of rows. A section
// without a title has no header.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& title, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    // Widgets shown after the title, such as a status dot.
    void addHeaderItem(QWidget* item);
    // The rows, top to bottom; add, insert and move rows through it.
    QVBoxLayout* rows() const { return m_rows; }

private:
    QWidget* m_header;
    QLabel* m_title;
    QVBoxLayout* m_rows;
};
