/*
 * Decodes a picture with Qt, brings it to 8-bit grey, RGB or RGBA and lends the rows to the
 * caller's sink.
 */
#include "QtPictureReader.h"

#include <QImage>
#include <QImageReader>

#include "LibraryMessages.h"

DecodeResult DecodeWithQt(const std::string& path, const PixelSink& sink) {
    QImageReader reader(QString::fromStdString(path));
    // An unrecognised file is no error here, so nothing is reported.
    if (!reader.canRead())
        return DecodeResult::NotRecognised;
    QImage image = reader.read();
    if (image.isNull()) {
        ReportLibraryMessage(LibraryMessageLevel::Error, "Qt", reader.errorString().toStdString());
        return DecodeResult::Failed;
    }
    PixelRows rows;
    if (image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_RGBA8888);
        rows.channels = 4;
    } else if (image.isGrayscale()) {
        image.convertTo(QImage::Format_Grayscale8);
        rows.channels = 1;
    } else {
        image.convertTo(QImage::Format_RGB888);
        rows.channels = 3;
    }
    // A conversion that cannot get memory leaves a null image.
    if (image.isNull()) {
        ReportLibraryMessage(LibraryMessageLevel::Error, "Qt", "not enough memory for the picture");
        return DecodeResult::Failed;
    }
    rows.width = image.width();
    rows.height = image.height();
    // The pixels belong to the local image, so the sink must not keep this pointer.
    rows.data = image.constBits();
    // Rows may be padded: 5 RGB pixels take 15 bytes but a stride of 16.
    rows.stride = std::size_t(image.bytesPerLine());
    return sink(rows) ? DecodeResult::Decoded : DecodeResult::Failed;
}
