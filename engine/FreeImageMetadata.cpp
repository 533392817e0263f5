#include "FreeImagePicture.h"

#include <FreeImagePlus.h>

// FreeImage keeps the metadata it reads (EXIF with its thumbnail, IPTC, XMP,
// comments) and writes it into every JPEG it saves from the picture. The
// engine carries metadata over itself, so the file-size run drops it: a
// carried EXIF block of several kilobytes would make small targets
// unreachable.
void FreeImagePicture::clearMetadata() {
    if (isValid())
        image_->clearMetadata();
}
