/*
 * Fills font descriptions from face names and draws single cells out of icon sheets. The default
 * font sets, the default icon set and the icon map are each built on first use and never deleted,
 * so references to them hold until the process ends. Icon sheets come in through one loader,
 * whether a set is constructed or the default one is refilled; the grid stored beside the texture
 * later turns an icon number into a source rectangle. The accessors take no lock; loading and
 * releasing the default sheet do.
 */
#include "device/font_desc.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/string.h"
#include "platform/win32.h"

#include <cstring>

namespace {

class font_lock_guard {
public:
    font_lock_guard() { EnterCriticalSection(FontLock()); }
    ~font_lock_guard() { LeaveCriticalSection(FontLock()); }
    font_lock_guard(const font_lock_guard&) = delete;
    font_lock_guard& operator=(const font_lock_guard&) = delete;
};

// Height and width stay 0, so the result describes a face and style but no size.
D3DFont::SDesc make_desc(BYTE char_set, BYTE pitch_and_family, float vertical_offset, uint32_t flags, LONG weight,
                         BYTE quality, const char* face) {
    D3DFont::SDesc d{};
    d.logfont.lfWeight = weight;
    d.logfont.lfCharSet = char_set;
    d.logfont.lfQuality = quality;
    d.logfont.lfPitchAndFamily = pitch_and_family;
    // Copies at most LF_FACESIZE - 1 bytes; the zeroed structure supplies the terminator, and a
    // longer name is cut.
    std::strncpy(d.logfont.lfFaceName, face, LF_FACESIZE - 1);
    d.vertical_offset = vertical_offset;
    d.flags = flags;
    return d;
}

// Runs once for each match; returning 1 lets the enumeration go on, and setting the flag again
// changes nothing.
int enum_found(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) {
    *reinterpret_cast<bool*>(data) = true;
    return 1;
}

// Face names in the thread code page, made once.
struct face_names_t {
    dunvel::string_t biz_gothic = dunvel::to_engine(u"BIZ UDゴシック");
    dunvel::string_t ms_gothic = dunvel::to_engine(u"ＭＳ ゴシック");
    dunvel::string_t meiryo = dunvel::to_engine(u"メイリオ");
    dunvel::string_t ud_textbook = dunvel::to_engine(u"UD デジタル 教科書体 NK-R");
    dunvel::string_t hgp_gyosho = dunvel::to_engine(u"HGP行書体");
    dunvel::string_t yu_mincho = dunvel::to_engine(u"游明朝");
    dunvel::string_t ms_p_mincho = dunvel::to_engine(u"ＭＳ Ｐ明朝");
};

// The order of sets must follow the DefaultFontSet enumerators, which index it directly. The face
// names may die with the constructor because each description holds its own copy of the bytes.
struct default_sets_t {
    FontSet sets[5];
    D3DFont::SDesc message;
    default_sets_t() {
        const face_names_t names;
        MakeFontSet(ANSI_CHARSET, 0, 0.0f, sets[0], 0, "Arial", nullptr);
        const char* gothic = FindInstalledFontFace({names.biz_gothic.c_str(), names.ms_gothic.c_str()});
        MakeFontSet(SHIFTJIS_CHARSET, 0, 0.0f, sets[1], 0, gothic, names.ms_gothic.c_str());
        MakeFontSet(SHIFTJIS_CHARSET, FIXED_PITCH, 0.0f, sets[2], 0, names.ms_gothic.c_str(), nullptr);
        // Flags 3 is create_no_ansi | create_proportional (1 + 2).
        MakeFontSet(SHIFTJIS_CHARSET, VARIABLE_PITCH, 0.0f, sets[3], 3, names.meiryo.c_str(), nullptr);
        const char* textbook = FindInstalledFontFace({names.ud_textbook.c_str(), names.hgp_gyosho.c_str(),
                                                      names.yu_mincho.c_str(), names.ms_p_mincho.c_str()});
        MakeFontSet(SHIFTJIS_CHARSET, VARIABLE_PITCH, 0.0f, sets[4], 3, textbook, nullptr);
        // Copied by value, so this has to come after sets[1] is filled.
        message = sets[1][0];
    }
};

default_sets_t& default_sets() {
    static default_sets_t* sets = new default_sets_t;
    return *sets;
}

// Loads a sheet with three mip levels while mip-mapping is on. Icon sheets
// are only drawn from, so a sheet let go (a menu or viewer closed) is kept
// for the next one of the same picture.
D3DTexture* load_sheet(const char* name) {
    // The mip count is a global, so it is changed for this one load and put back whether or not
    // the load succeeded.
    const UINT saved = D3D_TextureMipLevels;
    if (dunvel::graphic_services::settings().mipmap_enabled) D3D_TextureMipLevels = 3;
    D3DTexture* texture = nullptr;
    if (FAILED(D3DTexture::CreateFromFile(name, D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)))
        texture = nullptr;
    D3D_TextureMipLevels = saved;
    return texture;
}

}  // namespace

D3DFont::SDesc* MakeFontSet(BYTE char_set, BYTE pitch_and_family, float vertical_offset, FontSet& out,
                            uint32_t flags, const char* first_face, const char* second_face) {
    // Without a second face, all four descriptions use the first.
    const char* second = second_face ? second_face : first_face;
    out[0] = make_desc(char_set, pitch_and_family, vertical_offset, flags, FW_NORMAL, ANTIALIASED_QUALITY, first_face);
    out[1] = make_desc(char_set, pitch_and_family, vertical_offset, flags, FW_BOLD, ANTIALIASED_QUALITY, first_face);
    out[2] = make_desc(char_set, pitch_and_family, vertical_offset, flags, FW_NORMAL, NONANTIALIASED_QUALITY, second);
    out[3] = make_desc(char_set, pitch_and_family, vertical_offset, flags, FW_BOLD, NONANTIALIASED_QUALITY, second);
    return out;
}

const FontSet& DefaultFontSets(DefaultFontSet which) { return default_sets().sets[static_cast<int>(which)]; }

const D3DFont::SDesc* DefaultFontDesc() { return &default_sets().sets[1][0]; }

const D3DFont::SDesc& DefaultMessageFontDesc() { return default_sets().message; }

// Returns one of the caller's own pointers, not a copy. With {A, B, C}, an installed B gives B
// when A is missing; if neither is there, C comes back untested.
const char* FindInstalledFontFace(const std::vector<const char*>& faces) {
    if (faces.empty()) return nullptr;
    if (faces.size() < 2) return faces.back();
    HDC dc = GetDC(nullptr);
    if (!dc) return faces.back();
    const char* found = faces.back();
    for (size_t i = 0; i + 1 < faces.size(); ++i) {
        bool called = false;
        EnumFontFamiliesA(dc, faces[i], enum_found, reinterpret_cast<LPARAM>(&called));
        if (called) {
            found = faces[i];
            // Leaves the loop rather than the function, so that the screen DC is still released
            // below.
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    return found;
}

D3DFont_UserIcon::D3DFont_UserIcon(const char* texture_name, int32_t size) : cell_size(size) {
    texture = load_sheet(texture_name);
    if (texture && size > 0) {
        // Whole cells only: a file 100 wide with cells of 16 gives 6 columns. A file narrower than
        // one cell gives 0, which DrawUserIcon treats as nothing to draw.
        columns = static_cast<int32_t>(texture->file_width) / size;
        rows = static_cast<int32_t>(texture->file_height) / size;
    } else {
        columns = rows = 1;
    }
}

D3DFont_UserIcon::~D3DFont_UserIcon() {
    if (texture) texture->Release();
}

// Starts as a set without a texture, so its icons draw nothing until a sheet is loaded.
std::shared_ptr<D3DFont_UserIcon>& DefaultUserIcons() {
    static auto* set = new std::shared_ptr<D3DFont_UserIcon>(std::make_shared<D3DFont_UserIcon>());
    return *set;
}

std::map<uint32_t, std::shared_ptr<D3DFont_UserIcon>>& UserIconMap() {
    static auto* map = new std::map<uint32_t, std::shared_ptr<D3DFont_UserIcon>>;
    return *map;
}

// Changes the default set in place, so everyone sharing it sees the new sheet. A failed load also
// replaces the old one: the texture becomes null and the result is false.
bool LoadUserIconTexture(const char* texture_name, int32_t columns, int32_t rows, int32_t cell_size) {
    font_lock_guard guard;
    D3DTexture* texture = load_sheet(texture_name);
    D3DFont_UserIcon& set = *DefaultUserIcons();
    D3DTexture* previous = set.texture;
    set.texture = texture;
    set.columns = columns;
    set.rows = rows;
    set.cell_size = cell_size;
    // Released only after the new load, so reloading the same picture never drops its last
    // reference in between.
    if (previous) previous->Release();
    return texture != nullptr;
}

// The set object itself survives; only its sheet goes, and the grid returns to its initial 16s.
void ReleaseUserIconTexture() {
    font_lock_guard guard;
    D3DFont_UserIcon& set = *DefaultUserIcons();
    if (set.texture) set.texture->Release();
    set.texture = nullptr;
    set.columns = set.rows = set.cell_size = 16;
}

// An existing key keeps its old set, and the returned bool is then false.
std::pair<std::map<uint32_t, std::shared_ptr<D3DFont_UserIcon>>::iterator, bool> InsertUserIconSet(
    uint32_t key, std::shared_ptr<D3DFont_UserIcon> set) {
    return UserIconMap().emplace(key, std::move(set));
}

HRESULT DrawUserIcon(const D3DFont_UserIcon& set, const RECTF& dest, int32_t number, D3DCOLOR colour) {
    // The column test also guards the division and remainder below.
    if (!set.texture || set.columns <= 0) return S_OK;
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return E_FAIL;
    // Only the width is compared: a 16-pixel cell drawn 16 wide is point sampled, one drawn 24
    // wide is filtered linearly. The sampler states are not restored afterwards.
    const bool exact = static_cast<float>(set.cell_size) == dest.right - dest.left;
    const DWORD filter = exact ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER,
                       !exact && dunvel::graphic_services::settings().mipmap_enabled ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    // Cells count left to right, then down: number 35 with 16 columns of 16 pixels is column 3,
    // row 2, so the source starts at (48, 32). Widening to 64 bits keeps the products from
    // overflowing.
    const int64_t n = number;
    const float left = static_cast<float>((n % set.columns) * set.cell_size);
    const float top = static_cast<float>((n / set.columns) * set.cell_size);
    const RECTF source{left, top, left + static_cast<float>(set.cell_size), top + static_cast<float>(set.cell_size)};
    return D3DTexture::DrawF(set.texture, &dest, &source, colour, 0.0f);
}
