// The encoders on any bytes, each undone by a decoder written from the
// rules: Base64 (with and without escapes, line breaks dropped, which may
// split an escape) and URL encoding undone by URL decoding.
#include "app/net/http_client.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace http_encoders_fuzz {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Line breaks may fall inside an escape: they go first.
std::string undo_base64(const std::string& encoded) {
    std::string text;
    for (char c : encoded)
        if (c != '\r' && c != '\n') text += c;
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') continue;
        if (text.compare(i, 3, "%2b") == 0 || text.compare(i, 3, "%2f") == 0) {
            plain += text[i + 2] == 'b' ? '+' : '/';
            i += 2;
            continue;
        }
        plain += text[i];
    }
    std::string out;
    unsigned bits = 0, count = 0;
    for (char c : plain) {
        const int v = symbol_value(c);
        if (v < 0) __builtin_trap();
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace http_encoders_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool escape : {false, true}) {
        const std::string encoded = dunvel::http::EncodeBase64(bytes.data(), bytes.size(), escape);
        if (http_encoders_fuzz::undo_base64(encoded) != bytes) __builtin_trap();
    }
    const std::string text = bytes.substr(0, bytes.find('\0'));
    if (dunvel::http::UrlDecode(dunvel::http::UrlEncode(text.c_str()).c_str()) != text) __builtin_trap();
    return 0;
}
