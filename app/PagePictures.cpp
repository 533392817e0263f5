/*
 * Paints the pictures of the pages with QPainter calls, so they need no image files and can be
 * redrawn at any size. The logo and the donation picture take their measures from the height of
 * the given area, while the background lines have fixed distances. The drawing functions change
 * the pen, brush or font of the caller's painter and don't restore them. HelpGlyph() stands apart:
 * it paints on pixmaps of its own and returns them as one icon.
 */
#include "app/PagePictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace pixtrimmo {

namespace {
const QColor kSky(0xE8, 0xF0, 0xF8);
const QColor kMist(0xFA, 0xFC, 0xFE);
const QColor kAccent(0x2E, 0x6D, 0xA4);
const QColor kWarm(0xE0, 0x7A, 0x2E);

// A photo frame with a small mountain and sun, in the given rectangle.
void DrawPhoto(QPainter& p, const QRectF& r, const QColor& frame) {
    // The outline grows with the picture but never gets thinner than 1: a width of 36 gives 2, a
    // width of 9 still gives 1.
    p.setPen(QPen(frame, std::max(1.0, r.width() / 18)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.width() / 14, r.width() / 14);
    const QRectF inner = r.adjusted(r.width() / 8, r.height() / 8, -r.width() / 8, -r.height() / 8);
    // Two peaks at 35% and 75% of the width with a valley between. As y grows downwards, the left
    // peak (0.4) is the higher one.
    QPainterPath hills;
    hills.moveTo(inner.bottomLeft());
    hills.lineTo(inner.left() + inner.width() * 0.35, inner.top() + inner.height() * 0.4);
    hills.lineTo(inner.left() + inner.width() * 0.55, inner.top() + inner.height() * 0.7);
    hills.lineTo(inner.left() + inner.width() * 0.75, inner.top() + inner.height() * 0.5);
    hills.lineTo(inner.bottomRight());
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawPath(hills);
    p.setBrush(kWarm);
    const qreal sun = inner.width() / 5;
    // The left edge lies 1.2 diameters from the right side, which leaves a gap of 0.2 diameters
    // beside the sun.
    p.drawEllipse(QRectF(inner.right() - sun * 1.2, inner.top(), sun, sun));
}
} // namespace

void DrawPageBackground(QPainter& p, const QRect& area) {
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0.0, kMist);
    g.setColorAt(1.0, kSky);
    p.fillRect(area, g);
    // Faint diagonal lines in the lower right corner.
    p.setPen(QPen(QColor(255, 255, 255, 150), 6));
    for (int i = 0; i < 6; ++i) {
        // Both ends lie d away from the corner, so the lines run at 45 degrees; d goes from 90 to
        // 230 in steps of 28.
        const int d = 90 + i * 28;
        p.drawLine(area.right() - d, area.bottom(), area.right(), area.bottom() - d);
    }
}

void DrawLogo(QPainter& p, const QRect& area) {
    p.fillRect(area, Qt::white);
    const qreal h = area.height();
    // For a height of 100 the big frame spans x 15 to 110 and y 12 to 88, the small one x 85 to
    // 135 and y 46 to 86. The text starts at 155, 20 clear of the small frame.
    const QRectF big(area.left() + h * 0.15, area.top() + h * 0.12, h * 0.95, h * 0.76);
    // The big frame comes first and in a lighter tone, so that the small one covers its corner and
    // stands out.
    DrawPhoto(p, big, kAccent.lighter(160));
    const QRectF small(big.right() - h * 0.25, big.bottom() - h * 0.42, h * 0.5, h * 0.4);
    DrawPhoto(p, small, kAccent);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(static_cast<int>(h * 0.55));
    p.setFont(font);
    p.setPen(kAccent);
    const QRectF text(big.right() + h * 0.45, area.top(), area.right() - big.right() - h * 0.45, h);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Pixtrimmo"));
}

void DrawDonationPicture(QPainter& p, const QRect& area, const QString& word) {
    // The inset keeps the 1.5 wide outline inside the area.
    const QRectF r = QRectF(area).adjusted(2, 2, -2, -2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0xFF, 0xD8, 0x6B));
    g.setColorAt(1.0, QColor(0xF2, 0xA9, 0x1E));
    p.setPen(QPen(QColor(0xC7, 0x84, 0x10), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const qreal d = r.height() * 0.62;
    const QRectF coin(r.left() + r.height() * 0.2, r.center().y() - d / 2, d, d);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(coin);
    QPainterPath heart;
    const QPointF c = coin.center();
    const qreal s = d * 0.28;
    // Starts at the lower tip, curves up the left side to the notch and comes back down the right
    // side.
    heart.moveTo(c.x(), c.y() + s * 1.1);
    heart.cubicTo(c.x() - s * 1.8, c.y() - s * 0.2, c.x() - s * 0.8, c.y() - s * 1.6, c.x(),
                  c.y() - s * 0.5);
    heart.cubicTo(c.x() + s * 0.8, c.y() - s * 1.6, c.x() + s * 1.8, c.y() - s * 0.2, c.x(),
                  c.y() + s * 1.1);
    p.setBrush(QColor(0xD6, 0x33, 0x4A));
    p.drawPath(heart);

    const QRectF room(coin.right(), r.top(), r.right() - coin.right(), r.height());
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(static_cast<int>(r.height() * 0.26));
    // Shrinks the font by one pixel at a time until the word leaves 15% of the height free. At 6
    // pixels it stops, even if the word is still too wide.
    while (font.pixelSize() > 6 &&
           QFontMetricsF(font).horizontalAdvance(word) > room.width() - r.height() * 0.15)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(QColor(0x5A, 0x36, 0x00));
    p.drawText(room, Qt::AlignCenter, word);
}

QIcon HelpGlyph() {
    QIcon icon;
    for (const int scale : {1, 2, 3}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // With the painter scaled, the same 16 x 16 coordinates fill the pixmaps of 16, 32 and 48
        // pixels.
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont font;
        font.setBold(true);
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        // Painting must be finished before the pixmap is handed to the icon.
        p.end();
        // Gives all three pixmaps the same logical size of 16 x 16, so they differ only in pixel
        // density.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pixtrimmo
