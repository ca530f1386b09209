/*
 * Keeps solid brushes and the text colours of device contexts behind one lock. Live brushes are
 * held in a set, so a handle is looked up there before it is read or freed. A context gets its
 * entry from its first setter call, which starts from the defaults and so returns them as the
 * previous values.
 */
#include "platform/gdi/gdi_colour.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

struct HBRUSH__ {
    COLORREF colour;
};

namespace {

struct colour_state {
    std::mutex lock;
    std::set<HBRUSH> brushes;
    std::map<HDC, platform::dc_colours> contexts;
};

colour_state& cs() {
    static colour_state s;
    return s;
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF colour) {
    std::lock_guard guard(cs().lock);
    // The top byte is dropped: 0x02FF8040 is kept as 0xFF8040.
    auto* brush = new HBRUSH__{colour & 0xFFFFFF};
    cs().brushes.insert(brush);
    return brush;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    std::lock_guard guard(cs().lock);
    return std::exchange(cs().contexts[dc].text, colour);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    std::lock_guard guard(cs().lock);
    return std::exchange(cs().contexts[dc].background, colour);
}

int SetBkMode(HDC dc, int mode) {
    std::lock_guard guard(cs().lock);
    return std::exchange(cs().contexts[dc].mode, mode);
}

namespace platform {

bool brush_colour(HBRUSH brush, COLORREF* colour) {
    std::lock_guard guard(cs().lock);
    if (!cs().brushes.count(brush)) return false;
    if (colour) *colour = brush->colour;
    return true;
}

dc_colours colours_of(HDC dc) {
    std::lock_guard guard(cs().lock);
    auto it = cs().contexts.find(dc);
    return it == cs().contexts.end() ? dc_colours{} : it->second;
}

bool delete_brush(HGDIOBJ object) {
    std::lock_guard guard(cs().lock);
    // DeleteObject passes fonts here as well, so the pointer is only a key until the set shows
    // that it is a brush.
    auto brush = static_cast<HBRUSH>(object);
    if (!cs().brushes.erase(brush)) return false;
    delete brush;
    return true;
}

}  // namespace platform
