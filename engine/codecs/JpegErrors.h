#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace pixtrimmo {

// The libjpeg error mechanism of the engine's JPEG adapters. Every function
// that calls into libjpeg sets its jump point first and keeps no C++ object
// with a destructor in its frame; a failure comes back as false with the
// library's message.

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    /// The stream ended before its picture did; `warning` says so.
    bool endOfData;
    char warning[JMSG_LENGTH_MAX];
};

/// The output colour space for a stream: grey stays grey, CMYK and YCCK come
/// as CMYK, everything else as `colour`.
J_COLOR_SPACE OutputColourSpace(J_COLOR_SPACE streamSpace, J_COLOR_SPACE colour);

/// Installs the manager: errors jump back, warnings are not printed (the
/// decoder fills what is missing, as libjpeg does by default); the end of
/// the data before the end of the picture is noted.
void InstallJpegErrorManager(jpeg_common_struct* cinfo, JpegErrorManager& err);

} // namespace pixtrimmo
