// The GDI and GDI+ stand-ins: what engine code includes for fonts, text
// metrics and GDI+ text drawing.
#pragma once

#include "platform/gdi/gdi_colour.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdiplus.h"
