#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include "engine/ConversionRun.h"
#include "engine/run/RunTypes.h"
#include "engine/workers/WorkerMain.h"

int main(int argc, char** argv) {
    using namespace pixtrimmo;
    if (IsWorkerCommandLine(argc, argv))
        return RunWorker(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program's own files go to a private folder, never beside the test binary.
    std::string home =
        std::filesystem::temp_directory_path() / ("pixtrimmo-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("PIXTRIMMO_HOME", home.c_str(), 0);
    // PIXTRIMMO_TEST_WORKERS runs the same tests with worker processes.
    if (const char* workers = std::getenv("PIXTRIMMO_TEST_WORKERS"))
        ::setenv("PIXTRIMMO_WORKERS", workers, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return rc;
}
