/*
 * Builds a page as one vertically centred column: equal stretches sit above and below the items
 * layout, and the constructor puts the image and the bold heading in first. addText(), addItem()
 * and addRow() then append in the order they are called.
 */
#include "WizardPage.h"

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
    // Bold goes on after addText() has applied the text style, so it adds to that font instead of
    // being replaced by it.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
}

QLabel* WizardPage::addText(const QString& text, TextStyle style, int maxWidth, bool secondary) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    useTextStyle(label, style);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    // 0 or less means no limit, and the text is then left unwrapped.
    if (maxWidth > 0) {
        label->setWordWrap(true);
        label->setMaximumWidth(maxWidth);
    }
    addItem(label);
    return label;
}

void WizardPage::addItem(QWidget* item) { m_items->addWidget(item, 0, Qt::AlignHCenter); }

void WizardPage::addRow(QLayout* row) { m_items->addLayout(row); }
