/*
 * Turns the stored font record into the description the message window draws with, and keeps the
 * current one. LoadMessageFont reads the registry, MessageFontFromValue decodes the bytes through
 * ReadLogFont and picks offset and flags, and the result replaces the current description before
 * ResetMessageFont calls the window. That order matters, since the window rebuilds its font from
 * MessageFontDesc. With no link registered the calls to the window do nothing.
 */
#include "app/config/message_font.h"

#include "app/config/config_dialog.h"
#include "device/font_desc.h"
#include "engine/byte_io.h"
#include "engine/hook_slot.h"
#include "engine/registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace dunvel::message_font {
namespace font_store {

// A link with just one of the two functions is accepted, so each forwarder tests its own pointer
// before calling.
dunvel::hook_slot<message_window_link_t> g_link{
    "app/message_font.message_window_link", {},
    [](const message_window_link_t& l) { return l.ResetMessageFont || l.UpdateMessageWindowAlpha; }};

D3DFont::SDesc& current() {
    static D3DFont::SDesc desc = DefaultMessageFontDesc();
    return desc;
}

// Faces whose glyphs need neither the ASCII texture nor pitch detection.
const std::vector<std::string>& plain_faces() {
    // Converted to code page 932 once, on the first call, because the names are compared with the
    // bytes in lfFaceName.
    static const std::vector<std::string> faces = [] {
        std::vector<std::string> out;
        for (const char* face : {"BIZ UDゴシック", "BIZ UD明朝", "ＭＳ ゴシック", "ＭＳ 明朝", "UD デジタル 教科書体 N-R",
                                 "UD デジタル 教科書体 N-B", "HGｺﾞｼｯｸM", "HGｺﾞｼｯｸE", "HG明朝B", "HG明朝E", "HG教科書体",
                                 "HG行書体", "HG創英角ｺﾞｼｯｸUB", "HG創英ﾌﾟﾚｾﾞﾝｽEB", "HG創英角ﾎﾟｯﾌﾟ体"})
            out.push_back(config::Sjis(face));
        return out;
    }();
    return faces;
}

}  // namespace font_store

using namespace font_store;

message_window_link_t set_message_window_link(const message_window_link_t& link) { return g_link.set(link); }

void ResetMessageFont() {
    if (g_link.get().ResetMessageFont) g_link.get().ResetMessageFont();
}

void UpdateMessageWindowAlpha() {
    if (g_link.get().UpdateMessageWindowAlpha) g_link.get().UpdateMessageWindowAlpha();
}

const D3DFont::SDesc& MessageFontDesc() { return current(); }

void ResetMessageFontDesc() { current() = DefaultMessageFontDesc(); }

// Writes 5 numbers of 4 bytes, 8 single bytes and the 32 bytes of the face: 20 + 8 + 32 = 60.
// ReadLogFont takes the fields in the same order, so the two must change together.
void StoreLogFont(const LOGFONTA& f, uint8_t out[60]) {
    std::vector<uint8_t> bytes;
    dunvel::byte_writer w(bytes);
    w.i32(f.lfHeight);
    w.i32(f.lfWidth);
    w.i32(f.lfEscapement);
    w.i32(f.lfOrientation);
    w.i32(f.lfWeight);
    for (BYTE b : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                   f.lfQuality, f.lfPitchAndFamily})
        w.u8(b);
    for (char c : f.lfFaceName) w.u8(static_cast<uint8_t>(c));
    std::memcpy(out, bytes.data(), 60);
}

LOGFONTA ReadLogFont(std::span<const uint8_t, 60> bytes) {
    dunvel::byte_reader r(std::span<const uint8_t>(bytes.data(), bytes.size()));
    LOGFONTA f{};
    f.lfHeight = r.i32();
    f.lfWidth = r.i32();
    f.lfEscapement = r.i32();
    f.lfOrientation = r.i32();
    f.lfWeight = r.i32();
    for (BYTE* b : {&f.lfItalic, &f.lfUnderline, &f.lfStrikeOut, &f.lfCharSet, &f.lfOutPrecision, &f.lfClipPrecision,
                    &f.lfQuality, &f.lfPitchAndFamily})
        *b = r.u8();
    for (char& c : f.lfFaceName) c = static_cast<char>(r.u8());
    // The stored face need not end inside the record.
    f.lfFaceName[LF_FACESIZE - 1] = '\0';
    return f;
}

D3DFont::SDesc MessageFontFromValue(std::span<const uint8_t> stored) {
    const D3DFont::SDesc& fallback = DefaultMessageFontDesc();
    if (stored.size() != 60) return fallback;
    D3DFont::SDesc desc = fallback;
    desc.logfont = ReadLogFont(std::span<const uint8_t, 60>(stored.data(), 60));
    desc.logfont.lfHeight = 0;
    desc.logfont.lfWidth = 0;
    desc.vertical_offset = GetFontBaselineOffset(desc.logfont.lfFaceName, true);
    // The short paths hold only at the default's weight. If the default weight is 400, a listed
    // face stored at 700 still gets create_no_ansi | create_proportional. An unlisted face at 400
    // gets create_detect, unless the default's own flags contain one of those two.
    const bool same_weight = desc.logfont.lfWeight == fallback.logfont.lfWeight;
    bool plain = false;
    for (const std::string& face : plain_faces())
        if (lstrcmpiA(face.c_str(), desc.logfont.lfFaceName) == 0) plain = true;
    if (same_weight && plain) desc.flags = 0;
    else if (same_weight && !(fallback.flags & (D3DFont::create_no_ansi | D3DFont::create_proportional)))
        desc.flags = D3DFont::create_detect;
    else
        desc.flags = D3DFont::create_no_ansi | D3DFont::create_proportional;
    return desc;
}

void LoadMessageFont() {
    uint8_t bytes[60] = {};
    DWORD size = 0;
    // A failed read or another size passes an empty span on, which selects the default font.
    const bool read = GetRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont", bytes, sizeof bytes, &size) && size == 60;
    current() = MessageFontFromValue(read ? std::span<const uint8_t>(bytes, 60) : std::span<const uint8_t>());
    ResetMessageFont();
}

}  // namespace dunvel::message_font
