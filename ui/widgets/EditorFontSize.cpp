/*
 * Keeps the size in memory and in the settings in step, with store() as the one way to change
 * either.
 */
#include "EditorFontSize.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kKey = QStringLiteral("editorFontSize");

double storedSize() {
    bool ok = false;
    const double points = QSettings().value(kKey).toDouble(&ok);
    // A missing, unreadable or non-positive value gives the default.
    return ok && points > 0 ? points : EditorFontSize::kDefault;
}

} // namespace

EditorFontSize::EditorFontSize(QObject* parent) : QObject(parent), m_value(storedSize()) {}

void EditorFontSize::increase() { store(std::min(m_value + 1, kMaximum)); }

// A stored 6 goes up to 9 here, as max(5, 9) is 9.
void EditorFontSize::decrease() { store(std::max(m_value - 1, kMinimum)); }

void EditorFontSize::reset() { store(kDefault); }

void EditorFontSize::store(double points) {
    QSettings().setValue(kKey, points);
    if (points == m_value)
        return;
    m_value = points;
    emit changed(points);
}
