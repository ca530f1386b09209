/*
 * Makes a scaled GDI font for one dialog control, hands it over with WM_SETFONT, and takes it off
 * again before the font object is deleted.
 */
#include "app/window/dpi_font.h"

#include "app/config/config_dialog.h"
#include "engine/system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace dunvel::app {

void DpiFont::Apply(HWND control, const LOGFONTA& description, int height) {
    Release();
    LOGFONTA font = description;
    const float scale = control ? GetWindowDpiScale(control).y : 1.0f;
    // Height 12 at scale 1.5 gives 18; a negative height keeps its sign, which GDI reads as
    // character height.
    font.lfHeight = static_cast<LONG>(std::lround(static_cast<double>(height) * scale));
    font_ = CreateFontIndirectA(&font);
    control_ = control;
    if (font_ && control_) (void)SendMessageA(control_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
}

void DpiFont::Release() {
    if (control_ && IsWindow(control_)) (void)SendMessageA(control_, WM_SETFONT, 0, 1);
    if (font_) (void)DeleteObject(font_);
    font_ = nullptr;
    control_ = nullptr;
}

LOGFONTA FontDescription(const char* face, int height) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWeight = 400;
    font.lfCharSet = 1;  // the default character set
    const std::string name = dunvel::config::Sjis(face);
    // Stops one byte short of the zeroed array, so a long name stays terminated.
    std::memcpy(font.lfFaceName, name.data(), std::min(name.size(), sizeof font.lfFaceName - 1));
    return font;
}

}  // namespace dunvel::app
