// Common controls beyond the dialog model's own (platform/win32/win32_dialog.h).
#pragma once

#include "platform/win32/win32_window.h"

#include <string>
#include <vector>

// Progress bars (control kind "progress"): the range's ends are unsigned
// 16-bit in PBM_SETRANGE; PBM_SETPOS holds the position to the range and
// answers the previous one. The numbers are shared with the trackbar's
// messages: the control's kind tells them apart.
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_SETSTEP = WM_USER + 4, PBM_GETPOS = WM_USER + 8;

// An edit that loses the keyboard focus (SetFocus to another window) tells
// its dialog EN_KILLFOCUS in a WM_COMMAND.
constexpr WORD EN_KILLFOCUS = 0x0200;

// List views (control kind "listview"): columns with a header text and a
// width in pixels, and rows holding one text per column (sub-item 0 is the
// row's own text). An insertion index past the end appends; a text set on a
// row that does not exist is refused (FALSE).
constexpr UINT LVM_GETITEMCOUNT = 0x1004, LVM_INSERTITEMA = 0x1007, LVM_DELETEALLITEMS = 0x1009;
constexpr UINT LVM_INSERTCOLUMNA = 0x101B, LVM_GETITEMTEXTA = 0x102D, LVM_SETITEMTEXTA = 0x102E;
constexpr UINT LVCF_FMT = 0x0001, LVCF_WIDTH = 0x0002, LVCF_TEXT = 0x0004, LVCF_SUBITEM = 0x0008;
constexpr UINT LVIF_TEXT = 0x0001;
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

namespace platform {

// What a list view holds (texts in code page 932), for the views and tests;
// empty for any other window.
struct list_view_state {
    struct column {
        std::string text;
        int width = 0;
    };
    std::vector<column> columns;
    std::vector<std::vector<std::string>> rows;
};
list_view_state dialog_list_view(HWND control);

}  // namespace platform
