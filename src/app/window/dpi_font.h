// A font made for one dialog control at the scale of the control's monitor,
// released when replaced or when its holder goes.
//
// Main thread only.
#pragma once

#include "platform/gdi.h"
#include "platform/win32.h"

namespace dunvel::app {

class DpiFont {
public:
    DpiFont() = default;
    DpiFont(const DpiFont&) = delete;
    DpiFont& operator=(const DpiFont&) = delete;
    ~DpiFont() { Release(); }

    // Releases the previous font, then makes one from `description` whose
    // height is `height` times the control's vertical monitor scale and sets
    // it on the control.
    void Apply(HWND control, const LOGFONTA& description, int height);
    // Takes the font off its control (when that still exists) and deletes it.
    void Release();

    [[nodiscard]] HFONT font() const { return font_; }

private:
    HWND control_ = nullptr;
    HFONT font_ = nullptr;
};

// A font description of `face` (UTF-8) at the given height, the system's
// default character set.
LOGFONTA FontDescription(const char* face, int height);

}  // namespace dunvel::app
