// kdlwrite: JSON-like text to a tagged-value data file.
//
//   kdlwrite [--keys] <document.json> <file.dat>
//
// Objects become maps, arrays lists; texts (code page 932) pass through byte
// for byte; integers are unsigned unless negative. With --keys, texts of 1 to
// 255 bytes are stored once in a key table. klib/kdl_text.h has the details.
#include "klib/kdl_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "kdlwrite: %s\n"
                 "usage: kdlwrite [--keys] <document.json> <file.dat>\n"
                 "  --keys   store texts of 1 to 255 bytes once, in a key table\n",
                 why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool keys = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keys")
            keys = true;
        else if (a.size() > 1 && a[0] == '-')
            return usage(("unknown option " + a).c_str());
        else
            positional.push_back(a);
    }
    if (positional.size() != 2) return usage("give one document and one output file");
    std::ifstream in(positional[0], std::ios::binary);
    if (!in) return usage(("cannot read " + positional[0]).c_str());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<uint8_t> bytes;
    std::string error;
    if (!kdl::text_to_document(text, bytes, error, keys)) {
        std::fprintf(stderr, "kdlwrite: %s: %s\n", positional[0].c_str(), error.c_str());
        return 2;
    }
    std::ofstream out(positional[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kdlwrite: cannot write %s\n", positional[1].c_str());
        return 2;
    }
    return 0;
}
