/*
 * Builds a vertically centred column that starts with a symbol and a title, to which derived pages
 * append texts, widgets and rows. Items appear in the order of the calls, and the column's spacing
 * applies between them.
 */
#include "WizardPage.h"

#include "WrappedLabel.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

WizardPage::WizardPage(const QIcon& symbol, int symbolSize, const QString& title, TextStyle titleStyle,
                       int spacing, QWidget* parent)
    : QWidget(parent)
    , m_items(new QVBoxLayout)
    , m_symbolSize(symbolSize)
    , m_symbol(new QLabel(this)) {
    m_items->setSpacing(spacing);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below share the spare height, which centres the column.
    outer->addStretch(1);
    outer->addLayout(m_items);
    outer->addStretch(1);

    addItem(m_symbol);
    // The title is created empty to take its place under the symbol. It gets its text from
    // setHeading, the same path that later changes use.
    m_heading = addText(QString(), titleStyle, 0, false);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    setHeading(symbol, title);
}

void WizardPage::setHeading(const QIcon& symbol, const QString& title) {
    // The size given at construction is reused, so a replaced symbol keeps the layout steady.
    m_symbol->setPixmap(symbol.pixmap(m_symbolSize, m_symbolSize));
    m_heading->setText(title);
}

WrappedLabel* WizardPage::addText(const QString& text, TextStyle style, int maxWidth, bool secondary) {
    auto* label = new WrappedLabel(this);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    if (maxWidth > 0)
        label->setMaximumWidth(maxWidth);
    useTextStyle(label, style);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    // No alignment: the layout then asks the label for its height at the width it really gets,
    // and still centres it within its maximum width.
    m_items->addWidget(label);
    return label;
}

void WizardPage::addItem(QWidget* item) { m_items->addWidget(item, 0, Qt::AlignHCenter); }

void WizardPage::addRow(QLayout* row) { m_items->addLayout(row); }
