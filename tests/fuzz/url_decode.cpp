// URL decoding of any text: never past its end, never longer than it, and
// the bounded form always terminated within its 1024 bytes.
#include "app/net/http_client.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = dunvel::http::UrlDecode(text.c_str());
    if (decoded.size() > std::strlen(text.c_str())) __builtin_trap();
    char out[1024];
    dunvel::http::UrlDecode(text.c_str(), out, sizeof out);
    if (std::memchr(out, '\0', sizeof out) == nullptr) __builtin_trap();
    return 0;
}
