/*
 * Draws each model as two lines of text with an optional check, and asks for just enough height to
 * show a limited number of them. The delegate paints from the roles of OllamaModelList and gives a
 * row height that depends on the fonts alone. The view multiplies that height by its row count for
 * its own size hint, and asks the layout to read it again whenever the model's rows change.
 */
#include "OllamaModelsView.h"

#include "Captions.h"
#include "OllamaModelList.h"
#include "Symbols.h"
#include "SystemColors.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kPadding = 5;
constexpr int kLineGap = 2;
// Taken from the right end of both text lines, and only in the chosen row.
constexpr int kCheckSize = 16;

} // namespace

// Leaves the background to the style and paints the contents itself, as the style's item has no
// second line in a smaller font.
class OllamaModelsView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(QObject* parent)
        : QStyledItemDelegate(parent)
        , m_check(Symbols::checkmarkCircle(SystemColors::green())) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics name(option.font);
        const QFontMetrics details(captionFont(option.font, CaptionSize::Caption));
        // The index is not used: the view passes an empty one to learn the row height, and uniform
        // item sizes need the same answer for every row. With fonts 16 and 13 high, a row is 2 * 5
        // + 16 + 2 + 13 = 41.
        return {name.averageCharWidth() * 20, 2 * kPadding + name.height() + kLineGap + details.height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With text and icon removed, the style draws only the background, such as the selection;
        // otherwise the name would appear twice.
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        QRect text = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        if (index.data(OllamaModelList::ChosenRole).toBool()) {
            // A QRect's right edge is its last pixel, hence the + 1: with text ending at 199, the
            // check covers 184 to 199 and the text then ends at 179.
            const QRect check(text.right() - kCheckSize + 1, text.center().y() - kCheckSize / 2, kCheckSize,
                              kCheckSize);
            m_check.paint(painter, check);
            text.setRight(check.left() - kPadding);
        }
        // The painter is shared with the other rows, so the font and pen set here are put back at
        // the end.
        painter->save();
        const QFont nameFont = option.font;
        const QFont detailsFont = captionFont(option.font, CaptionSize::Caption);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics detailsMetrics(detailsFont);
        const QPalette& palette = option.palette;
        painter->setFont(nameFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->setFont(detailsFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(text.left(), text.top() + nameMetrics.height() + kLineGap, text.width(),
                                detailsMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailsMetrics.elidedText(index.data(OllamaModelList::DetailsRole).toString(),
                                                    Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    QIcon m_check;
};

OllamaModelsView::OllamaModelsView(int shownRows, QWidget* parent)
    : QListView(parent)
    , m_shownRows(shownRows) {
    setItemDelegate(new Delegate(this));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed in height, so the layout gives the view exactly what sizeHint() asks for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OllamaModelsView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    // The height follows the number of rows, up to the rows shown.
    connect(model, &QAbstractItemModel::modelReset, this, &QWidget::updateGeometry);
    connect(model, &QAbstractItemModel::rowsInserted, this, &QWidget::updateGeometry);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QWidget::updateGeometry);
    connect(model, &QAbstractItemModel::layoutChanged, this, &QWidget::updateGeometry);
    updateGeometry();
}

QSize OllamaModelsView::sizeHint() const {
    // With 5 shown rows, an empty list asks for 1 row, 3 models for 3 and 12 for 5. m_shownRows
    // must be at least 1 for the clamp to hold.
    const int rows = std::clamp(model() ? model()->rowCount() : 0, 1, m_shownRows);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int rowHeight = itemDelegate()->sizeHint(option, {}).height();
    // The frame takes its width at the top and at the bottom, outside the rows.
    return {QListView::sizeHint().width(), rows * rowHeight + 2 * frameWidth()};
}
