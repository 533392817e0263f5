#include "MorePic.h"

#include <QImage>

// Placeholder until the unattended routines land.
int ConvertBMPtoJPEGtree(WindowHandle, const std::string&, std::string, int, std::uint32_t,
                         std::uint32_t, bool, ErrorLogLines&) {
    return 200301;
}

int SaveJPEGtreeDownSized(WindowHandle, const std::string&, std::string, int, int,
                          const std::string&, std::uint8_t, std::uint32_t, std::uint32_t, bool,
                          ErrorLogLines&) {
    return 200201;
}

bool SaveBitmapAsJpeg(QImage&, std::string, int, std::int32_t) { return false; }
bool ScaleBitmap(QImage&, int, int) { return false; }
