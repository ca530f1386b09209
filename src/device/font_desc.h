// Font descriptions and the inline user icons.
//
// The program names its fonts through five process-wide font sets made at
// start (Latin, Gothic, fixed Gothic, proportional, textbook), each a regular
// and a bold anti-aliased description of a face and the same two without
// anti-aliasing. Where a preferred face may be missing, the face is the first
// installed one of a list. The first Gothic description is the default font
// description and the reference face of the baseline offsets (device/font.h).
//
// The icon tag "{n}" of a text draws cell n of an icon sheet: a font's own
// set, or the process-wide DefaultUserIcons that scripts load and release.
//
// DefaultUserIcons and UserIconMap change only under FontLock; drawing reads
// them on the main thread.
#pragma once

#include "device/font.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

struct D3DFont_UserIcon {
    D3DFont_UserIcon() = default;
    // Loads the sheet (shared by name); columns and rows from its file size.
    D3DFont_UserIcon(const char* texture_name, int32_t cell_size);
    ~D3DFont_UserIcon();
    D3DFont_UserIcon(const D3DFont_UserIcon&) = delete;
    D3DFont_UserIcon& operator=(const D3DFont_UserIcon&) = delete;

    D3DTexture* texture = nullptr;  // null: no icons
    int32_t columns = 16;
    int32_t rows = 16;
    int32_t cell_size = 16;
};

// The four descriptions of a set: regular and bold anti-aliased, regular and
// bold without anti-aliasing.
using FontSet = D3DFont::SDesc[4];

D3DFont::SDesc* MakeFontSet(BYTE char_set, BYTE pitch_and_family, float vertical_offset, FontSet& out,
                            uint32_t flags, const char* first_face, const char* second_face);

// The default sets, built on first use.
enum class DefaultFontSet { latin, gothic, fixed_gothic, proportional, textbook };
const FontSet& DefaultFontSets(DefaultFontSet which);
// The first description of the Gothic set.
[[nodiscard]] const D3DFont::SDesc* DefaultFontDesc();
// The copy of it made at start for the message window.
const D3DFont::SDesc& DefaultMessageFontDesc();

// The first of all but the last entry that is installed, else the last.
[[nodiscard]] const char* FindInstalledFontFace(const std::vector<const char*>& faces);

std::shared_ptr<D3DFont_UserIcon>& DefaultUserIcons();
std::map<uint32_t, std::shared_ptr<D3DFont_UserIcon>>& UserIconMap();
[[nodiscard]] bool LoadUserIconTexture(const char* texture_name, int32_t columns, int32_t rows, int32_t cell_size);
void ReleaseUserIconTexture();
// Callers hold FontLock.
std::pair<std::map<uint32_t, std::shared_ptr<D3DFont_UserIcon>>::iterator, bool> InsertUserIconSet(
    uint32_t key, std::shared_ptr<D3DFont_UserIcon> set);
// Draws icon `number` into `dest`; a set with no texture or no columns draws nothing.
HRESULT DrawUserIcon(const D3DFont_UserIcon& set, const RECTF& dest, int32_t number, D3DCOLOR colour);
