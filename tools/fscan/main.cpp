// fscan: the command-line host of the provider (its options come with the walker).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("usage: fscan [--version]\n");
        return 0;
    }
    std::printf("fscan %s\n", FSCAN_VERSION);
    return 0;
}
