#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>

#include <utility>

class QFontMetrics;

// A scrolled column of rows for texts of any length, where only the rows in view (and one either
// side, so the keyboard can move on to it) have widgets, made or bound as they come into view. A
// row counts with a cheap estimate of its height until it first comes into view and is measured:
// measuring every row of a long text up front held the window for seconds. The rows on screen stay
// where they are when a row above them turns out taller or shorter than its estimate.
class LazyRowsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The height of a text at this width, from its length in average characters and its line
    // breaks, without laying it out.
    static int estimatedTextHeight(const QFontMetrics& metrics, int width, QStringView text);

    int rowCount() const { return int(m_heights.size()); }
    // The row's place in the scrolled content, estimated until it has been in view.
    QRect rowRect(int row) const;
    void scrollToRow(int row);

protected:
    LazyRowsView(int spacing, QMargins margins, QWidget* parent);

    virtual int estimateHeight(int row, int width) const = 0;
    // Of a row about to be shown: its widget may be made here.
    virtual int measureHeight(int row, int width) = 0;
    // The widget showing the row, made or bound to it.
    virtual QWidget* widgetInView(int row) = 0;
    // A row whose widget holds what the user is doing keeps it, and its place, out of view.
    virtual bool keepsWidget(QWidget* widget) const = 0;
    virtual void leftView(int row, QWidget* widget) = 0;

    // The texts changed: rows come and go at the end, and changed rows are measured again once in
    // view. Then placeRows() shows them.
    void setRowCount(int rows);
    void changeRows(int first, int last);
    void placeRows();
    QWidget* shownWidget(int row) const { return m_shown.value(row); }
    const QHash<int, QWidget*>& shownWidgets() const { return m_shown; }

    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int rowWidth() const;
    int contentHeight() const;
    void estimate(int first, int last);
    void updateTops(int from);
    // The first row starting at or below y.
    int rowFrom(int y) const;
    std::pair<int, int> rowsIn(int top, int height) const;
    int measureRange(int first, int last);
    void release(int row);

    const int m_spacing;
    const QMargins m_margins;
    int m_width = -1;
    bool m_placing = false;
    int m_shift = 0; // how far what is on screen moved down in the content since it was placed
    QList<int> m_heights; // (rows) measured or estimated at m_width
    QList<bool> m_measured;
    QList<int> m_tops; // (rows + 1) where each row starts; the last is where the rows end
    QHash<int, QWidget*> m_shown;
};
