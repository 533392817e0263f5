// Runs the JPEG and BMP checks on the input as a file. The walk must end,
// read nothing past the end of the file and never throw for a file that opens.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "engine/codecs/FileChecks.h"

namespace pixtrimmo {

namespace {

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

} // namespace pixtrimmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixtrimmo;
    static const std::string stem = "/tmp/pixtrimmo-checks-fuzz-" + std::to_string(::getpid());
    for (const char* extension : {".jpg", ".bmp"}) {
        const std::string path = stem + extension;
        WriteInput(path, data, size);
        ValidationInfoStruct info;
        CheckFileTypes(path, info);
        if (info.IsValid > 1)
            __builtin_trap();
        ::unlink(path.c_str());
    }
    return 0;
}
