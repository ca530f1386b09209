// namewrite: the speaker name table (text) to "mainName.dat".
//
//   namewrite <mainName.txt> <mainName.dat>
//
// One record a line: key | format | indent | colour, "#" starting a comment
// that runs to the end of its line. Key and format are taken as bytes (at
// most 32 each; shorter ones are padded with NULs), the indent is a whole
// number and the colour 0xRRGGBB or -1. The file is the records of 72 bytes
// each: key, format, indent and colour as 32-bit little-endian values.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool number(const std::string& word, long long& v) {
    size_t used = 0;
    try {
        v = std::stoll(word, &used, 0);
    } catch (...) {
        return false;
    }
    return used == word.size() && v >= INT32_MIN && v <= UINT32_MAX;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: namewrite <mainName.txt> <mainName.dat>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "namewrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        ++number_of_line;
        line = line.substr(0, line.find('#'));
        if (trim(line).empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t bar = line.find('|', start);
            fields.push_back(trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        long long indent = 0, colour = 0;
        if (fields.size() != 4 || fields[0].size() > 32 || fields[1].size() > 32 || !number(fields[2], indent) ||
            !number(fields[3], colour)) {
            std::fprintf(stderr, "namewrite: line %d: key | format | indent | colour wanted (texts of 32 bytes at most)\n",
                         number_of_line);
            return 1;
        }
        for (int f = 0; f < 2; ++f) {
            std::string text = fields[size_t(f)];
            text.resize(32, '\0');
            bytes.insert(bytes.end(), text.begin(), text.end());
        }
        for (const long long v : {indent, colour}) {
            const uint32_t u = uint32_t(int64_t(v));
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(u >> (8 * i)));
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "namewrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
