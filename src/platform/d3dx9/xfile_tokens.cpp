// The X-file reader's two lexers and the inflating of compressed bodies
// (platform/d3dx9/xfile_tokens.h).
#include "platform/d3dx9/xfile_tokens.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform::xfile {

namespace {

// Put together from single bytes, so the address needs no alignment and the host's byte order
// doesn't matter. The caller must already know that four bytes are there: 78 56 34 12 gives
// 0x12345678.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Fields are stored as each group parses, so a failure can leave `g` partly written; use it only
// after true.
bool parse_guid_text(const std::string& s, GUID* g) {
    // XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    auto hex = [&](size_t from, size_t n, uint32_t* out) {
        uint32_t v = 0;
        for (size_t i = from; i < from + n; ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        *out = v;
        return true;
    };
    uint32_t v;
    if (!hex(0, 8, &v)) return false;
    g->Data1 = v;
    if (!hex(9, 4, &v)) return false;
    g->Data2 = static_cast<WORD>(v);
    if (!hex(14, 4, &v)) return false;
    g->Data3 = static_cast<WORD>(v);
    // Start of each byte pair in the last two groups. The step from 21 to 24 jumps the dash at 23.
    const size_t pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(pos[i], 2, &v)) return false;
        g->Data4[i] = static_cast<BYTE>(v);
    }
    return true;
}


// Bytes from 0x80 up count, which keeps multi-byte names whole; the cast is needed where char is
// signed. Digits and '-' can't begin a name, because next() tries numbers first: "2x" gives the
// integer 2, then the name "x".
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads the caller's buffer in place, so the buffer must outlive the lexer.
class TextLexer {
public:
    TextLexer(const uint8_t* p, size_t n) : p_(reinterpret_cast<const char*>(p)), n_(n) {}
    bool next(Token* t) {
        skip();
        *t = Token{};
        // The end of the text is a success: the fresh token's kind is `end`. False is kept for
        // malformed input.
        if (i_ >= n_) return true;
        const char c = p_[i_];
        switch (c) {
        case '{': ++i_; t->kind = Tok::obrace; return true;
        case '}': ++i_; t->kind = Tok::cbrace; return true;
        case '[': ++i_; t->kind = Tok::obracket; return true;
        case ']': ++i_; t->kind = Tok::cbracket; return true;
        case ';': ++i_; t->kind = Tok::semicolon; return true;
        case ',': ++i_; t->kind = Tok::comma; return true;
        default: break;
        }
        if (c == '<') {
            const size_t close = find('>', i_ + 1);
            if (close == n_) return false;
            std::string s(p_ + i_ + 1, close - i_ - 1);
            // Spaces and tabs go before the 36-character check. Line breaks stay, so a GUID split
            // over two lines is refused.
            s.erase(std::remove_if(s.begin(), s.end(), [](char x) { return x == ' ' || x == '\t'; }), s.end());
            i_ = close + 1;
            if (!parse_guid_text(s, &t->guid)) return false;
            t->kind = Tok::guid;
            return true;
        }
        // There are no escapes: the string runs to the next quote, across line breaks if need be.
        if (c == '"') {
            const size_t close = find('"', i_ + 1);
            if (close == n_) return false;
            t->kind = Tok::string;
            t->text.assign(p_ + i_ + 1, close - i_ - 1);
            i_ = close + 1;
            return true;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || (c == '.' && i_ + 1 < n_ && p_[i_ + 1] >= '0' &&
                                                                p_[i_ + 1] <= '9')) {
            size_t j = i_ + 1;
            bool is_float = c == '.';
            while (j < n_) {
                const char d = p_[j];
                if (d >= '0' && d <= '9') { ++j; continue; }
                if (d == '.' || d == 'e' || d == 'E') {
                    is_float = true;
                    ++j;
                    // A sign belongs to the number only straight after the exponent letter: "1e-5"
                    // is one token, while "1-5" is 1 and then -5.
                    if ((d == 'e' || d == 'E') && j < n_ && (p_[j] == '-' || p_[j] == '+')) ++j;
                    continue;
                }
                break;
            }
            if (c == '.' && j == i_ + 1) { ++i_; t->kind = Tok::dot; return true; }
            const std::string s(p_ + i_, j - i_);
            i_ = j;
            char* endp = nullptr;
            t->number = std::strtod(s.c_str(), &endp);
            // A sign with no digits converts nothing and fails here.
            if (endp == s.c_str()) return false;
            t->kind = is_float ? Tok::floating : Tok::integer;
            // Both fields are filled whatever the kind. The integer keeps the low 32 bits, so "-1"
            // gives 0xFFFFFFFF, and "2.7" gives 2 beside the number 2.7.
            t->integer = static_cast<uint32_t>(static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10)));
            return true;
        }
        // A dot with no digit after it, so "..." comes out as three dot tokens.
        if (c == '.') {
            ++i_;
            t->kind = Tok::dot;
            return true;
        }
        if (is_name_char(c)) {
            size_t j = i_;
            while (j < n_ && is_name_char(p_[j])) ++j;
            t->text.assign(p_ + i_, j - i_);
            i_ = j;
            if (t->text == "template") t->kind = Tok::kw_template;
            else if (t->text == "array") t->kind = Tok::kw_array;
            else t->kind = Tok::name;
            return true;
        }
        return false;
    }

private:
    // Answers n_ when the character is missing, which callers must test before using the result as
    // a position.
    size_t find(char c, size_t from) const {
        while (from < n_ && p_[from] != c) ++from;
        return from;
    }
    // Zero bytes count as blanks, so zero padding after the text reads as a plain end.
    void skip() {
        while (i_ < n_) {
            const char c = p_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') { ++i_; continue; }
            if (c == '#' || (c == '/' && i_ + 1 < n_ && p_[i_ + 1] == '/')) {
                while (i_ < n_ && p_[i_] != '\n') ++i_;
                continue;
            }
            break;
        }
    }
    const char* p_;
    size_t n_;
    size_t i_ = 0;
};

// A number list in the data is one code, a count and bare values. pending_ and pending_float_
// carry it across calls, so each value comes out as its own token, just as the text lexer gives
// them.
class BinaryLexer {
public:
    BinaryLexer(const uint8_t* p, size_t n, bool doubles) : p_(p), n_(n), doubles_(doubles) {}
    // Codes that yield no token, such as a list header or a parenthesis, loop here instead of
    // recursing, so a long run of them can't grow the stack.
    bool next(Token* t) {
        for (;;) {
            const int r = step(t);
            if (r != again) return r == ok;
        }
    }

private:
    static constexpr int fail = 0, ok = 1, again = 2;
    int step(Token* t) {
        *t = Token{};
        // This must come before any code is read: inside a list the bytes at i_ are values, not
        // token codes.
        if (pending_ > 0) {
            --pending_;
            if (pending_float_) {
                const size_t w = doubles_ ? 8 : 4;
                if (n_ - i_ < w) return fail;
                if (doubles_) {
                    uint64_t bits = uint64_t{le32(p_ + i_)} | uint64_t{le32(p_ + i_ + 4)} << 32;
                    double d;
                    std::memcpy(&d, &bits, 8);
                    t->number = d;
                } else {
                    const uint32_t bits = le32(p_ + i_);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    t->number = f;
                }
                i_ += w;
                t->kind = Tok::floating;
            } else {
                if (n_ - i_ < 4) return fail;
                t->integer = le32(p_ + i_);
                t->number = t->integer;
                i_ += 4;
                t->kind = Tok::integer;
            }
            return ok;
        }
        // Data may end only between tokens; a single leftover byte is an error.
        if (i_ >= n_) return ok;
        if (n_ - i_ < 2) return fail;
        const uint16_t code = le16(p_ + i_);
        i_ += 2;
        switch (code) {
        case 1:  // name
        case 2: {  // string, then its terminator token
            uint32_t len;
            // Comparing with the bytes left, rather than adding len to i_, can't overflow.
            if (!dword(&len) || len > n_ - i_) return fail;
            t->text.assign(reinterpret_cast<const char*>(p_ + i_), len);
            i_ += len;
            if (code == 2) {
                uint16_t term;
                if (n_ - i_ < 2) return fail;
                term = le16(p_ + i_);
                (void)term;
                // The terminator's value isn't used, but its two bytes must be passed or the next
                // code would be read from the wrong place.
                i_ += 2;
                t->kind = Tok::string;
            } else {
                t->kind = Tok::name;
            }
            return ok;
        }
        case 3:
            if (!dword(&t->integer)) return fail;
            t->number = t->integer;
            t->kind = Tok::integer;
            return ok;
        case 5:
            if (n_ - i_ < 16) return fail;
            t->guid.Data1 = le32(p_ + i_);
            t->guid.Data2 = le16(p_ + i_ + 4);
            t->guid.Data3 = le16(p_ + i_ + 6);
            std::memcpy(t->guid.Data4, p_ + i_ + 8, 8);
            i_ += 16;
            t->kind = Tok::guid;
            return ok;
        case 6:
        case 7: {
            uint32_t count;
            if (!dword(&count)) return fail;
            const size_t w = code == 7 ? (doubles_ ? 8 : 4) : 4;
            // Dividing avoids the overflow that count * w could have. With 10 bytes left and
            // 4-byte values, 10 / 4 = 2, so a count of 3 is refused.
            if (count > (n_ - i_) / w) return fail;
            pending_ = count;
            pending_float_ = code == 7;
            return again;
        }
        case 10: t->kind = Tok::obrace; return ok;
        case 11: t->kind = Tok::cbrace; return ok;
        case 12: case 13: return again;  // parentheses carry nothing here
        case 14: t->kind = Tok::obracket; return ok;
        case 15: t->kind = Tok::cbracket; return ok;
        case 16: t->kind = Tok::oangle; return ok;
        case 17: t->kind = Tok::cangle; return ok;
        case 18: t->kind = Tok::dot; return ok;
        case 19: t->kind = Tok::comma; return ok;
        case 20: t->kind = Tok::semicolon; return ok;
        case 31: t->kind = Tok::kw_template; return ok;
        case 52: t->kind = Tok::kw_array; return ok;
        default:
            // Built-in type codes become ordinary names, matching what the text form yields: 42
            // gives names[2], "FLOAT".
            if (code >= 40 && code <= 51) {
                static const char* const names[] = {"WORD",  "DWORD", "FLOAT",  "DOUBLE", "CHAR",   "UCHAR",
                                                    "SWORD", "SDWORD", "VOID", "LPSTR", "UNICODE", "CSTRING"};
                t->kind = Tok::name;
                t->text = names[code - 40];
                return ok;
            }
            // An unknown code has no known length, so it can't be skipped.
            return fail;
        }
    }

    bool dword(uint32_t* v) {
        if (n_ - i_ < 4) return false;
        *v = le32(p_ + i_);
        i_ += 4;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    bool doubles_;
    size_t i_ = 0;
    uint32_t pending_ = 0;
    bool pending_float_ = false;
};

// The `end` token isn't stored. After an error, `out` still holds the tokens read before it.
template <class Lexer> HRESULT tokenize(Lexer& lexer, std::vector<Token>* out) {
    for (;;) {
        Token t;
        if (!lexer.next(&t)) return D3DXFERR_PARSEERROR;
        if (t.kind == Tok::end) return S_OK;
        out->push_back(std::move(t));
    }
}

}  // namespace

// The tokens own their strings, so `body` need only last for this call. `doubles` has no effect on
// text.
HRESULT read_tokens(const uint8_t* body, size_t n, bool text, bool doubles, std::vector<Token>* out) {
    if (text) {
        TextLexer lexer(body, n);
        return tokenize(lexer, out);
    }
    BinaryLexer lexer(body, n, doubles);
    return tokenize(lexer, out);
}

// `p` points at the file's header, not past it. `out` must come in empty, since its size measures
// progress, and it receives the body without a header.
HRESULT inflate_blocks(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
    if (n < 20) return D3DXFERR_BADFILE;
    const uint32_t total = le32(p + 16);
    if (total < 16) return D3DXFERR_BADFILE;
    // The stored size includes the 16-byte header: 116 means 100 bytes of output. The check above
    // keeps this from wrapping.
    const uint64_t want = total - 16;
    size_t i = 20;
    std::vector<uint8_t> prev;
    while (i < n && out->size() < want) {
        if (n - i < 4) return D3DXFERR_BADFILE;
        const uint16_t raw = le16(p + i);
        const uint16_t packed = le16(p + i + 2);
        i += 4;
        // The size tests must stay first, as they guarantee that p[i] and p[i + 1] exist. `packed`
        // includes the two "CK" bytes.
        if (packed < 2 || packed > n - i || p[i] != 'C' || p[i + 1] != 'K') return D3DXFERR_BADFILE;
        // Holds the output to the declared total, whatever the blocks claim.
        if (raw == 0 || raw > want - out->size()) return D3DXFERR_BADFILE;
        std::vector<uint8_t> block(raw);
        z_stream z{};
        // Negative window bits select raw deflate, with no zlib header or checksum, and a 32 KiB
        // window.
        if (inflateInit2(&z, -15) != Z_OK) return E_OUTOFMEMORY;
        // Each block is a separate stream whose matches may reach back into the block before, so
        // that output must be loaded before inflating.
        if (!prev.empty()) inflateSetDictionary(&z, prev.data(), static_cast<uInt>(prev.size()));
        z.next_in = const_cast<Bytef*>(p + i + 2);
        z.avail_in = packed - 2u;
        z.next_out = block.data();
        z.avail_out = raw;
        const int rc = inflate(&z, Z_FINISH);
        const size_t got = raw - z.avail_out;
        inflateEnd(&z);
        // A stream that filled the block without reaching its end marker is accepted; the exact
        // byte count decides.
        if ((rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) || got != raw) return D3DXFERR_BADFILE;
        out->insert(out->end(), block.begin(), block.end());
        prev = std::move(block);
        i += packed;
    }
    // Catches input that ran out before the declared size was reached.
    if (out->size() != want) return D3DXFERR_BADFILE;
    return S_OK;
}

}  // namespace platform::xfile
