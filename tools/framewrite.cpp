// framewrite: the menu frame metrics (text) to "mainFrame.dat".
//
//   framewrite <mainFrame.txt> <mainFrame.dat>
//
// The text holds exactly 16 whole numbers separated by white space, "#"
// starting a comment that runs to the end of its line. The file is the 16
// numbers as 32-bit signed little-endian values, 64 bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: framewrite <mainFrame.txt> <mainFrame.dat>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "framewrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<int32_t> values;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            size_t used = 0;
            long long v = 0;
            try {
                v = std::stoll(word, &used);
            } catch (...) {
                used = 0;
            }
            if (used != word.size() || v < INT32_MIN || v > INT32_MAX) {
                std::fprintf(stderr, "framewrite: not a 32-bit number: %s\n", word.c_str());
                return 1;
            }
            values.push_back(int32_t(v));
        }
    }
    if (values.size() != 16) {
        std::fprintf(stderr, "framewrite: %zu numbers, 16 wanted\n", values.size());
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(u >> (8 * i)));
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "framewrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
