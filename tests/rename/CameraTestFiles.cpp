#include "CameraTestFiles.h"

#include <ctime>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "TestSupport.h"

void WriteCameraFile(const std::string& path, const std::string& content) {
    WriteTextFile(path, content);
    std::tm t{};
    t.tm_year = 2019 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 28;
    t.tm_hour = 4;
    t.tm_min = 27;
    t.tm_sec = 23;
    t.tm_isdst = -1;
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&t), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}
