// xfwrite: re-encodes a text X file as binary or compressed.
//   xfwrite (--bin | --bin64 | --tzip | --bzip) IN.x OUT.x
#include "xfwrite/xfile_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// Loads the input whole, converts it in memory as the option asks and writes the result. The
// output is opened only once there is something to write, so a refused input does not truncate an
// existing file.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xfwrite (--bin | --bin64 | --tzip | --bzip) IN.x OUT.x\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "xfwrite: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mode = argv[1];
    std::vector<uint8_t> out;
    // An unknown option matches no branch and leaves out empty, which ends in the same error as a
    // failed conversion. For --bzip the text is made binary first, since compress picks its output
    // format from the header it is given.
    if (mode == "--bin" || mode == "--bin64") out = xfwrite::to_binary(text, mode == "--bin64");
    else if (mode == "--tzip") out = xfwrite::compress(std::vector<uint8_t>(text.begin(), text.end()));
    else if (mode == "--bzip") out = xfwrite::compress(xfwrite::to_binary(text));
    if (out.empty()) {
        std::fprintf(stderr, "xfwrite: cannot convert %s\n", argv[2]);
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                    static_cast<std::streamsize>(out.size()));
    return 0;
}
