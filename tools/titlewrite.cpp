// titlewrite: the title's data files from text.
//
//   titlewrite text <in.txt> <out.dat>    one 64-byte text record a line
//   titlewrite ints <in.txt> <out.dat>    one 32-bit value a word (the
//                                         scramble code, the page maxima)
//   titlewrite items <in.txt> <out.dat>   one 252-byte item record a line
//   titlewrite tracks <in.txt> <out.dat>  one 48-byte animation record a line
//   titlewrite staffroll <in.txt> <out.dat> one 265-byte staff-roll record a line
//
// "#" starts a comment that runs to the end of its line; empty lines are
// skipped. An item line holds 28 words in record order: id, the three image
// names, layer, style, columns, rows, maximum cells, arrangement, cell width
// and height, the horizontal and vertical steps, the first cell's x and y,
// the x and y of the first cell in each of the three images, script, label,
// click id, right-click id, show condition and page filter. Names are bytes
// of at most 31 characters; numbers are whole numbers (0x... allowed).
// A track line holds 11 words: item id, state mask, delay and duration
// (seconds, decimals allowed), kind, easing, reverse and four values
// (decimals); the elapsed time is written as 0. A staff-roll line holds the
// code, the value, the alignment letter and the rest of the line as its text
// ("-" for none).
#include <cstdint>
#include <cstdio>
#include <cstring>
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

void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

bool real(const std::string& word, float& v) {
    size_t used = 0;
    try {
        v = std::stof(word, &used);
    } catch (...) {
        return false;
    }
    return used == word.size();
}

bool track_line(std::vector<uint8_t>& out, const std::vector<std::string>& w) {
    if (w.size() != 11) return false;
    int64_t id = 0, mask = 0, kind = 0, easing = 0, reverse = 0;
    float delay = 0, duration = 0, values[4] = {};
    if (!number(w[0], id) || !number(w[1], mask) || !real(w[2], delay) || !real(w[3], duration) ||
        !number(w[4], kind) || !number(w[5], easing) || !number(w[6], reverse))
        return false;
    for (int k = 0; k < 4; ++k)
        if (!real(w[size_t(7 + k)], values[k])) return false;
    put_u32(out, uint32_t(id));
    put_u32(out, uint32_t(mask));
    put_f32(out, delay);
    put_f32(out, duration);
    put_f32(out, 0.0f);
    put_u32(out, uint32_t(kind));
    put_u32(out, uint32_t(easing));
    put_u32(out, uint32_t(reverse));
    for (float v : values) put_f32(out, v);
    return true;
}

bool staffroll_line(std::vector<uint8_t>& out, const std::string& line) {
    std::istringstream words(line);
    std::string code, value, align;
    if (!(words >> code >> value >> align) || align.size() != 1) return false;
    int64_t c = 0, v = 0;
    if (!number(code, c) || !number(value, v)) return false;
    std::string text;
    std::getline(words, text);
    const size_t b = text.find_first_not_of(" \t");
    text = b == std::string::npos ? std::string() : text.substr(b);
    if (text == "-") text.clear();
    put_u32(out, uint32_t(c));
    put_u32(out, uint32_t(v));
    out.push_back(uint8_t(align[0]));
    return put_text(out, text, 256);
}

// Word indices of the item line that are names, with their field sizes.
bool name_field(size_t i) { return i == 1 || i == 2 || i == 3 || i == 22 || i == 23; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: titlewrite text|ints|items|tracks|staffroll <in.txt> <out.dat>\n");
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
        } else if (mode == "staffroll") {
            ok = staffroll_line(bytes, line);
        } else if (mode == "tracks") {
            std::istringstream words(line);
            std::vector<std::string> list;
            for (std::string w; words >> w;) list.push_back(w);
            ok = track_line(bytes, list);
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
