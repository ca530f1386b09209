/*
 * Holds the toolkit's process-wide lock and the list of objects advanced each frame, and formats
 * text into UTF-16 buffers. CAdvancable's constructor and destructor keep the list in step with
 * the objects' lifetimes, and AdvanceAll() hands the time step to whatever is on it.
 */
#include "ui/container.h"

#include "engine/string.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace menu2 {

std::recursive_mutex& GetLock() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const lock = new std::recursive_mutex;
    return *lock;
}

CAdvancable::CAdvancable() { CAdvancables::instance().Add(this); }
CAdvancable::~CAdvancable() { CAdvancables::instance().Remove(this); }

CAdvancables& CAdvancables::instance() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new CAdvancables;
    return *list;
}

void CAdvancables::AdvanceAll(double dt) {
    VisitAll(direction_t::front_to_back, [dt](CAdvancable* a) { a->Advance(dt); });
}

int FormatBuffer(char16_t* buffer, const char16_t* format, ...) {
    if (!buffer) return -1;
    buffer[0] = 0;
    if (!format) return -1;
    const std::u16string_view wide_format(format);
    const std::string narrow_format(dunvel::to_engine(wide_format).c_str());
    va_list args;
    va_start(args, format);
    char text[format_buffer_size * 4];
    const int n = std::vsnprintf(text, sizeof text, narrow_format.c_str(), args);
    va_end(args);
    if (n < 0) return -1;
    const std::u16string wide = dunvel::to_wide(dunvel::string_t(text));
    const size_t count = std::min(wide.size(), format_buffer_size - 1);
    std::copy(wide.begin(), wide.begin() + std::ptrdiff_t(count), buffer);
    buffer[count] = 0;
    // A cut at either stage, the byte buffer or the UTF-16 copy, counts as not fitting: 1023
    // characters return 1023, while 1024 lose the last one and return -1.
    if (size_t(n) >= sizeof text || wide.size() > format_buffer_size - 1) return -1;
    return int(count);
}

}  // namespace menu2
