#include <cstdio>

int main() {
    std::fprintf(stderr, "pixtrimmo-batch: not built yet\n");
    return 2;
}
