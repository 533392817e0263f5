#include "engine/codecs/QtPictureReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "engine/codecs/LibraryMessages.h"
#include "files/PathRules.h"

bool OpenForReading(QFile& file, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

DecodeResult DecodeWithQt(const std::string& path, const PixelSink& sink) {
    QFile file;
    if (!OpenForReading(file, path))
        return DecodeResult::NotRecognised;
    QImageReader reader(&file);
    // The extension is the hint a named file would give.
    const std::string extension = LowerExtension(path);
    if (extension.size() > 1)
        reader.setFormat(QByteArray::fromStdString(extension.substr(1)));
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
    if (image.isNull()) {
        ReportLibraryMessage(LibraryMessageLevel::Error, "Qt", "not enough memory for the picture");
        return DecodeResult::Failed;
    }
    rows.width = image.width();
    rows.height = image.height();
    rows.data = image.constBits();
    rows.stride = std::size_t(image.bytesPerLine());
    return sink(rows) ? DecodeResult::Decoded : DecodeResult::Failed;
}
