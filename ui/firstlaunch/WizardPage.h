#pragma once

#include "TextStyles.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;
class WrappedLabel;

// One page of the first-launch wizard: a column of centred items, a symbol and a title on top,
// the whole centred in the space the wizard gives it. Pages add their items in order.
class WizardPage : public QWidget {
    Q_OBJECT
public:
    WizardPage(const QIcon& symbol, int symbolSize, const QString& title, TextStyle titleStyle, int spacing,
               QWidget* parent = nullptr);

    // Centred text that wraps within maxWidth (0: the page's width); secondary unless said otherwise.
    WrappedLabel* addText(const QString& text, TextStyle style, int maxWidth, bool secondary = true);
    void addItem(QWidget* item);
    void addRow(QLayout* row);
    // Replaces the symbol and the title, for a page that tells one of two outcomes.
    void setHeading(const QIcon& symbol, const QString& title);
    WrappedLabel* heading() const { return m_heading; }

private:
    QVBoxLayout* m_items;
    int m_symbolSize;
    QLabel* m_symbol;
    WrappedLabel* m_heading;
};
