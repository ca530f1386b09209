/*
 * Tracks rectangular regions and turns them into showing or hiding windows. A region starts in the
 * loose set and moves to the owned map when a window accepts it; after that the map frees it. A
 * separate set remembers which windows were hidden by a region, so that only those are shown
 * again.
 */
#include "platform/win32/win32_region.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

struct HRGN__ {
    RECT rect{};
};

namespace {

struct region_system {
    std::set<HRGN> loose;                                   // made, owned by no window
    std::map<HWND, std::unique_ptr<HRGN__>> owned;          // given to a window
    std::set<HWND> hidden;                                  // hidden by their region
    ~region_system() {
        for (HRGN r : loose) delete r;
    }
};

region_system& rs() {
    static region_system s;
    return s;
}

// True for 1x1 or empty rectangles; a 1x5 one is not tiny. The 64-bit arithmetic keeps extreme
// coordinates from overflowing the subtraction.
bool tiny(const RECT& r) {
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    return (w <= 1 && h <= 1) || w <= 0 || h <= 0;
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* region = new HRGN__;
    // Swapped corners are put in order, so width and height are never negative.
    region->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    rs().loose.insert(region);
    return region;
}

BOOL DeleteRgn(HRGN region) {
    if (!region || !rs().loose.erase(region)) return FALSE;
    delete region;
    return TRUE;
}

int SetWindowRgn(HWND window, HRGN region, BOOL) {
    region_system& s = rs();
    // Only loose regions are accepted, so one already given to a window is refused.
    if (!IsWindow(window) || (region && !s.loose.count(region))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Windows of the past that were destroyed leave their regions behind.
    for (auto it = s.owned.begin(); it != s.owned.end();) it = IsWindow(it->first) ? std::next(it) : s.owned.erase(it);
    if (!region) {
        s.owned.erase(window);
        if (s.hidden.erase(window)) ShowWindow(window, SW_SHOWNA);
        return 1;
    }
    s.loose.erase(region);
    const bool hide = tiny(region->rect);
    // Frees the region this window held before.
    s.owned[window].reset(region);
    if (hide) {
        // A window that is already invisible is not recorded, so a later region change won't show
        // it.
        if (IsWindowVisible(window) && s.hidden.insert(window).second) ShowWindow(window, SW_HIDE);
    } else if (s.hidden.erase(window)) {
        ShowWindow(window, SW_SHOWNA);
    }
    return 1;
}
