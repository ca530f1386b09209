// Writes a sprite file (SPA or SPX) from a text description
// (tools/sprite_text.h):
//   sprwrite <description> <sprite file>
#include "sprite_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Reads the whole description, has sprite_text::build turn it into bytes and writes them out. The
// output is opened only after the build succeeds, so a bad description leaves an existing sprite
// file as it was. Wrong usage exits with 2, a failed step with 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sprwrite <description> <sprite file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sprwrite: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const std::vector<uint8_t> bytes = sprite_text::build(text, &error);
    // A successful build holds at least the 12-byte header, so empty can only mean failure.
    if (bytes.empty()) {
        std::fprintf(stderr, "sprwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "sprwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
