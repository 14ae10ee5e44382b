#pragma once

#include <QHash>
#include <QLayout>
#include <QList>

#include <functional>

// A row of controls with a leading group at the left edge and a trailing group at the right edge,
// like a header with a stretch in the middle. Where the width cannot hold them all, the row wraps:
// each control keeps its size, the leading ones go on as further lines at the left and the
// trailing ones end up right-aligned under them, so nothing is squeezed over its neighbour.
class WrappingRowLayout : public QLayout {
public:
    explicit WrappingRowLayout(QWidget* parent = nullptr);
    ~WrappingRowLayout() override;

    void addLeading(QWidget* widget);
    void addTrailing(QWidget* widget);
    // Lines are laid out as if the control were this wide (when wider than its size hint), so a
    // title that grows, such as one showing its shortcut, grows into room the row already kept
    // instead of wrapping the row and moving what lies below it.
    void reserveWidth(QWidget* widget, std::function<int()> width);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Placed {
        QLayoutItem* item;
        QRect rect;
    };
    // Where each shown control goes in a row of this width; returns the height used.
    int arrange(const QRect& rect, QList<Placed>* placed) const;
    QList<QLayoutItem*> shown(bool trailing) const;
    int reservedWidth(const QLayoutItem* item) const;

    QList<QLayoutItem*> m_items;
    qsizetype m_leadingCount = 0;
    QHash<const QWidget*, std::function<int()>> m_reserved;
};
