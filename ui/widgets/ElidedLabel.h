#pragma once

#include <QLabel>

// A one-line label that cuts its text with an ellipsis to the width it is given, instead of
// asking for the width of the whole text. Cut short, it shows the whole text as its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    // Where the ellipsis goes: at the end by default; in the middle a message keeps its last
    // words ("Permission denied") in view.
    void setElideMode(Qt::TextElideMode mode);

    // The whole text's width, for a layout that gives it when it can: the size policy says whether
    // the label asks for it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A new font or style sheet (padding) changes what fits.
    void changeEvent(QEvent* event) override;

private:
    void elide();
    // What the label adds around its text: margins, indent, a style sheet's padding.
    int frameWidth() const;

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
