/*
 * Turns a code page 932 face name and a size into measured or rendered glyphs. find_face maps the
 * name to a face_record through the alias table and fontconfig, and load_file opens the font file
 * with FreeType; the record then travels in a font_spec to advance and view_glyph. Both go through
 * load_glyph, which sets the shared FreeType face to the wanted size and leaves its result in that
 * face's glyph slot. The slot, the size and the caches are shared by the whole process, so the
 * state's lock must be held from the load until the slot has been read.
 */
#include "platform/gdi/gdi_face.h"

#include "platform/win32/win32_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <unordered_map>

namespace platform::gdi {

// The metrics are fractions of the em, so one multiplication turns them into pixels. They are
// written in load_file before the record is shared, which lets vertical_metrics read them without
// the lock; size_x and size_y change later and need it.
struct face_record {
    FT_Face ft = nullptr;
    bool fixed_pitch = false;
    bool bold = false;
    bool italic = false;
    int32_t units_per_em = 1000;
    float win_ascent = 0.8f;   // in ems
    float win_descent = 0.2f;  // in ems
    float max_advance = 1.0f;  // in ems
    // The size the FreeType face is set to now.
    float size_x = 0.0f, size_y = 0.0f;
};

namespace {

// The faces the game names, served by the IPA faces.
struct alias_t {
    const char* name;    // UTF-8
    const char* family;  // the family fontconfig knows
};
constexpr alias_t kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"Arial", "IPAPGothic"},
};
constexpr const char* kSubstitute = "IPAPGothic";

struct state_t {
    std::recursive_mutex lock;
    FT_Library library = nullptr;
    bool library_failed = false;
    // Loaded faces by file and index, and the answers of find_face by name.
    std::map<std::pair<std::string, int>, std::unique_ptr<face_record>> files;
    struct lookup_t {
        const face_record* face;
        bool installed;
    };
    std::map<std::string, lookup_t> names;
    // The same answers by the name as given (code page 932), so that a face
    // asked for again, as every glyph drawn asks, needs no conversion.
    std::map<std::string, lookup_t, std::less<>> given_names;
    // Its null FreeType face makes metrics and advances come out as zero and view_glyph return
    // false, so find_face has something to return in every case.
    face_record empty;  // when no face file can be had at all
    struct advance_key {
        const face_record* face;
        float em_x, em_y;
        bool bold, italic, mono;
        char32_t c;
        bool operator==(const advance_key&) const = default;
    };
    struct advance_hash {
        // Equal sizes give equal bits, the two zeros aside.
        static size_t float_bits(float v) noexcept { return v == 0.0f ? 0 : std::bit_cast<uint32_t>(v); }
        size_t operator()(const advance_key& k) const noexcept {
            size_t h = std::hash<const void*>()(k.face);
            auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
            mix(float_bits(k.em_x));
            mix(float_bits(k.em_y));
            // The three flags are packed into separate bits, so each combination gives its own
            // value: bold with mono is 1 | 4 = 5.
            mix(static_cast<size_t>(k.bold) | static_cast<size_t>(k.italic) << 1 | static_cast<size_t>(k.mono) << 2);
            mix(k.c);
            return h;
        }
    };
    std::unordered_map<advance_key, float, advance_hash> advances;
};

state_t& state() {
    static state_t* s = new state_t;  // lives to the end of the process
    return *s;
}

FT_Library library(state_t& s) {
    // A failed start is remembered, so later faces fail at once instead of starting FreeType
    // again.
    if (!s.library && !s.library_failed) {
        if (FT_Init_FreeType(&s.library) != 0) {
            s.library = nullptr;
            s.library_failed = true;
        }
    }
    return s.library;
}

bool same_name(const char* a, const char* b) {
    // Face names compare without regard to ASCII letter case, as GDI compares them.
    return strcasecmp(a, b) == 0;
}

// Families that resolve to the same file and index share one record and one FreeType face. The
// unique_ptr keeps a record's address fixed while the map grows, which matters because specs and
// advance keys hold that address.
const face_record* load_file(state_t& s, const std::string& file, int index, int spacing) {
    auto key = std::make_pair(file, index);
    if (auto it = s.files.find(key); it != s.files.end()) return it->second.get();
    FT_Library lib = library(s);
    if (!lib) return nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(lib, file.c_str(), index, &ft) != 0) return nullptr;
    auto record = std::make_unique<face_record>();
    record->ft = ft;
    // A face that states no em size would otherwise cause a division by zero below.
    record->units_per_em = ft->units_per_EM ? ft->units_per_EM : 1000;
    const float upem = static_cast<float>(record->units_per_em);
    // Fontconfig orders its spacing values, with dual width below monospaced, so the comparison
    // takes in faces with one half and one full width too.
    record->fixed_pitch = FT_IS_FIXED_WIDTH(ft) || spacing >= FC_DUAL;
    record->bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    record->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. A table whose two Windows values
    // are both zero is passed over as well, since it would give lines no height.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        record->win_ascent = os2->usWinAscent / upem;
        record->win_descent = os2->usWinDescent / upem;
    } else {
        record->win_ascent = ft->ascender / upem;
        // FreeType's descender is negative below the baseline, so the sign is turned: -120 in an
        // em of 1000 units gives 0.12.
        record->win_descent = -ft->descender / upem;
    }
    record->max_advance = ft->max_advance_width / upem;
    const face_record* result = record.get();
    s.files.emplace(std::move(key), std::move(record));
    return result;
}

// The face fontconfig gives for a family; `exact` tells whether the match
// carries that family name itself.
const face_record* match_family(state_t& s, const char* family, bool* exact) {
    *exact = false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Both substitution steps must come before FcFontMatch. The match is the nearest font, not
    // necessarily the family asked for, which is why its names are compared below.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    const face_record* face = nullptr;
    FcChar8* file = nullptr;
    int index = 0, spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    // The strings fetched from here on belong to `match`, so they are used before it is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        face = load_file(s, reinterpret_cast<const char*>(file), index, spacing);
        FcChar8* name = nullptr;
        // One font can carry several family names, for example in different languages, so the loop
        // goes through them all.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            if (same_name(reinterpret_cast<const char*>(name), family)) *exact = true;
        }
    }
    FcPatternDestroy(match);
    return face;
}

// Sizes beyond what FreeType scales (ems of 0x4000 pixels and more) draw nothing.
bool set_size(face_record* face, float em_x, float em_y) {
    if (face->size_x == em_x && face->size_y == em_y) return true;
    // The remembered size is cleared first, so that after a failure the next request sets the size
    // again. load_glyph refuses sizes of zero or less, so zero matches no request.
    face->size_x = face->size_y = 0.0f;
    // The test is negated so that a NaN size is refused too.
    if (!(em_x < 16384.0f && em_y < 16384.0f)) return false;
    // Sizes are passed in 26.6 fixed point at 72 dpi, where one point is one pixel: an em of 16.5
    // becomes 1056.
    if (FT_Set_Char_Size(face->ft, static_cast<FT_F26Dot6>(std::lround(em_x * 64.0f)),
                         static_cast<FT_F26Dot6>(std::lround(em_y * 64.0f)), 72, 72) != 0)
        return false;
    face->size_x = em_x;
    face->size_y = em_y;
    return true;
}

// Loads the glyph outline of `c` at the spec's size with its synthetic styles
// applied; the slot's advance is in `advance` (pixels).
bool load_glyph(const font_spec& spec, char32_t c, float* advance) {
    // The record is const to callers, but setting its size and loading its slot change it, so the
    // state's lock must be held here.
    auto* face = const_cast<face_record*>(spec.face);
    if (!face || !face->ft || spec.em_x <= 0.0f || spec.em_y <= 0.0f) return false;
    if (!set_size(face, spec.em_x, spec.em_y)) return false;
    // A character the face lacks gives index 0, the missing-glyph shape, which loads like any
    // other.
    const FT_UInt index = FT_Get_Char_Index(face->ft, c);
    // Mono glyphs are hinted for one-bit output; the others stay unhinted, so their shapes scale
    // evenly. Embedded bitmaps are skipped because the styles below work on outlines.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (spec.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
    if (FT_Load_Glyph(face->ft, index, flags) != 0) return false;
    FT_GlyphSlot slot = face->ft->glyph;
    // The hinted advance is in 26.6 and the linear one in 16.16 fixed point, hence the two
    // divisors.
    float a = spec.mono ? static_cast<float>(slot->advance.x) / 64.0f
                        : static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (spec.italic && !face->italic) {
            FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (spec.bold && !face->bold) {
            // Strokes are widened by 1/24 em but by at least one pixel: an em of 48 gives 128, or
            // 2 pixels, while an em of 16 gives 43, raised to 64. The advance grows by the same
            // amount, so the thicker letters do not close up.
            const FT_Pos strength = std::max<FT_Pos>(64, std::lround(spec.em_y * 64.0f / 24.0f));
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            a += static_cast<float>(strength) / 64.0f;
        }
    }
    // Rounding comes last because the bold widening need not be whole: an em of 36 adds 96 / 64 =
    // 1.5 pixels.
    if (spec.mono) a = std::round(a);
    *advance = a;
    return true;
}

}  // namespace

std::string cp932_to_utf8(const char* text) {
    std::string out;
    if (!text || !*text) return out;
    // With a length of -1 the count includes the terminator, so the loop below meets a zero at the
    // end of the text.
    const int n = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    if (n <= 0) return out;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(932, 0, text, -1, wide.data(), n);
    for (size_t i = 0; i < wide.size() && wide[i]; ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            // Joins a surrogate pair and steps over its second half: D842 DF9F gives 0x10000 +
            // 0x10800 + 0x39F = U+20B9F.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> scalable_face_names() {
    std::vector<std::string> names;
    {
        state_t& s = state();
        std::lock_guard guard(s.lock);
        for (const alias_t& alias : kAliases) {
            bool exact = false;
            // Without the `exact` test an alias would be listed whenever fontconfig offered some
            // nearest face.
            if (match_family(s, alias.family, &exact) && exact) names.push_back(alias.name);
        }
    }
    if (FcInit()) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* set = FcFontList(nullptr, pattern, fields)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                    names.emplace_back(reinterpret_cast<const char*>(family));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(fields);
        FcPatternDestroy(pattern);
    }
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring repeats, so the sort must come first. A repeat arises, for
    // instance, when fontconfig also lists a family under an alias's name.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

const face_record* find_face(const char* name_cp932, bool* installed) {
    state_t& s = state();
    std::lock_guard guard(s.lock);
    const std::string_view given = name_cp932 ? name_cp932 : "";
    // The name is tried as given, then as UTF-8, and only then searched for. The answer is stored
    // under both forms, the substitute included, so a font installed later goes unnoticed for a
    // name already asked for. A null name counts as the empty one.
    if (auto it = s.given_names.find(given); it != s.given_names.end()) {
        if (installed) *installed = it->second.installed;
        return it->second.face;
    }
    const std::string name = cp932_to_utf8(name_cp932 ? name_cp932 : "");
    if (auto it = s.names.find(name); it != s.names.end()) {
        s.given_names.emplace(given, it->second);
        if (installed) *installed = it->second.installed;
        return it->second.face;
    }
    const face_record* face = nullptr;
    bool exact = false;
    for (const alias_t& alias : kAliases) {
        if (name == alias.name) {
            // An alias counts as found with whatever face fontconfig gives for its family; only
            // names outside the table have to match exactly.
            face = match_family(s, alias.family, &exact);
            break;
        }
    }
    if (!face && !name.empty()) {
        face = match_family(s, name.c_str(), &exact);
        if (!exact) face = nullptr;
    }
    // Settled before the substitute is looked up, so drawing with that face does not make the name
    // count as installed.
    const bool found = face != nullptr;
    if (!face) {
        bool unused = false;
        face = match_family(s, kSubstitute, &unused);
    }
    if (!face) face = &s.empty;
    s.names[name] = {face, found};
    s.given_names.emplace(given, state_t::lookup_t{face, found});
    if (installed) *installed = found;
    return face;
}

std::string face_family(const face_record* face) {
    if (!face || !face->ft || !face->ft->family_name) return {};
    return face->ft->family_name;
}

bool face_fixed_pitch(const face_record* face) { return face && face->fixed_pitch; }
bool face_is_bold(const face_record* face) { return face && face->bold; }
bool face_is_italic(const face_record* face) { return face && face->italic; }
int32_t face_units_per_em(const face_record* face) { return face ? face->units_per_em : 1000; }

face_metrics vertical_metrics(const font_spec& spec) {
    face_metrics m;
    if (!spec.face || !spec.face->ft) return m;
    m.ascent = spec.face->win_ascent * spec.em_y;
    m.descent = spec.face->win_descent * spec.em_y;
    return m;
}

face_metrics metrics(const font_spec& spec) {
    face_metrics m = vertical_metrics(spec);
    if (!spec.face || !spec.face->ft) return m;
    // Widths scale with em_x and heights with em_y, which differ when a font is stretched.
    m.max_advance = spec.face->max_advance * spec.em_x;
    m.half_advance = advance(spec, U'x');
    return m;
}

float advance(const font_spec& spec, char32_t c) {
    state_t& s = state();
    std::lock_guard guard(s.lock);
    // em_y belongs in the key although the result is a width, since the bold widening is taken
    // from the height.
    const state_t::advance_key key{spec.face, spec.em_x, spec.em_y, spec.bold, spec.italic, spec.mono, c};
    if (auto it = s.advances.find(key); it != s.advances.end()) return it->second;
    float a = 0.0f;
    // A glyph that fails to load is stored with an advance of 0, so it is not tried again.
    if (!load_glyph(spec, c, &a)) a = 0.0f;
    s.advances.emplace(key, a);
    return a;
}

bool view_glyph(const font_spec& spec, char32_t c, glyph_visitor use, void* context) {
    state_t& s = state();
    std::lock_guard guard(s.lock);
    float a = 0.0f;
    if (!load_glyph(spec, c, &a)) return false;
    FT_GlyphSlot slot = spec.face->ft->glyph;
    // The render mode has to agree with the hinting chosen in load_glyph. The bitmap belongs to
    // the face's slot and the next load replaces it, so `use` runs while the lock is still held.
    if (FT_Render_Glyph(slot, spec.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& b = slot->bitmap;
    glyph_view view;
    view.left = slot->bitmap_left;
    view.top = slot->bitmap_top;
    view.width = static_cast<int32_t>(b.width);
    view.rows = static_cast<int32_t>(b.rows);
    if (b.pixel_mode == FT_PIXEL_MODE_MONO || b.pixel_mode == FT_PIXEL_MODE_GRAY) {
        view.pitch = b.pitch;
        view.buffer = b.buffer;
        view.mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
    }
    use(view, context);
    return true;
}

}  // namespace platform::gdi
