// The login answer as any bytes may hold it: the status line and at most 128
// name and value pairs, each a piece of the answer that no line end splits.
#include "app/net/login.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dunvel::login::login_answer_t answer = dunvel::login::ParseLoginAnswer(text);
    if (answer.parameters.size() > dunvel::login::kMaxParameters) __builtin_trap();
    if (!answer.found && (!answer.parameters.empty() || answer.message != "Error")) __builtin_trap();
    if (answer.message.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    for (const auto& [name, value] : answer.parameters) {
        if (name.find('=') != std::string::npos || value.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (name.size() + value.size() >= size) __builtin_trap();
    }
    return 0;
}
