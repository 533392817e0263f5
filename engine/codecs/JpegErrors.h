#pragma once

#include <csetjmp>
#include <cstdio>
#include <type_traits>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace pixtrimmo {

// The libjpeg error mechanism of the engine's JPEG reader and encoder: every
// call into libjpeg runs inside GuardedJpegCall, the one frame that holds the
// jump point. The calls keep no C++ object with a destructor in their frames;
// a failure comes back as false with the library's message.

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

/// Ends the libjpeg call in progress as a failure with `message`, from a
/// hook libjpeg calls (the progress monitor).
[[noreturn]] void FailJpegCall(j_common_ptr cinfo, const char* message);

/// Runs `body(context)` with the manager's jump point set: false when libjpeg
/// failed inside it, its message then in `err.message`.
bool CallWithJpegErrors(JpegErrorManager& err, void (*body)(void*), void* context);

template <class Body> bool GuardedJpegCall(JpegErrorManager& err, Body&& body) {
    return CallWithJpegErrors(
        err, [](void* b) { (*static_cast<std::remove_reference_t<Body>*>(b))(); }, &body);
}

} // namespace pixtrimmo
