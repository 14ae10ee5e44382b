/*
 * Lays out a row of controls in two groups, wrapping them onto further lines when the width is
 * short. Both groups live in one list, the leading items first, with a count marking where the
 * trailing ones begin. A single routine, arrange(), decides lines and rectangles; heightForWidth()
 * runs it only to measure and setGeometry() runs it to place, so the promised height and the real
 * one come from the same calculation. Line breaks use reserved widths, while drawing uses the
 * current size hints.
 */
#include "WrappingRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

constexpr int kSpacing = 6;

using ItemWidth = std::function<int(const QLayoutItem*)>;

// The gap is added only once something has width: 50, 30 and 20 give 50 + 6 + 30 + 6 + 20 = 112.
int groupWidth(const QList<QLayoutItem*>& items, const ItemWidth& width) {
    int total = 0;
    for (const QLayoutItem* item : items)
        total += (total > 0 ? kSpacing : 0) + width(item);
    return total;
}

// One line of the row: its leading controls from the left edge, its trailing ones against the
// right edge.
struct Line {
    QList<QLayoutItem*> leading;
    QList<QLayoutItem*> trailing;

    int height() const {
        int height = 0;
        // Both groups count, because a leading and a trailing control may share the line and are
        // centred on the same height.
        for (const QList<QLayoutItem*>* group : {&leading, &trailing}) {
            for (const QLayoutItem* item : *group)
                height = std::max(height, item->sizeHint().height());
        }
        return height;
    }
};

// Puts the items on lines in order, each line as full as the width allows.
void fill(const QList<QLayoutItem*>& items, int available, const ItemWidth& width,
          QList<QLayoutItem*> Line::*group, QList<Line>* lines, bool startOnNewLine) {
    // Without any line yet there is no last line to append to, so one is started whatever the
    // caller asked.
    bool newLine = startOnNewLine || lines->isEmpty();
    for (QLayoutItem* item : items) {
        if (newLine) {
            lines->append(Line{});
            newLine = false;
        } else {
            const QList<QLayoutItem*>& current = lines->last().*group;
            const int used = groupWidth(current, width);
            // The first item of a group is never pushed on, so one as wide as the whole row stands
            // alone instead of leaving an empty line.
            if (!current.isEmpty() && used + kSpacing + width(item) > available)
                lines->append(Line{});
        }
        (lines->last().*group).append(item);
    }
}

} // namespace

WrappingRowLayout::WrappingRowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

WrappingRowLayout::~WrappingRowLayout() {
    // takeAt() returns null once the list is empty, which ends the loop. Deleting an item leaves
    // its widget alone; that belongs to its parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrappingRowLayout::addLeading(QWidget* widget) {
    addChildWidget(widget);
    // Inserted at the boundary and not at the end, which keeps the leading items in front even
    // when trailing ones were added earlier.
    m_items.insert(m_leadingCount++, new QWidgetItem(widget));
    invalidate();
}

void WrappingRowLayout::addTrailing(QWidget* widget) {
    // QLayout::addWidget() wraps the widget in an item and hands it to addItem(), which appends it
    // behind the boundary.
    addWidget(widget);
}

void WrappingRowLayout::reserveWidth(QWidget* widget, std::function<int()> width) {
    m_reserved.insert(widget, std::move(width));
    invalidate();
}

int WrappingRowLayout::reservedWidth(const QLayoutItem* item) const {
    const auto reserved = m_reserved.constFind(item->widget());
    const int hint = item->sizeHint().width();
    // The callback is asked anew at each layout, so it must stay callable as long as the widget is
    // in the row. It can only widen: a hint of 90 with a reserve of 70 stays 90.
    return reserved == m_reserved.cend() ? hint : std::max(hint, (*reserved)());
}

void WrappingRowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int WrappingRowLayout::count() const { return int(m_items.size()); }

QLayoutItem* WrappingRowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem* WrappingRowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Taking a leading item moves the boundary down with it; otherwise the first trailing control
    // would count as leading.
    if (index < m_leadingCount)
        --m_leadingCount;
    QLayoutItem* item = m_items.takeAt(index);
    // Drops the reserve together with the item, so no callback stays behind under the pointer of a
    // widget that has left the row.
    m_reserved.remove(item->widget());
    invalidate();
    return item;
}

Qt::Orientations WrappingRowLayout::expandingDirections() const { return {}; }

bool WrappingRowLayout::hasHeightForWidth() const { return true; }

int WrappingRowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), nullptr);
}

// The size of the row unwrapped, from plain size hints without reserves: leading 80 and 60 with
// trailing 50 ask for 146 + 6 + 50 = 202, plus margins.
QSize WrappingRowLayout::sizeHint() const {
    int height = 0;
    for (const QLayoutItem* item : std::as_const(m_items)) {
        if (!item->isEmpty())
            height = std::max(height, item->sizeHint().height());
    }
    const ItemWidth width = [](const QLayoutItem* item) { return item->sizeHint().width(); };
    const int leading = groupWidth(shown(false), width);
    const int trailing = groupWidth(shown(true), width);
    const int gap = leading > 0 && trailing > 0 ? kSpacing : 0;
    const QMargins margins = contentsMargins();
    return QSize(leading + gap + trailing + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize WrappingRowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : std::as_const(m_items)) {
        // The largest single minimum is enough for the width, since controls can wrap onto lines
        // of their own.
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

void WrappingRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QList<Placed> placed;
    arrange(rect, &placed);
    for (const Placed& place : std::as_const(placed))
        place.item->setGeometry(place.rect);
}

QList<QLayoutItem*> WrappingRowLayout::shown(bool trailing) const {
    QList<QLayoutItem*> items;
    for (qsizetype i = trailing ? m_leadingCount : 0; i < (trailing ? m_items.size() : m_leadingCount); ++i) {
        // Hidden widgets make their items empty; skipping them here keeps them from taking up room
        // or a gap.
        if (!m_items[i]->isEmpty())
            items.append(m_items[i]);
    }
    return items;
}

int WrappingRowLayout::arrange(const QRect& rect, QList<Placed>* placed) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    // At least 1, so that capping widths by it never gives zero or a negative limit in a very
    // narrow row.
    const int available = std::max(area.width(), 1);
    const QList<QLayoutItem*> leading = shown(false);
    const QList<QLayoutItem*> trailing = shown(true);

    // Lines are decided by the room each control keeps, and drawn at the size it has now.
    const ItemWidth room = [&](const QLayoutItem* item) { return std::min(reservedWidth(item), available); };
    const ItemWidth shownWidth = [&](const QLayoutItem* item) {
        return std::min(item->sizeHint().width(), available);
    };
    QList<Line> lines;
    fill(leading, available, room, &Line::leading, &lines, false);
    // The trailing group shares the last line when it fits there whole, else it wraps below it.
    const bool fitsBeside = lines.isEmpty() || groupWidth(lines.last().leading, room) + kSpacing +
                                                       groupWidth(trailing, room) <= available;
    // With 200 available and leading controls using 146, a trailing group of 48 just fits (146 + 6
    // + 48), while one of 50 starts a new line.
    fill(trailing, available, room, &Line::trailing, &lines, !fitsBeside);

    int y = area.top();
    for (const Line& line : std::as_const(lines)) {
        const int height = line.height();
        int x = area.left();
        const auto place = [&](QLayoutItem* item) {
            const int width = shownWidth(item);
            const int itemHeight = std::min(item->sizeHint().height(), height);
            if (placed)
                placed->append({item, QRect(x, y + (height - itemHeight) / 2, width, itemHeight)});
            x += width + kSpacing;
        };
        for (QLayoutItem* item : line.leading)
            place(item);
        // Measured with the drawn widths, not the reserved ones, so the last trailing control ends
        // at the right edge and spare reserve lies to the left of the group.
        x = area.left() + available - groupWidth(line.trailing, shownWidth);
        for (QLayoutItem* item : line.trailing)
            place(item);
        y += height + kSpacing;
    }
    // y has moved one gap past the last line, so that gap is taken off: two lines of 24 leave y at
    // 60 and give 54.
    const int height = lines.isEmpty() ? 0 : y - kSpacing - area.top();
    return height + margins.top() + margins.bottom();
}
