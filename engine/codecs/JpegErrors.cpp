/*
 * Turns libjpeg's fatal errors into a false return: CallWithJpegErrors sets the jump point and
 * runs the body, and OnJpegError, or FailJpegCall from a callback, stores the text and jumps back
 * there.
 */
#include "engine/codecs/JpegErrors.h"

#include <jerror.h>

namespace pixtrimmo {

namespace {

extern "C" void OnJpegError(j_common_ptr cinfo) {
    // The cast works because pub is the first member of JpegErrorManager, so libjpeg's pointer to
    // it is also the address of the whole manager.
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Warnings come with level -1, traces with 0 or more; endOfData keeps a repeated end-of-data
    // warning from being formatted again.
    if (level >= 0 || err->pub.msg_code != JWRN_JPEG_EOF || err->endOfData)
        return;
    err->endOfData = true;
    (*cinfo->err->format_message)(cinfo, err->warning);
}

} // namespace

void InstallJpegErrorManager(jpeg_common_struct* cinfo, JpegErrorManager& err) {
    cinfo->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    err.pub.emit_message = OnJpegMessage;
    err.message[0] = '\0';
    err.endOfData = false;
    err.warning[0] = '\0';
}

void FailJpegCall(j_common_ptr cinfo, const char* message) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", message);
    std::longjmp(err->jump, 1);
}

J_COLOR_SPACE OutputColourSpace(J_COLOR_SPACE streamSpace, J_COLOR_SPACE colour) {
    switch (streamSpace) {
    case JCS_GRAYSCALE:
        return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK:
        return JCS_CMYK;
    default:
        return colour;
    }
}

bool CallWithJpegErrors(JpegErrorManager& err, void (*body)(void*), void* context) {
    if (setjmp(err.jump))
        return false;
    body(context);
    return true;
}

} // namespace pixtrimmo
