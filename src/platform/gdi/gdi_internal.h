// What the GDI+ stand-in shares with the GDI one.
#pragma once

#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_font.h"

namespace platform::gdi {

// The face, size and styles a logical font stands for.
font_spec spec_of(const LOGFONTA& font, bool mono);

}  // namespace platform::gdi
