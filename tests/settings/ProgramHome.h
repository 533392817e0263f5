#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

namespace pixtrimmo {

/// Points the program folder at a fresh temporary folder for one test.
class ProgramHome {
public:
    ProgramHome() : previous_(std::getenv("PIXTRIMMO_HOME") ? std::getenv("PIXTRIMMO_HOME") : "") {
        ::setenv("PIXTRIMMO_HOME", dir_.path().c_str(), 1);
    }
    ~ProgramHome() { ::setenv("PIXTRIMMO_HOME", previous_.c_str(), 1); }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::string previous_;
};

} // namespace pixtrimmo
