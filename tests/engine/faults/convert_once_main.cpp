// Converts each named file with the full conversion, as one drop would, and prints one line
// per file: "converted" or the reason. With --group first, the files go onto the disk together.
// Lets tests race real processes into one output and trace the calls of a conversion.
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "write_beside.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--group") == 0) {
        kestrin::HeldFolders folders;
        std::vector<kestrin::PreparedOutput> group;
        for (int i = 2; i < argc; ++i)
            group.push_back(kestrin::prepareDroppedPmp(argv[i], nullptr, folders));
        for (const kestrin::ConversionResult& result : kestrin::putInPlace(group))
            std::printf("%s\n", kestrin::describe(result).c_str());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", kestrin::describe(kestrin::ConvertDroppedPmp(argv[i])).c_str());
    }
    return 0;
}
