#pragma once

#include <QLabel>

// Plain text that wraps within its maximum width and asks its layout for the height of the lines
// it really needs there (a wrapped QLabel asks for the height at the whole width it is offered,
// and loses its last lines when its maximum width is narrower). Centred.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString& text, int maxWidth, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
};
