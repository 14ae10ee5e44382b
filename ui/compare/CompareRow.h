#pragma once

#include <QList>
#include <QWidget>

#include <array>

// One row of the compare view: its cells side by side in equal shares of the width, 12 points
// apart, aligned at the top, each as high as its content. The view asks the rows in view for their
// heights whenever one of them changes, and at more than one width: a row remembers its heights
// for the last few widths until one of its cells changes, so a streamed snapshot lays out one row
// only.
class CompareRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;

    explicit CompareRow(QWidget* parent = nullptr);

    // The widths of `count` cells side by side in this width.
    static QList<int> cellWidths(int width, qsizetype count);

    // The row takes the cell as its child; a cell that is deleted leaves the row.
    void addCell(QWidget* cell);
    // The cells changed while the row was hidden, when it hears nothing of them.
    void cellsChanged();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellHeight(const QWidget* cell, int width) const;
    void placeCells();

    QList<QWidget*> m_cells;
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Height, 4> m_heights;
    mutable std::size_t m_nextHeight = 0;
};
