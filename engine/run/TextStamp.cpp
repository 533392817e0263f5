/*
 * Paints a haloed line of text onto a bitmap and, for JPEG pictures, takes the bitmap out, stamps
 * it, puts it back and encodes the result to a path. The stamping works in place, so the caller's
 * bitmap or picture is changed.
 */
#include "engine/run/TextStamp.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include "engine/codecs/JpegPicture.h"

namespace pixtrimmo {

namespace {

/// The halo: the text four times one pixel off diagonally in a light grey,
/// then the text in black on top. (x, y) is the text's top-left corner.
void DrawWithHalo(QPainter& painter, const QString& text, int x, int y, const QColor& halo,
                  const int (&offsets)[4][2]) {
    // QPainter places text by its baseline, so the ascent is added to turn the top edge y into
    // one.
    const int ascent = painter.fontMetrics().ascent();
    painter.setPen(halo);
    for (const auto& offset : offsets)
        painter.drawText(x + offset[0], y + offset[1] + ascent, text);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(x, y + ascent, text);
}

} // namespace

void DrawTextStamp(QImage& bitmap, const std::string& text, std::uint8_t position) {
    if ((position & (StampTopLeft | StampBottomLeft)) == 0 || bitmap.isNull())
        return;
    // QPainter cannot paint on indexed images, and one-bit images have no greys for the halo. The
    // caller's bitmap keeps the new format.
    if (bitmap.format() == QImage::Format_Indexed8 || bitmap.format() == QImage::Format_Mono ||
        bitmap.format() == QImage::Format_MonoLSB)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
    const QString line = QString::fromStdString(text);
    QPainter painter(&bitmap);
    painter.setBackgroundMode(Qt::TransparentMode);
    if (position & StampTopLeft) {
        static constexpr int offsets[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        DrawWithHalo(painter, line, 10, 10, QColor(0xDD, 0xDD, 0xDD), offsets);
    }
    if (position & StampBottomLeft) {
        const int textHeight = painter.fontMetrics().size(Qt::TextSingleLine, "Xy").height();
        // With a height of 600 and a line height of 15, y is 570, which leaves one free line below
        // the text.
        const int y = bitmap.height() - 2 * textHeight;
        static constexpr int offsets[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        DrawWithHalo(painter, line, 10, y, QColor(0xEE, 0xEE, 0xEE), offsets);
    }
}

void StampJpegFile(JpegPicture& picture, const std::string& text, const std::string& path,
                   std::uint8_t position) {
    // Without text nothing is encoded, so no file appears at the path.
    if (text.empty())
        return;
    {
        QImage bitmap = picture.toBitmap();
        DrawTextStamp(bitmap, text, position);
        picture.assign(bitmap);
    }
    picture.saveToFile(path);
}

} // namespace pixtrimmo
