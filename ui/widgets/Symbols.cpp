/*
 * Draws the application's icons in code, each in the colour its caller passes. Every function
 * hands drawn() a callback that paints on a canvas of 16 units, and drawn() runs it once for each
 * pixel size before it returns. An icon therefore holds finished pixmaps, and another colour needs
 * a new icon. Shapes are either stroked outlines or filled areas, some with a mark cut out so that
 * the background shows through.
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
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap holds undefined pixels until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        // Each size has a new painter, so a pen or composition mode set by the callback does not
        // carry over to the next.
        draw(painter);
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPen roundPen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A four-pointed sparkle centred on c with arms of length r.
QPainterPath sparkle(QPointF c, qreal r) {
    // How far the curves' control points lie from the centre: the smaller, the thinner the arms.
    // With r = 3.5 it is 0.98, so each side bends deep inwards between two tips.
    const qreal w = r * 0.28;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    return path;
}

// A 14-point disc, then a painter whose strokes clear what they cover.
void cutOutOfDisc(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // Stays on for the rest of the callback, so anything to be seen in colour must be drawn before
    // this call.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
}

} // namespace

namespace Symbols {

QIcon xmarkCircle(const QColor& color) {
    return drawn([color](QPainter& painter) {
        // The cross is cut out of the disc, so it shows whatever lies behind the button.
        cutOutOfDisc(painter, color);
        // In clear mode only the area covered by the stroke counts; black is as good as any other
        // colour.
        painter.setPen(roundPen(Qt::black, 1.6));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    });
}

QIcon wandAndStars(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.8));
        // The wand ends at (10, 6), just short of the centre of the large sparkle, which forms its
        // tip.
        painter.drawLine(QPointF(2.5, 13.5), QPointF(10, 6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(sparkle({11.5, 4.5}, 3.5));
        painter.drawPath(sparkle({5, 4}, 2));
        painter.drawPath(sparkle({13, 11}, 2));
    });
}

QIcon clock(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // Both hands start at the centre of the face, (8, 8).
        painter.drawLine(QPointF(8, 8), QPointF(8, 4));
        painter.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    });
}

QIcon checkmarkCircle(const QColor& color) {
    return drawn([color](QPainter& painter) {
        cutOutOfDisc(painter, color);
        painter.setPen(roundPen(Qt::black, 1.7));
        painter.setBrush(Qt::NoBrush);
        // One polyline rather than two lines, so the round join shapes the corner of the check.
        painter.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.4), QPointF(11.2, 5.6)}));
    });
}

QIcon exclamationTriangle(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.5));
        // Filled and stroked in one colour: the stroke's round joins soften the corners of the
        // triangle.
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({QPointF(8, 1.8), QPointF(14.8, 13.8), QPointF(1.2, 13.8)}));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(roundPen(Qt::black, 1.6));
        painter.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        // A point drawn with a round cap becomes a dot as wide as the pen, here 1.6.
        painter.drawPoint(QPointF(8, 11.8));
    });
}

QIcon minusCircle(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        // With half the pen outside it, the circle reaches from 0.85 to 15.15 and stays within the
        // canvas.
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
    });
}

QIcon cloudDownload(const QColor& color) {
    return drawn([color](QPainter& painter) {
        QPainterPath cloud;
        cloud.moveTo(4.5, 11.5);
        // Angles are in degrees, counterclockwise from three o'clock, so a negative sweep runs
        // clockwise. The three arcs go up the left side, over the top and down the right side, and
        // arcTo() joins them with straight lines. The path stays open at the bottom, where the
        // arrow comes out.
        cloud.arcTo(QRectF(0.8, 5.6, 6, 6), 270, -180);
        cloud.arcTo(QRectF(3.5, 1.8, 8.5, 8.5), 160, -150);
        cloud.arcTo(QRectF(9.8, 5.3, 5.2, 6.2), 90, -180);
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(cloud);
        painter.drawLine(QPointF(8, 6.5), QPointF(8, 14));
        painter.drawPolyline(QPolygonF({QPointF(5.8, 11.8), QPointF(8, 14), QPointF(10.2, 11.8)}));
    });
}

QIcon trash(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        painter.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6.5, 2), QPointF(9.5, 2), QPointF(10, 4)}));
        // A polygon closes itself, so the top edge of the bin is drawn just under the lid.
        painter.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(4.8, 14), QPointF(11.2, 14), QPointF(12, 4)}));
        painter.drawLine(QPointF(6.7, 6.5), QPointF(6.9, 11.5));
        painter.drawLine(QPointF(9.3, 6.5), QPointF(9.1, 11.5));
    });
}

QIcon lock(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, unlike arcTo(): this is the upper half of
        // the ellipse. It ends at half the height, 1.8 + 4 = 5.8, where the two straight legs go
        // on down into the body.
        painter.drawArc(QRectF(4.8, 1.8, 6.4, 8), 0, 180 * 16);
        painter.drawLine(QPointF(4.8, 5.8), QPointF(4.8, 7.5));
        painter.drawLine(QPointF(11.2, 5.8), QPointF(11.2, 7.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
    });
}

QIcon cpu(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
        painter.drawRect(QRectF(6, 6, 4, 4));
        // Three pins on each of the four sides, from the edge of the chip at 3.5 or 12.5 outwards.
        for (qreal at : {6.0, 8.0, 10.0}) {
            painter.drawLine(QPointF(at, 1), QPointF(at, 3.5));
            painter.drawLine(QPointF(at, 12.5), QPointF(at, 15));
            painter.drawLine(QPointF(1, at), QPointF(3.5, at));
            painter.drawLine(QPointF(12.5, at), QPointF(15, at));
        }
    });
}

QIcon book(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(roundPen(color, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.2, 1.2);
        painter.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 14.5));
        // The painter's scale applies to text too, so the letter grows with the icon.
        painter.setFont(QFont(painter.font().family(), 5, QFont::Bold));
        painter.drawText(QRectF(5.5, 2, 7.5, 9), Qt::AlignCenter, QStringLiteral("A"));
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
        // The second circle lies up and to the right of the first, which leaves a crescent open on
        // that side.
        painter.drawPath(disc.subtracted(bite));
    });
}

QIcon lockShield(const QColor& color) {
    return drawn([color](QPainter& painter) {
        QPainterPath shield;
        shield.moveTo(8, 0.8);
        shield.cubicTo(10.5, 2.2, 12.5, 2.6, 14.5, 2.6);
        shield.cubicTo(14.5, 9, 12, 13, 8, 15.2);
        shield.cubicTo(4, 13, 1.5, 9, 1.5, 2.6);
        shield.cubicTo(3.5, 2.6, 5.5, 2.2, 8, 0.8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shield);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        // The small lock is cleared out of the filled shield. Its shackle ends at 7.6, inside the
        // body that starts at 7.2, so the two holes join.
        painter.drawRoundedRect(QRectF(5.2, 7.2, 5.6, 4.4), 0.8, 0.8);
        painter.setPen(roundPen(Qt::black, 1.1));
        painter.setBrush(Qt::NoBrush);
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
        // United, so that no outline runs between bubble and tail; the tail starts at 11, above
        // the bubble's lower edge at 11.5, to overlap it.
        painter.drawPath(bubble.united(tail));
        painter.setFont(QFont(painter.font().family(), 6, QFont::Bold));
        painter.drawText(QRectF(1.5, 1.5, 13, 10), Qt::AlignCenter, QStringLiteral("A"));
    });
}

QIcon sparkles(const QColor& color) {
    return drawn([color](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The arms of the large sparkle reach from 1 to 12 across and from 3.5 to 14.5 down, which
        // leaves the right side to the two small ones.
        painter.drawPath(sparkle({6.5, 9}, 5.5));
        painter.drawPath(sparkle({12.5, 3.5}, 2.8));
        painter.drawPath(sparkle({13, 12.5}, 2));
    });
}

} // namespace Symbols
