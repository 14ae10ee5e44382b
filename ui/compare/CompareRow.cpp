/*
 * Places child widgets side by side without a layout object: it computes widths, heights and
 * positions itself. addCell, a layout request from a cell and the removal of a cell all lead to
 * cellsChanged, which drops the remembered heights, reports the new geometry and places the cells
 * again. A resize only places them.
 */
#include "CompareRow.h"

#include <QChildEvent>
#include <QEvent>

CompareRow::CompareRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CompareRow::addCell(QWidget* cell) {
    cell->setParent(this);
    m_cells.append(cell);
    // Setting a new parent hides a widget, so the cell must be shown explicitly.
    cell->show();
    cellsChanged();
}

// The pixels left over by the division go to the first cells. A width of 100 with 3 cells leaves
// 100 - 24 = 76, which gives 26, 25 and 25. A width too small for the gaps gives zeros.
QList<int> CompareRow::cellWidths(int width, qsizetype count) {
    QList<int> widths;
    if (count == 0)
        return widths;
    const int free = std::max(0, width - kSpacing * int(count - 1));
    for (qsizetype i = 0; i < count; ++i)
        widths.append(free / int(count) + (i < free % count ? 1 : 0));
    return widths;
}

int CompareRow::cellHeight(const QWidget* cell, int width) const {
    const int height = cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height();
    return std::max(height, cell->minimumSizeHint().height());
}

int CompareRow::heightForWidth(int width) const {
    // An unused slot has width -1, which no real width matches.
    for (const Height& known : m_heights) {
        if (known.width == width)
            return known.height;
    }
    int height = 0;
    const QMargins margins = contentsMargins();
    const QList<int> widths = cellWidths(width - margins.left() - margins.right(), m_cells.size());
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        height = std::max(height, cellHeight(m_cells[i], widths[i]));
    // The slots are filled in turn: a fifth width overwrites the first of the four.
    m_heights[m_nextHeight] = {width, height};
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

QSize CompareRow::sizeHint() const {
    const QMargins margins = contentsMargins();
    QSize hint(kSpacing * int(std::max<qsizetype>(0, m_cells.size() - 1)) + margins.left() + margins.right(), 0);
    for (const QWidget* cell : m_cells) {
        const QSize cellHint = cell->sizeHint();
        hint.rwidth() += cellHint.width();
        hint.setHeight(std::max(hint.height(), cellHint.height()));
    }
    return hint;
}

QSize CompareRow::minimumSizeHint() const {
    int height = 0;
    for (const QWidget* cell : m_cells)
        height = std::max(height, cell->minimumSizeHint().height());
    return {0, height};
}

bool CompareRow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest: // a cell's size hints changed
        cellsChanged();
        return true;
    case QEvent::ChildRemoved:
        // The child may be half destroyed already: only its address is compared.
        if (m_cells.removeIf([child = static_cast<QChildEvent*>(event)->child()](QWidget* cell) {
                return static_cast<QObject*>(cell) == child;
            }) > 0)
            cellsChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void CompareRow::cellsChanged() {
    // The heights are dropped first, since updateGeometry makes the parent ask for them again. The
    // cells are placed here as well, because a row that keeps its size gets no resize event.
    m_heights.fill({});
    updateGeometry();
    placeCells();
}

void CompareRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCells();
}

void CompareRow::placeCells() {
    const QRect area = contentsRect();
    const QList<int> widths = cellWidths(area.width(), m_cells.size());
    int x = area.left();
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        // Each cell gets its own height, so a short one ends above the bottom of the row.
        m_cells[i]->setGeometry(x, area.top(), widths[i], cellHeight(m_cells[i], widths[i]));
        x += widths[i] + kSpacing;
    }
}
