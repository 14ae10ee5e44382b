#include "WizardPage.h"

#include "WrappedLabel.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

WizardPage::WizardPage(const QIcon& symbol, int symbolSize, const QString& title, TextStyle titleStyle, int spacing,
                       QWidget* parent)
    : QWidget(parent), m_items(new QVBoxLayout) {
    m_items->setSpacing(spacing);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addLayout(m_items);
    outer->addStretch(1);

    auto* image = new QLabel(this);
    image->setPixmap(symbol.pixmap(symbolSize, symbolSize));
    addItem(image);
    auto* heading = addText(title, titleStyle, 0, false);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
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
