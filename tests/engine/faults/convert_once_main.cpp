// Converts each named file with the full conversion, as one drop would, and prints one line
// per file: "converted" or the reason. Lets tests race real processes into one output.
#include <cstdio>

#include "convert.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", kestrin::describe(kestrin::ConvertDroppedPmp(argv[i])).c_str());
    }
    return 0;
}
