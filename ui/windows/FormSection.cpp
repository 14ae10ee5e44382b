/*
 * Builds a bordered panel of rows under a header line, which is hidden when the title is empty.
 * The constructor leaves a stretch as the last header item, and addHeaderItem counts on it.
 */
#include "FormSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FormSection::FormSection(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_header(new QWidget(this))
    , m_title(new QLabel(title, m_header)) {
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(m_title);
    header->addStretch(1);
    m_header->setVisible(!title.isEmpty());

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("formPanel"));
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    // The rule selects the panel by its object name, so widgets placed in the rows get no border
    // from it.
    panel->setStyleSheet(
        QStringLiteral("#formPanel { border: 1px solid palette(midlight); border-radius: 8px; }"));
    m_rows = new QVBoxLayout(panel);
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->setSpacing(10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_header);
    layout->addWidget(panel);
}

void FormSection::addHeaderItem(QWidget* item) {
    auto* header = static_cast<QHBoxLayout*>(m_header->layout());
    // Inserts before the closing stretch: with title and stretch the count is 2, so the first item
    // goes to 1 and the next to 2.
    header->insertWidget(header->count() - 1, item);
}
