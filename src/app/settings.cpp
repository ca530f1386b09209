/*
 * Loads the player's settings from the registry into shared tables and passes some of them on to
 * the renderer, the effect loader and the sound code. The tables are function statics returned by
 * reference, and ResetSettings puts back their defaults. Numbers read through read_main stay as
 * they stood when the registry has no four-byte value, so the defaults must be in place before a
 * read. ReadMainSettings ends by working out the sound levels, which need the volumes and mutes
 * read before.
 */
#include "app/settings.h"

#include "device/sound_levels.h"
#include "device/texture_file_cache.h"
#include "effect/effect_resource.h"
#include "engine/byte_io.h"
#include "engine/graphic_services.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <cmath>

namespace dunvel::settings {
namespace {

constexpr char16_t kMain[] = u"main";
constexpr char16_t kVoice[] = u"voice";
constexpr DWORD kMaxAccountBytes = 33792;

// The output is written only after both checks, so value keeps its default on failure. A stored
// value of another length counts as missing.
bool read_dword(const char16_t* section, const char* name, DWORD& value) {
    DWORD v = 0, size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, section, name, &v, 4, &size) || size != 4) return false;
    value = v;
    return true;
}

void read_main(const char* name, DWORD& value) { read_dword(kMain, name, value); }

// The field renderer sits below the shell and reads its switches from the
// drawing settings.
void publish_field_settings(const settings_t& s) {
    graphic_services::settings_t& g = graphic_services::settings();
    g.bump_enable = s.BumpEnable != 0;
    // Limited while still unsigned: 0xFFFFFFFF becomes 3, where a cast first would give -1 and
    // pass the limit.
    g.reflect_level = static_cast<int>(std::min<DWORD>(s.ReflectLevel, 3));
    g.glare_enable = s.GlareEnable != 0;
    g.shadow_enable = s.ShadowEnable != 0;
    g.field_reduce = static_cast<int>(std::min<DWORD>(s.FieldReduce, 30));
}

std::vector<voice_character_t> default_voice_table() {
    return {{"MENS", false, 100, true, 1191, false, "Me", "*", "その他（男性）"},
            {"ORLETHE", true, 100, true, 1014, false, "Or", nullptr, "オルレーテ・ヴァルシュ"},
            {"LADIES", true, 100, true, 1192, false, "La", "*", "その他（女性）"}};
}

void read_window_colour(settings_t& s) {
    uint8_t bytes[16];
    DWORD size = 0;
    // The HSV record wins when it is exactly four 32-bit numbers. Otherwise WndColor is read and
    // the HSV form derived from it, so that the two describe the same colour on either path.
    if (GetRegistryValue(HKEY_CURRENT_USER, kMain, "WndColorHSV", bytes, sizeof bytes, &size) && size == 16) {
        dunvel::byte_reader in(std::span<const uint8_t>(bytes, 16));
        for (int32_t& v : WindowColorHSV) v = in.i32();
        s.WndColor = HsvToArgb(WindowColorHSV);
        return;
    }
    read_main("WndColor", s.WndColor);
    ArgbToHsv(s.WndColor, WindowColorHSV);
}

// Product of a channel and the master volume, clamped to 0..1.
double channel_fraction(DWORD channel, DWORD master) {
    // Percent times percent, hence 10000: 50 and 50 give 2500 / 10000 = 0.25. Converting to double
    // before multiplying keeps large stored numbers from wrapping.
    return std::clamp(static_cast<double>(channel) * static_cast<double>(master) / 10000.0, 0.0, 1.0);
}

}  // namespace

settings_t& Settings() {
    static settings_t s;
    return s;
}

sound_levels_t& SoundLevels() {
    static sound_levels_t levels;
    return levels;
}

std::vector<voice_character_t>& VoiceCharacters() {
    static std::vector<voice_character_t> table = default_voice_table();
    return table;
}

voice_switches_t& VoiceSwitches() {
    static voice_switches_t switches;
    return switches;
}

void ResetSettings() {
    Settings() = settings_t{};
    EnableImageCache = DefaultEnableImageCache();
    SoundLevels() = sound_levels_t{};
    VoiceCharacters() = default_voice_table();
    VoiceSwitches() = voice_switches_t{};
    // Saturation 0 makes the hue irrelevant: HsvToArgb turns this into 0x99FFFFFF, white with
    // alpha 153.
    const int32_t hsv[4] = {0, 0, 255, 153};
    std::copy(hsv, hsv + 4, WindowColorHSV);
}

void ReadMainSettings() {
    settings_t& s = Settings();
    read_main("D3D9On12", s.D3D9On12);
    read_main("MsgSkipUnseen", s.MsgSkipUnseen);
    read_main("MsgSkipLowCancel", s.MsgSkipLowCancel);
    read_main("TextSpeed", s.TextSpeed);
    read_main("MsgAutoInterval", s.MsgAutoInterval);
    read_main("MsgAutoUnit", s.MsgAutoUnit);
    read_main("MsgAutoNoVoiceToSkip", s.MsgAutoNoVoiceToSkip);
    read_main("MsgUseRuby", s.MsgUseRuby);
    read_main("MsgAlreadyColor", s.MsgAlreadyColor);
    read_main("MsgBtnAutoHide", s.MsgBtnAutoHide);
    read_main("VoiceSkip", s.VoiceSkip);
    read_main("MasterVolume", s.MasterVolume);
    read_main("SoundVolume", s.SoundVolume);
    read_main("MusicVolume", s.MusicVolume);
    read_main("VoiceVolume", s.VoiceVolume);
    read_main("BackVolume", s.BackVolume);
    // Out of range falls back to a fixed volume, not to the nearest limit: a stored 101 becomes 95
    // here and 35 for the music. MasterVolume has no such test; channel_fraction clamps the
    // product.
    if (s.SoundVolume > 100) s.SoundVolume = 95;
    if (s.MusicVolume > 100) s.MusicVolume = 35;
    if (s.VoiceVolume > 100) s.VoiceVolume = 100;
    if (s.BackVolume > 100) s.BackVolume = 100;
    read_main("MasterMute", s.MasterMute);
    read_main("SoundMute", s.SoundMute);
    read_main("MusicMute", s.MusicMute);
    read_main("VoiceMute", s.VoiceMute);
    read_main("BackMute", s.BackMute);
    read_main("VoicePower", s.VoicePower);
    read_main("AdvEffectEnable", s.AdvEffectEnable);
    // The texture loader's switch is the one copy of this value: the
    // machine's default first, then the stored choice when there is one.
    DWORD image_cache = static_cast<DWORD>(DefaultEnableImageCache());
    read_main("EnableImageCache", image_cache);
    EnableImageCache = static_cast<int32_t>(image_cache);
    read_main("LimitDifferenceCG", s.LimitDifferenceCG);
    read_main("PauseInactive", s.PauseInactive);
    read_main("MipMap", s.MipMap);
    read_main("DwmComposition", s.DwmComposition);
    read_main("MovieSkip", s.MovieSkip);
    read_main("EvrMode2", s.EvrMode2);
    read_main("HSceneSkip", s.HSceneSkip);
    read_main("ShadowEnable", s.ShadowEnable);
    read_main("GlareEnable", s.GlareEnable);
    read_main("BumpEnable", s.BumpEnable);
    read_main("ReflectLevel", s.ReflectLevel);
    // Sends FieldReduce as it stands so far; ReadDeviceSettings reads that value and publishes
    // again.
    publish_field_settings(s);
    read_window_colour(s);
    read_main("BalloonEnable", s.BalloonEnable);
    read_main("BalloonTime", s.BalloonTime);
    read_main("CursorAutoMove", s.CursorAutoMove);
    read_main("CursorSpeed", s.CursorSpeed);
    read_main("CursorImage", s.CursorImage);
    read_main("WindowDisguiseType", s.WindowDisguiseType);
    read_main("FullScreenDisguiseType", s.FullScreenDisguiseType);
    read_main("CaptureFormat", s.CaptureFormat);
    read_main("BtlSkipEnable", s.BtlSkipEnable);
    read_main("BtlTextVisible", s.BtlTextVisible);
    read_main("BtlReopen", s.BtlReopen);
    read_main("BtlExclamation", s.BtlExclamation);
    read_main("BtlSortMode", s.BtlSortMode);
    ComputeSoundLevels();
}

// ConnectNetwork is settled first because a missing AutoUpdate copies it. The question is asked
// only when no choice is stored, and a null ask counts as no.
void ReadNetworkSettings(bool (*ask)(), bool storeAnswers) {
    settings_t& s = Settings();
    if (!read_dword(kMain, "ConnectNetwork", s.ConnectNetwork)) {
        s.ConnectNetwork = ask && ask() ? 1 : 0;
        // A box closed by a close signal was answered by nobody.
        storeAnswers = storeAnswers && !platform::modal_loops_ended();
        if (storeAnswers) SetRegistryDword(s.ConnectNetwork, kMain, "ConnectNetwork");
    }
    if (!read_dword(kMain, "AutoUpdate", s.AutoUpdate)) {
        s.AutoUpdate = s.ConnectNetwork;
        // Uses storeAnswers as narrowed above: after a box that nobody answered, neither value is
        // written and the question can come again.
        if (storeAnswers) SetRegistryDword(s.AutoUpdate, kMain, "AutoUpdate");
    }
    s.UserAccount.clear();
    DWORD size = 0;
    if (GetRegistryValue(HKEY_CURRENT_USER, kMain, "UserAccount", nullptr, 0, &size) && size > 0) {
        // An oversized value is refused whole rather than cut, as every byte value is.
        std::vector<uint8_t> bytes(std::min(size, kMaxAccountBytes));
        DWORD got = 0;
        if (GetRegistryValue(HKEY_CURRENT_USER, kMain, "UserAccount", bytes.data(), kMaxAccountBytes, &got)) {
            bytes.resize(got);
            s.UserAccount = std::move(bytes);
        }
    }
}

void ReadDeviceSettings() {
    settings_t& s = Settings();
    read_main("DevType", s.DevType);
    read_main("DisplayAdapter", s.DisplayAdapter);
    read_main("Fullscreen", s.Fullscreen);
    read_main("ScreenWidth", s.ScreenWidth);
    read_main("ScreenHeight", s.ScreenHeight);
    read_main("RefreshRate", s.RefreshRate);
    read_main("Vsync", s.Vsync);
    read_main("FieldReduce", s.FieldReduce);
    publish_field_settings(s);
    // Effect textures and meshes load at the field's reduced size.
    EffectTextureReduce() = static_cast<int32_t>(std::min<DWORD>(s.FieldReduce, 30));
    read_main("CharReduce", s.CharReduce);
    read_main("HWCursor", s.HWCursor);
    read_main("ShaderEnable", s.ShaderEnable);
    read_main("WheelEnable", s.WheelEnable);
}

void ReadTextureFilterSettings() {
    read_main("TextureFilterMin", Settings().TextureFilterMin);
    read_main("TextureFilterMag", Settings().TextureFilterMag);
}

void ReadVoiceSettings() {
    voice_switches_t& sw = VoiceSwitches();
    // Back to the defaults first, so a switch removed from the registry does not keep its last
    // value.
    sw = voice_switches_t{};
    read_dword(kVoice, "male", sw.male);
    read_dword(kVoice, "female", sw.female);
    for (voice_character_t& c : VoiceCharacters()) {
        c.word = 100;
        c.default_used = !read_dword(kVoice, c.key, c.word);
        // Bit 17 mirrors the group switch and overrides whatever was stored there; the other bits
        // stay. With the group off, 100 becomes 100 + 131072 = 131172.
        const DWORD groupSwitch = c.female ? sw.female : sw.male;
        if (groupSwitch == 0)
            c.word |= 1u << 17;
        else
            c.word &= ~(1u << 17);
    }
}

DWORD CustomKey(int index) { return GetCustomKey(index); }

// The leading :: reaches the global function; without it this one would call itself.
int32_t VolumeToLevel(double fraction) { return ::VolumeToLevel(fraction); }

// A mute, the master's or the channel's own, counts as volume 0. Music is linear, a fraction of
// 0.25 giving 2500 of 10000, while the others go through VolumeToLevel. The last line hands music,
// sound and voice to the sound code; the back level stays in SoundLevels.
void ComputeSoundLevels() {
    const settings_t& s = Settings();
    sound_levels_t& l = SoundLevels();
    const bool master = s.MasterMute != 0;
    if (master || s.MusicMute)
        l.music = 0;
    else
        l.music = std::clamp(static_cast<int32_t>(10000.0 * channel_fraction(s.MusicVolume, s.MasterVolume)), 0,
                             10000);
    l.sound = VolumeToLevel(master || s.SoundMute ? 0.0 : channel_fraction(s.SoundVolume, s.MasterVolume));
    l.voice = VolumeToLevel(master || s.VoiceMute ? 0.0 : channel_fraction(s.VoiceVolume, s.MasterVolume));
    l.voice_configured = l.voice;
    l.back = VolumeToLevel(master || s.BackMute ? 0.0 : channel_fraction(s.BackVolume, s.MasterVolume));
    sound::levels() = {l.music, l.sound, l.voice, s.VoicePower != 0};
}

// Integer arithmetic that drops fractions. 0x99FF8000 has r 255, g 128, b 0 and d 255: hue 60 *
// 128 / 255 = 30, saturation 255, value 255, alpha 153.
void ArgbToHsv(DWORD argb, int32_t hsv[4]) {
    const int32_t a = static_cast<int32_t>(argb >> 24);
    const int32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    int32_t hue = 0, sat = 0;
    // Greys keep hue and saturation 0. Inside the branch mx is above mn and so above 0, and
    // neither division meets a zero.
    if (mx != mn) {
        const int32_t d = mx - mn;
        if (r == mx)
            hue = 60 * (g - b) / d;
        else if (g == mx)
            hue = 120 + 60 * (b - r) / d;
        else
            hue = 240 + 60 * (r - g) / d;
        // With red highest and blue above green the hue comes out negative: r 255, g 0, b 128
        // gives -30, stored as 330.
        if (hue < 0) hue += 360;
        sat = 255 * d / mx;
    }
    hsv[0] = hue;
    hsv[1] = sat;
    hsv[2] = mx;
    hsv[3] = a;
}

// The record comes from the settings store, where anything may stand: each
// component is held to its range (hue 0..359, the others 0..255) first, so
// that the products below stay far inside 32 bits.
DWORD HsvToArgb(const int32_t hsv[4]) {
    const int32_t h = std::clamp(hsv[0], 0, 359), s = std::clamp(hsv[1], 0, 255), v = std::clamp(hsv[2], 0, 255);
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(hsv[3], 0, 255)) << 24;
    // Without saturation all three channels equal v; the multiplication copies the byte into each,
    // 255 giving 0xFFFFFF.
    if (s == 0) return alpha + (static_cast<uint32_t>(v) & 0xFF) * 0x010101u;
    // The sixth of the colour circle and the degrees into it: hue 90 gives 1 and 30.
    const int32_t i = h / 60, f = h % 60;
    const int32_t p = (255 - s) * v / 255;
    // 15300 is 60 * 255, which keeps f and s whole numbers. For {30, 255, 255, 153}, q and t are
    // both 7650 * 255 / 15300 = 127 and p is 0; the result 0x99FF7F00 shows that a round trip from
    // 0x99FF8000 can lose one step.
    const int32_t q = (15300 - f * s) * v / 15300;
    const int32_t t = ((f - 60) * s + 15300) * v / 15300;
    int32_t r, g, b;
    // After the clamp i is already 0 to 5, so the remainder changes nothing; default is the last
    // sixth, 300 to 359 degrees.
    switch (((i % 6) + 6) % 6) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return alpha + (static_cast<uint32_t>(r & 0xFF) << 16) + (static_cast<uint32_t>(g & 0xFF) << 8) +
           static_cast<uint32_t>(b & 0xFF);
}

bool IsWindowsVistaOr7() { return false; }

}  // namespace dunvel::settings
