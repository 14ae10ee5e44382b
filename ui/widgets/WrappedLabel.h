#pragma once

#include <QLabel>

#include <array>

// A word-wrapped plain-text label that remembers its height for the last few widths it was asked
// about. Layouts above a long grid of them ask every label again at each change anywhere, and at
// more than one width; with the heights remembered only a changed label lays its text out again.
// A label given a maximum width answers for the width it will really get, not a wider offer.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    // Change the text and the indent through these, so the remembered heights are dropped.
    void setText(const QString& text);
    void setIndent(int indent);

    int heightForWidth(int width) const override;
    // One line, without laying the text out: the width is the layout's to give and the height
    // follows from heightForWidth. (A wrapped label's own hints lay its text out twice, once at
    // no width at all, a line per word.)
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void forgetHeights();

    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Height, 4> m_heights;
    mutable std::size_t m_nextHeight = 0;
};
