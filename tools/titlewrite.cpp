// titlewrite: the title's data files from text.
//
//   titlewrite text <in.txt> <out.dat>    one 64-byte text record a line
//   titlewrite ints <in.txt> <out.dat>    one 32-bit value a word (the
//                                         scramble code, the page maxima)
//   titlewrite items <in.txt> <out.dat>   one 252-byte item record a line
//
// "#" starts a comment that runs to the end of its line; empty lines are
// skipped. An item line holds 28 words in record order: id, the three image
// names, layer, style, columns, rows, maximum cells, arrangement, cell width
// and height, the horizontal and vertical steps, the first cell's x and y,
// the x and y of the first cell in each of the three images, script, label,
// click id, right-click id, show condition and page filter. Names are bytes
// of at most 31 characters; numbers are whole numbers (0x... allowed).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string strip(const std::string& line) {
    std::string s = line.substr(0, line.find('#'));
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool number(const std::string& word, int64_t& v) {
    size_t used = 0;
    try {
        v = std::stoll(word, &used, 0);
    } catch (...) {
        return false;
    }
    return used == word.size() && v >= INT32_MIN && v <= UINT32_MAX;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    if (text.size() >= size) return false;
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), size - text.size(), 0);
    return true;
}

// Word indices of the item line that are names, with their field sizes.
bool name_field(size_t i) { return i == 1 || i == 2 || i == 3 || i == 22 || i == 23; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: titlewrite text|ints|items <in.txt> <out.dat>\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "titlewrite: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string raw;
    int line_number = 0;
    while (std::getline(in, raw)) {
        ++line_number;
        const std::string line = strip(raw);
        if (line.empty()) continue;
        bool ok = true;
        if (mode == "text") {
            ok = put_text(bytes, line, 64);
        } else {
            std::istringstream words(line);
            std::vector<std::string> list;
            for (std::string w; words >> w;) list.push_back(w);
            if (mode == "items" && list.size() != 28) ok = false;
            for (size_t i = 0; ok && i < list.size(); ++i) {
                int64_t v = 0;
                if (mode == "items" && name_field(i)) {
                    ok = put_text(bytes, list[i], 32);
                } else if (number(list[i], v)) {
                    put_u32(bytes, static_cast<uint32_t>(v));
                } else {
                    ok = false;
                }
            }
            if (mode != "items" && mode != "ints") ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "titlewrite: %s:%d: bad line\n", argv[2], line_number);
            return 1;
        }
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
