/*
 * Shows a busy bar beside a caption and takes its own visibility from whether that caption is
 * empty.
 */
#include "ActivityIndicator.h"

#include "Captions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new QLabel(this)) {
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(48, 8);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(m_label, CaptionSize::Caption);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    layout->addWidget(m_label);
    setVisible(false);
}

// Hides QWidget::show() by name, so calls on this type pass a caption.
void ActivityIndicator::show(const QString& text) {
    m_label->setText(text);
    setVisible(!text.isEmpty());
}

QString ActivityIndicator::text() const {
    return m_label->text();
}
