/*
 * Paints one history row and reports its height, both from the same inset, padding and font
 * measures, so a change to the layout in one must be matched in the other. The delete button's
 * rectangle is computed, not stored: painting and the sidebar's mouse handling call the same
 * function, which keeps the drawn button and the clickable area together. Setting the hovered
 * entry or the dimming repaints nothing by itself; the sidebar updates the viewport afterwards.
 */
#include "HistoryRowDelegate.h"

#include "Captions.h"
#include "HistoryListModel.h"
#include "Symbols.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kInset = 10;       // left and right, as a sidebar list indents its rows
constexpr int kPadding = 5;      // above and below
constexpr int kLineSpacing = 4;
constexpr int kButtonSize = 16;

QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
QColor tertiary(const QPalette& palette) {
    QColor color = secondary(palette);
    color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

// At least the button's height, so a row does not grow when the button appears in it.
int firstLineHeight(const QFont& font) {
    return std::max(QFontMetrics(captionFont(font, CaptionSize::Caption)).height(), kButtonSize);
}

} // namespace

QRect HistoryRowDelegate::deleteButtonRect(const QRect& row, const QFont& font) const {
    const int line = firstLineHeight(font);
    // QRect::right() is the last pixel inside, hence the + 1: in a row from 0 to 199 the button
    // covers 174 to 189 and leaves the inset of 10 free.
    return QRect(row.right() - kInset - kButtonSize + 1, row.top() + kPadding + (line - kButtonSize) / 2, kButtonSize,
                 kButtonSize);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    if (m_dimmed)
        painter->setOpacity(0.4);
    const QRect row = option.rect;
    // Compared by id, not by row number, so the button stays with its entry when rows are added or
    // removed above it.
    const bool hovered = m_hoveredId && *m_hoveredId == index.data(HistoryListModel::IdRole).toString();
    const int line = firstLineHeight(option.font);
    QRect first(row.left() + kInset, row.top() + kPadding, row.width() - 2 * kInset, line);

    if (hovered) {
        const QRect button = deleteButtonRect(row, option.font);
        Symbols::xmarkCircle(secondary(option.palette)).paint(painter, button);
        first.setRight(button.left() - 6);
    }
    painter->setFont(captionFont(option.font, CaptionSize::Caption));
    painter->setPen(secondary(option.palette));
    const QString pair = index.data(HistoryListModel::PairRole).toString();
    const int pairWidth = painter->fontMetrics().horizontalAdvance(pair);
    painter->drawText(first, Qt::AlignRight | Qt::AlignVCenter, pair);
    // The pair is drawn in full and the date gives way: of 180 pixels, a pair 60 wide leaves the
    // date 112.
    const QRect date = first.adjusted(0, 0, -(pairWidth + 8), 0);
    painter->drawText(date, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(HistoryListModel::DateRole).toString(),
                                                        Qt::ElideRight, date.width()));

    // An invalid variant means there is no second line; sizeHint makes the same test, so the
    // height always matches.
    const QVariant filename = index.data(HistoryListModel::FilenameRole);
    if (filename.isValid()) {
        painter->setFont(captionFont(option.font, CaptionSize::Caption2));
        painter->setPen(tertiary(option.palette));
        // Measured from the row again, because the first line may have been shortened for the
        // button.
        const QRect second(row.left() + kInset, first.bottom() + 1 + kLineSpacing, row.width() - 2 * kInset,
                           painter->fontMetrics().height());
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(filename.toString(), Qt::ElideRight, second.width()));
    }
    painter->restore();
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int height = kPadding + firstLineHeight(option.font) + kPadding;
    if (index.data(HistoryListModel::FilenameRole).isValid())
        height += kLineSpacing + QFontMetrics(captionFont(option.font, CaptionSize::Caption2)).height();
    return QSize(2 * kInset + 100, height);
}
