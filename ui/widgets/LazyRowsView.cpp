/*
 * Keeps a table of row heights and their running sum, and uses it to turn a scroll position into
 * the few rows that need widgets. Changes to the rows only update this table and note how far the
 * content moved. placeRows() then does the visible work: it measures what is in view, corrects the
 * scroll position, hands back widgets and lays out the rest. Resizing, scrolling and layout
 * requests lead there by themselves; setRowCount() and changeRows() do not.
 */
#include "LazyRowsView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <utility>

LazyRowsView::LazyRowsView(int spacing, QMargins margins, QWidget* parent)
    : QAbstractScrollArea(parent), m_spacing(spacing), m_margins(margins) {
    m_tops.append(m_margins.top());
}

int LazyRowsView::estimatedTextHeight(const QFontMetrics& metrics, int width, QStringView text) {
    // At least 1, so that a narrow width cannot divide by zero below. At a width of 100 and 7 per
    // character, 14 fit on a line, and 30 characters count as 3 lines; an empty line counts as 1.
    const qsizetype perLine = std::max(1, width / std::max(1, metrics.averageCharWidth()));
    qsizetype lines = 0;
    for (QStringView line : text.tokenize(u'\n'))
        lines += std::max<qsizetype>(1, (line.size() + perLine - 1) / perLine);
    return int(std::max<qsizetype>(lines, 1)) * metrics.lineSpacing();
}

QRect LazyRowsView::rowRect(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return QRect(m_margins.left(), m_tops[row], rowWidth(), m_heights[row]);
}

void LazyRowsView::scrollToRow(int row) {
    if (row >= 0 && row < rowCount())
        verticalScrollBar()->setValue(m_tops[row]);
}

int LazyRowsView::contentHeight() const { return rowCount() == 0 ? 0 : m_tops[rowCount()] + m_margins.bottom(); }

int LazyRowsView::rowWidth() const { return std::max(0, viewport()->width() - m_margins.left() - m_margins.right()); }

void LazyRowsView::estimate(int first, int last) {
    for (int row = first; row <= last; ++row) {
        m_heights[row] = estimateHeight(row, m_width);
        m_measured[row] = false;
    }
}

void LazyRowsView::updateTops(int from) {
    const int rows = rowCount();
    m_tops.resize(rows + 1);
    // Starts one row early, since the row before `from` gains or loses its spacing when the end
    // moves. With a top margin of 10, spacing 4 and two rows of 20, the tops are 10, 34 and 54: no
    // spacing follows the last row.
    for (int row = std::max(from - 1, 0); row < rows; ++row)
        m_tops[row + 1] = m_tops[row] + m_heights[row] + (row + 1 < rows ? m_spacing : 0);
}

void LazyRowsView::setRowCount(int rows) {
    const int before = rowCount();
    for (int row = rows; row < before; ++row)
        release(row);
    m_heights.resize(rows);
    m_measured.resize(rows);
    estimate(before, rows - 1);
    updateTops(std::min(before, rows));
}

void LazyRowsView::changeRows(int first, int last) {
    // Rows changed above the view leave what is on screen where it is.
    const int anchor = rowFrom(verticalScrollBar()->value());
    const int anchorTop = m_tops[anchor];
    estimate(first, last);
    updateTops(first);
    // Added up, as several changes may come before placeRows() applies them.
    m_shift += m_tops[anchor] - anchorTop;
}

int LazyRowsView::rowFrom(int y) const {
    return int(std::lower_bound(m_tops.begin(), m_tops.begin() + rowCount(), y) - m_tops.begin());
}

std::pair<int, int> LazyRowsView::rowsIn(int top, int height) const {
    const int rows = rowCount();
    if (rows == 0)
        return {0, -1};
    // The last row starting at or above top, which the view's upper edge may cut; row 0 when top
    // lies in the margin.
    int first = int(std::upper_bound(m_tops.begin(), m_tops.begin() + rows, top) - m_tops.begin()) - 1;
    first = std::max(first, 0);
    int last = first;
    while (last + 1 < rows && m_tops[last + 1] < top + height)
        ++last;
    // One more row either side: Tab reaches it, and so scrolls on.
    return {std::max(first - 1, 0), std::min(last + 1, rows - 1)};
}

int LazyRowsView::measureRange(int first, int last) {
    int lowest = -1;
    for (int row = first; row <= last; ++row) {
        if (m_measured[row])
            continue;
        m_heights[row] = measureHeight(row, m_width);
        m_measured[row] = true;
        if (lowest < 0)
            lowest = row;
    }
    if (lowest >= 0)
        updateTops(lowest);
    return lowest;
}

void LazyRowsView::placeRows() {
    // Setting the scroll bar below comes back here through scrollContentsBy(); that inner call
    // must do nothing.
    if (m_placing)
        return;
    const QScopedValueRollback placing(m_placing, true);
    // Heights hold for one width only. m_width starts at -1 and rowWidth() is never negative, so
    // the first call estimates every row.
    if (rowWidth() != m_width) {
        m_width = rowWidth();
        estimate(0, rowCount() - 1);
        updateTops(0);
    }
    QScrollBar* bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    int top = bar->value() + std::exchange(m_shift, 0);
    auto [first, last] = rowsIn(top, viewHeight);
    // Measuring can bring other rows into view, so it goes on until nothing new was measured, at
    // most 8 times.
    for (int round = 0; round < 8; ++round) {
        // The first row starting in view stays where it is on screen.
        const int anchor = rowFrom(top);
        const int anchorTop = m_tops[anchor];
        bool measured = measureRange(first, last) >= 0;
        // Rows that keep their widget out of view get a geometry below, so they need a measured
        // height too.
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            measured = measureRange(it.key(), it.key()) >= 0 || measured;
        // When a row above goes from an estimated 20 to 50, top grows by 30 with the anchor.
        top += m_tops[anchor] - anchorTop;
        top = std::clamp(top, 0, std::max(0, contentHeight() - viewHeight));
        std::tie(first, last) = rowsIn(top, viewHeight);
        if (!measured)
            break;
    }
    bar->setPageStep(viewHeight);
    // The range comes first: the old one could cut the new value short.
    bar->setRange(0, std::max(0, contentHeight() - viewHeight));
    bar->setValue(top);

    // keys() is a copy, as release() removes from the hash.
    for (int row : m_shown.keys()) {
        if ((row < first || row > last) && !keepsWidget(m_shown[row]))
            release(row);
    }
    for (int row = first; row <= last; ++row) {
        if (!m_shown.contains(row))
            m_shown.insert(row, widgetInView(row));
    }
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        it.value()->setGeometry(m_margins.left(), m_tops[it.key()] - top, m_width, m_heights[it.key()]);
        it.value()->show();
    }
}

void LazyRowsView::release(int row) {
    if (QWidget* widget = m_shown.take(row))
        leftView(row, widget);
}

void LazyRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    placeRows();
}

void LazyRowsView::scrollContentsBy(int, int) { placeRows(); }

bool LazyRowsView::viewportEvent(QEvent* event) {
    // A row's widget asks for another size: the rows shown are measured again.
    if (event->type() == QEvent::LayoutRequest) {
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            m_measured[it.key()] = false;
        placeRows();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool LazyRowsView::focusNextPrevChild(bool next) {
    if (!QAbstractScrollArea::focusNextPrevChild(next))
        return false;
    // The keyboard moved into a row at the edge of the view: it scrolls into view whole.
    const QWidget* focus = focusWidget();
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (!it.value()->isAncestorOf(focus))
            continue;
        const QRect row = rowRect(it.key());
        const int top = verticalScrollBar()->value();
        // A row taller than the view shows its top. In a view 120 high scrolled to 0, a row from
        // 100 to 149 scrolls to 149 + 1 - 120 = 30.
        if (row.top() < top)
            verticalScrollBar()->setValue(row.top());
        else if (row.bottom() >= top + viewport()->height())
            verticalScrollBar()->setValue(std::min(row.top(), row.bottom() + 1 - viewport()->height()));
        break;
    }
    return true;
}
