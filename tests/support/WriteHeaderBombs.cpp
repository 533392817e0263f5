// Writes the header bombs of the tests into a folder, for the bench; with
// --pixels SIDE the pixel bombs of that side instead.

#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/HeaderBombs.h"

int main(int argc, char* argv[]) {
    const bool pixels = argc == 4 && std::string(argv[1]) == "--pixels";
    if (argc != 2 && !pixels) {
        std::cerr << "usage: header-bombs [--pixels SIDE] FOLDER\n";
        return 2;
    }
    const std::string folder = argv[argc - 1];
    for (const pixtrimmo::HeaderBomb& bomb :
         pixels ? pixtrimmo::PixelBombs(std::stoi(argv[2])) : pixtrimmo::HeaderBombs()) {
        std::ofstream out(folder + "/" + bomb.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bomb.bytes.data()),
                  static_cast<std::streamsize>(bomb.bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
