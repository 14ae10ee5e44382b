/*
 * Paints small icons in code, in the colour the caller passes. Each public function gives a
 * drawing lambda to drawn(), which runs it once for every pixmap size before it returns. The
 * lambdas work in one 16 by 16 coordinate space whatever the real size, and each run starts with a
 * fresh painter, so no pen, brush or mode carries over. The colour is fixed in the pixmaps, so
 * another colour needs another icon.
 */
#include "Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// Draws on a 16 × 16 canvas, scaled to each size an icon is asked for.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    // QIcon scales a pixmap down to a smaller request but not up, so 64 is the largest picture
    // these icons give at normal pixel density.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap holds undefined pixels, so it must be filled before anything is drawn.
        // Transparency also leaves the area around the shape open.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dividing by 16.0 keeps the fraction: size 24 scales by 1.5, where whole numbers would
        // give 1. Pen widths scale too, so a 1.6 stroke becomes 2.4 pixels there.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        // Painting must have ended before the pixmap is passed on.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Round caps reach half the pen width past each end point, which matters for strokes near the
// canvas edge.
QPen roundPen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A four-pointed sparkle centred on c with arms of length r.
QPainterPath sparkle(QPointF c, qreal r) {
    // The control points lie at 0.28 of the arm length from the centre on each axis. At 0.5 the
    // sides would be straight, so a smaller factor means deeper curves and thinner arms.
    const qreal w = r * 0.28;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    return path;
}

} // namespace

namespace Symbols {

QIcon xmarkCircle(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        // The cross is cut out of the disc, so it shows whatever lies behind the button.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode erases wherever the pen goes, so its colour has no effect, but there must be
        // a pen.
        painter.setPen(roundPen(Qt::black, 1.6));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    });
}

QIcon wandAndStars(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.8));
        painter.drawLine(QPointF(2.5, 13.5), QPointF(10, 6));
        // The pen is switched off first, or every sparkle would gain a 1.8 wide outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Centre plus arm has to stay on the canvas: 11.5 + 3.5 reaches 15 of 16.
        painter.drawPath(sparkle({11.5, 4.5}, 3.5));
        painter.drawPath(sparkle({5, 4}, 2));
        painter.drawPath(sparkle({13, 11}, 2));
    });
}

QIcon clock(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        // The ring's edge is at 14.5 and half the pen adds 0.65, so it ends at 15.15, inside the
        // canvas.
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.drawLine(QPointF(8, 8), QPointF(8, 4));
        // The shorter hand points a little below the horizontal, so the clock reads about four.
        painter.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    });
}

QIcon moon(const QColor& color) {
    return drawn([color](QPainter& painter) {
        QPainterPath disc;
        disc.addEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath bite;
        bite.addEllipse(QRectF(5.5, -1, 12, 12));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Taking a circle centred at (11.5, 5) from the disc centred at (8, 8) leaves a crescent
        // open to the upper right, about 5 units thick at the lower left.
        painter.drawPath(disc.subtracted(bite));
    });
}

QIcon lockShield(const QColor& color) {
    return drawn([color](QPainter& painter) {
        QPainterPath shield;
        // The outline runs down the right side and back up the left. The left points mirror the
        // right ones about x = 8, as 14.5 and 1.5 do, so edits must be made in pairs.
        shield.moveTo(8, 0.8);
        shield.cubicTo(10.5, 2.2, 12.5, 2.6, 14.5, 2.6);
        shield.cubicTo(14.5, 9, 12, 13, 8, 15.2);
        shield.cubicTo(4, 13, 1.5, 9, 1.5, 2.6);
        shield.cubicTo(3.5, 2.6, 5.5, 2.2, 8, 0.8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shield);
        // From here on everything erases, cutting the padlock out of the shield, so the shield has
        // to be drawn first.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(5.2, 7.2, 5.6, 4.4), 0.8, 0.8);
        painter.setPen(roundPen(Qt::black, 1.1));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse. It ends at y = 4.6 + 2.5 = 7.1, where the two short lines carry the shackle
        // down into the body, which begins at 7.2.
        painter.drawArc(QRectF(6.1, 4.6, 3.8, 5), 0, 180 * 16);
        painter.drawLine(QPointF(6.1, 7.1), QPointF(6.1, 7.6));
        painter.drawLine(QPointF(9.9, 7.1), QPointF(9.9, 7.6));
    });
}

QIcon characterBubble(const QColor& color) {
    return drawn([color](QPainter& painter) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 1.5, 13, 10), 3, 3);
        QPainterPath tail;
        tail.moveTo(4, 11);
        tail.lineTo(3.5, 14.5);
        tail.lineTo(7.5, 11);
        painter.setPen(roundPen(color, 1.2));
        painter.setBrush(Qt::NoBrush);
        // The tail starts at y = 11, half a unit inside the bubble's lower edge, so uniting the
        // two leaves one outline with no line between them.
        painter.drawPath(bubble.united(tail));
        painter.setFont(QFont(painter.font().family(), 6, QFont::Bold));
        // Text is drawn with the pen, so the empty brush does not matter. The rectangle is the
        // bubble's without its tail, which keeps the letter centred in the body.
        painter.drawText(QRectF(1.5, 1.5, 13, 10), Qt::AlignCenter, QStringLiteral("A"));
    });
}

QIcon sparkles(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The three sparkles overlap the canvas edge nowhere; the farthest arm reaches 12.5 + 2.8
        // = 15.3.
        painter.drawPath(sparkle({6.5, 9}, 5.5));
        painter.drawPath(sparkle({12.5, 3.5}, 2.8));
        painter.drawPath(sparkle({13, 12.5}, 2));
    });
}

} // namespace Symbols
