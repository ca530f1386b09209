/*
 * Converts X files in memory. to_binary scans the text once and emits a 16-bit code per token,
 * followed by its data where it has some; numbers are held back and gathered into lists until
 * another kind of token arrives. compress takes a text or binary file and packs what follows the
 * 16-byte header in blocks. Both return an empty vector for input they refuse, and both write
 * numbers low byte first.
 */
#include "xfwrite/xfile_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace xfwrite {
namespace {

void put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bytes from 0x80 up count as name characters, so names in multibyte encodings stay in one piece.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Returns 0 for an ordinary name. The array's order sets the codes, WORD 40 up to CSTRING 51, so
// entries must not be moved; STRING shares 49 with LPSTR.
int type_code(const std::string& s) {
    static const char* const names[] = {"WORD",   "DWORD", "FLOAT", "DOUBLE",  "CHAR",    "UCHAR",
                                        "SWORD",  "SDWORD", "VOID", "LPSTR", "UNICODE", "CSTRING"};
    for (int i = 0; i < 12; ++i) {
        if (s == names[i]) return 40 + i;
    }
    if (s == "STRING") return 49;
    if (s == "template") return 31;
    if (s == "array") return 52;
    return 0;
}

// Copies the view because strtoul needs a terminated string.
uint32_t hex(std::string_view s) { return static_cast<uint32_t>(std::strtoul(std::string(s).c_str(), nullptr, 16)); }

}  // namespace

std::vector<uint8_t> to_binary(std::string_view text, bool doubles) {
    // The text's own 16-byte header is not examined; it is replaced by a binary one that states
    // the width of the reals.
    if (text.size() < 16) return {};
    std::vector<uint8_t> out;
    const char* head = doubles ? "xof 0303bin 0064" : "xof 0303bin 0032";
    out.insert(out.end(), head, head + 16);
    std::vector<double> reals;
    std::vector<uint32_t> ints;
    // Writes the pending run as a code, a count and the values. At most one of the two lists is
    // filled at a time, so their order here does not matter. "1;2;3;" becomes code 6, count 3 and
    // three values, 18 bytes in all.
    auto flush = [&] {
        if (!ints.empty()) {
            put16(&out, 6);
            put32(&out, static_cast<uint32_t>(ints.size()));
            for (uint32_t v : ints) put32(&out, v);
            ints.clear();
        }
        if (!reals.empty()) {
            put16(&out, 7);
            put32(&out, static_cast<uint32_t>(reals.size()));
            for (double d : reals) {
                if (doubles) {
                    uint64_t b;
                    std::memcpy(&b, &d, 8);
                    put32(&out, static_cast<uint32_t>(b));
                    put32(&out, static_cast<uint32_t>(b >> 32));
                } else {
                    const float f = static_cast<float>(d);
                    uint32_t b;
                    std::memcpy(&b, &f, 4);
                    put32(&out, b);
                }
            }
            reals.clear();
        }
    };
    size_t i = 16;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') { ++i; continue; }
        if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        // A sign or point starts a number only when a digit follows. That leaves the dots of
        // "[...]" to be written as three tokens of code 18.
        const bool number = (c >= '0' && c <= '9') || ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                                                        text[i + 1] >= '0' && text[i + 1] <= '9');
        if (number) {
            size_t j = i + 1;
            bool real = c == '.';
            // A sign is taken only right after an exponent letter: 1e-5 is one number, while 1-5
            // splits into 1 and -5.
            while (j < n && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.' || text[j] == 'e' ||
                             text[j] == 'E' || ((text[j] == '-' || text[j] == '+') &&
                                                (text[j - 1] == 'e' || text[j - 1] == 'E')))) {
                if (text[j] == '.' || text[j] == 'e' || text[j] == 'E') real = true;
                ++j;
            }
            const std::string s(text.substr(i, j - i));
            i = j;
            // A run of one kind becomes one list; the other kind closes it.
            if (real) {
                if (!ints.empty()) flush();
                reals.push_back(std::strtod(s.c_str(), nullptr));
            } else {
                if (!reals.empty()) flush();
                // Negative values keep their two's complement bits: -1 is stored as 0xFFFFFFFF.
                ints.push_back(static_cast<uint32_t>(std::strtoll(s.c_str(), nullptr, 10)));
            }
            continue;
        }
        if (c == ';' || c == ',') {  // lists carry their own separators
            // A separator is written only when no number is pending, as after a closing brace;
            // behind a number it is dropped.
            if (ints.empty() && reals.empty()) put16(&out, c == ';' ? 20 : 19);
            ++i;
            continue;
        }
        // Whatever comes next is not part of a list, so the pending numbers must go out first to
        // keep the file's order.
        flush();
        switch (c) {
        case '{': put16(&out, 10); ++i; continue;
        case '}': put16(&out, 11); ++i; continue;
        case '[': put16(&out, 14); ++i; continue;
        case ']': put16(&out, 15); ++i; continue;
        case '.': put16(&out, 18); ++i; continue;
        default: break;
        }
        if (c == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) return {};
            put16(&out, 2);
            put32(&out, static_cast<uint32_t>(close - i - 1));
            out.insert(out.end(), text.begin() + static_cast<ptrdiff_t>(i) + 1,
                       text.begin() + static_cast<ptrdiff_t>(close));
            put16(&out, 20);
            i = close + 1;
            // The string's own terminator stands for the separator after it.
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            // Skipped so that the separator is not written twice; a comma here also ends up as the
            // 20 above.
            if (i < n && (text[i] == ';' || text[i] == ',')) ++i;
            continue;
        }
        if (c == '<') {
            const size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) return {};
            std::string g;
            for (size_t k = i + 1; k < close; ++k) {
                if (text[k] != ' ' && text[k] != '\t') g += text[k];
            }
            i = close + 1;
            // 36 characters are eight hex digits, three groups of four and one of twelve, with
            // four dashes. Blanks were removed above so that the fixed positions below hold.
            if (g.size() != 36) return {};
            put16(&out, 5);
            put32(&out, hex(std::string_view(g).substr(0, 8)));
            put16(&out, hex(std::string_view(g).substr(9, 4)));
            put16(&out, hex(std::string_view(g).substr(14, 4)));
            // The last eight bytes are stored in text order, unlike the three numbers before them;
            // the jump from 21 to 24 steps over the dash at 23.
            const size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
            for (size_t k : at) out.push_back(static_cast<uint8_t>(hex(std::string_view(g).substr(k, 2))));
            continue;
        }
        if (name_char(c)) {
            size_t j = i;
            while (j < n && name_char(text[j])) ++j;
            const std::string word(text.substr(i, j - i));
            i = j;
            if (const int code = type_code(word)) {
                put16(&out, static_cast<uint32_t>(code));
            } else {
                // A name carries its length instead of a terminator: "Mesh" takes 2 + 4 + 4 bytes.
                put16(&out, 1);
                put32(&out, static_cast<uint32_t>(word.size()));
                out.insert(out.end(), word.begin(), word.end());
            }
            continue;
        }
        // A character that starts no token refuses the whole text.
        return {};
    }
    flush();
    return out;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& file) {
    if (file.size() < 16) return {};
    std::vector<uint8_t> out(file.begin(), file.begin() + 16);
    if (std::memcmp(file.data() + 8, "txt ", 4) == 0) std::memcpy(out.data() + 8, "tzip", 4);
    else if (std::memcmp(file.data() + 8, "bin ", 4) == 0) std::memcpy(out.data() + 8, "bzip", 4);
    else return {};
    // The full unpacked size, counting the 16-byte header that itself stays uncompressed.
    put32(&out, static_cast<uint32_t>(file.size()));
    constexpr size_t kBlock = 32768;
    const uint8_t* prev = nullptr;
    size_t prev_n = 0;
    // A file of 40016 bytes gives blocks of 32768 and 7232.
    for (size_t at = 16; at < file.size(); at += kBlock) {
        const size_t raw = std::min(kBlock, file.size() - at);
        z_stream z{};
        // The negative window size selects raw deflate, with no zlib header or checksum around the
        // data.
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // Each block is its own stream, but may refer back to the unpacked block before it. A
        // reader therefore has to unpack the blocks in order. The dictionary must be set before
        // deflate runs.
        if (prev) deflateSetDictionary(&z, prev, static_cast<uInt>(prev_n));
        // Room for the worst case, so that a single Z_FINISH call can complete the block.
        std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(raw)));
        z.next_in = const_cast<Bytef*>(file.data() + at);
        z.avail_in = static_cast<uInt>(raw);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        const size_t got = packed.size() - z.avail_out;
        deflateEnd(&z);
        put16(&out, static_cast<uint32_t>(raw));
        // The stored size includes the two bytes "CK": 1000 packed bytes are recorded as 1002.
        put16(&out, static_cast<uint32_t>(got + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(got));
        prev = file.data() + at;
        prev_n = raw;
    }
    return out;
}

}  // namespace xfwrite
