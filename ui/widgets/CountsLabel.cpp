#include "CountsLabel.h"

#include "TextCounts.h"

#include <QTimer>

CountsLabel::CountsLabel(QWidget* parent) : QLabel(countsLabel({}), parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CountsLabel::countLater(const QString& text) {
    m_text = text;
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &CountsLabel::flush);
}

void CountsLabel::flush() {
    if (!m_pending)
        return;
    m_pending = false;
    setText(countsLabel(countText(m_text)));
}
