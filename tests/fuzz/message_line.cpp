// Message text as scripts hand it to the message window: any bytes through
// LayoutMessageLine (line after line until the message is consumed, with
// and without the typewriter and ruby, and as a name line), MessageCommand
// and GetMsgLength, drawn by a recording function with a fixed-pitch
// measure. The text sits in a buffer of exactly its size, so a read past its
// end is caught; every text line must consume something.
#include "app/settings.h"
#include "script/message/char_queue.h"
#include "script/message/message_layout.h"
#include "script/message/message_window.h"
#include "script/host/script_vars.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

size_t g_drawn = 0;

void record(int32_t, int32_t, D3DFont*, D3DCOLOR, D3DCOLOR* colour_io, std::string_view text) {
    g_drawn += text.size();
    if (colour_io) *colour_io |= 0;
}

int32_t measure(D3DFont*, std::string_view text) {
    int32_t width = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        const size_t n = MessageCharLength(p, end);
        if (n == 0 || p + n > end) std::abort();
        width += n == 2 ? 27 : 13;
        p += n;
    }
    return width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        (void)SetMessageMeasure(&measure);
        SetScriptVar("Result", -12345);
        SetScriptVar("Code", 77);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 8192) return 0;
    const uint8_t mode = data[0];
    const size_t n = size - 1;
    const std::unique_ptr<char[]> text(new char[n ? n : 1]);
    if (n) std::memcpy(text.get(), data + 1, n);
    const std::string_view message(text.get(), n);

    auto& settings = dunvel::settings::Settings();
    settings.TextSpeed = (mode & 1) ? 8 : 12;
    settings.MsgUseRuby = (mode & 2) ? 1 : 0;
    MessageText().chars_per_line = 4 + (mode >> 4);
    ResetMessageWindows(false);
    ClearCharacterQueue();

    if (mode & 4) {
        const std::string name(message);
        int32_t count = 0;
        (void)LayoutMessageLine(name.c_str(), message, &count, nullptr, nullptr, true, nullptr, true, &record);
    }
    int32_t count = 0;
    int32_t first = 1;
    D3DCOLOR colour = 0;
    for (int line = 0; count < static_cast<int32_t>(n); ++line) {
        const int32_t before = count;
        (void)LayoutMessageLine(nullptr, message, &count, &colour, &first, false, nullptr, line == 0, &record);
        first = 0;
        if (count <= before) std::abort();
    }
    RevealAllCharacters();
    (void)MessageCommand(message);
    const std::string plain = GetMsgLength(message);
    (void)plain;
    return 0;
}
