// Writes the header bombs of the tests into a folder, for the bench.

#include <fstream>
#include <iostream>

#include "tests/support/HeaderBombs.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: header-bombs FOLDER\n";
        return 2;
    }
    for (const pixtrimmo::HeaderBomb& bomb : pixtrimmo::HeaderBombs()) {
        std::ofstream out(std::string(argv[1]) + "/" + bomb.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bomb.bytes.data()),
                  static_cast<std::streamsize>(bomb.bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
