// The qavo executable: the server, the administration CLI and (when built)
// the desktop front end, chosen by the command line.
#include <cstdio>
#include <cstring>

#include "common/version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", qavo::kProductName, qavo::kVersionText);
            return 0;
        }
    }
    std::fprintf(stderr, "usage: qavo [--home DIR] [--version]\n");
    return 2;
}
