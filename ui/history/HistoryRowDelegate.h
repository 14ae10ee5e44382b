#pragma once

#include <QStyledItemDelegate>

#include <optional>

// Draws a history row: the date and the language pair on the first line, with the delete button
// after them while the pointer is over the row, and the source file's name, if any, below.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setHoveredId(const std::optional<QString>& id) { m_hoveredId = id; }
    // Rows that cannot be opened now are drawn faded.
    void setDimmed(bool dimmed) { m_dimmed = dimmed; }
    // Where a row's delete button is, for a row of this rectangle.
    QRect deleteButtonRect(const QRect& row, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::optional<QString> m_hoveredId;
    bool m_dimmed = false;
};
