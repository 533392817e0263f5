/*
 * Writes the content first and sets the fixed date second, since writing would renew the
 * modification time.
 */
#include "tests/rename/CameraTestFiles.h"

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

void WriteCameraFile(const std::string& path, const std::string& content) {
    WriteTextFile(path, content);
    SetModified(path, LocalTime(2019, 1, 28, 4, 27, 23));
}

} // namespace pixtrimmo
