// Any bytes as a memo file or a shipped document text: decoded by the text
// file reader and given CR LF line ends as the memo's loader does, without
// reading outside them.
#include "engine/system.h"
#include "engine/text_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = dunvel::text_file::decode({data, size});
    // No encoding makes more than one unit of a byte.
    if (text.size() > size) __builtin_trap();
    const std::u16string lines = NormalizeNewlines(text.c_str(), static_cast<int>(text.size()));
    // Line ends only ever grow by one unit each.
    if (lines.size() > 2 * text.size()) __builtin_trap();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == u'\n' && (i == 0 || lines[i - 1] != u'\r')) __builtin_trap();
        if (lines[i] == u'\r' && (i + 1 == lines.size() || lines[i + 1] != u'\n')) __builtin_trap();
    }
    return 0;
}
