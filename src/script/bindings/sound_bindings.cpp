// The script API's story commands for music, sounds and voices, the
// scripts' registry values, random numbers and weighted draws, branches,
// the save-point helpers, the curtain, movies, existence tests and the save
// snapshot requests.
#include "script/bindings/sound_bindings.h"

#include "device/dsound_device.h"
#include "device/sound_levels.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "engine/xorshift.h"
#include "script/host/LuaScript.h"
#include "script/scene/back_voices.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/message/page_commands.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/scene/story_sound.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

namespace {

constexpr char16_t kBindingMainSection[] = u"Main";
constexpr char16_t kBindingVoiceSection[] = u"voice";

// One list shared by all scripts. It survives a draw, so entries pile up until `_clearlot` empties
// it.
std::vector<WeightedDrawEntry> g_draws;

// The uniform draw r of the random bindings: 0 .. 2147483647.
int32_t draw_r() { return static_cast<int32_t>(dunvel::uniform_int(dunvel::xor128_global(), 0, 2147483647)); }

// Every background channel due at its next update.
void make_back_voices_due() {
    // -DBL_MIN lies just below zero, so the timer counts as run out under both a "< 0" and a "<=
    // 0" test.
    for (auto& [number, channel] : BackVoiceChannels()) channel.timer = -DBL_MIN;
}

void playmusic(int32_t number, uint32_t start, int32_t volume) { PlayMusic(number, start, volume); }
void stopmusic() { StopMusicByScript(); }
void playsound(const char* file, const char* name, int32_t volume, uint32_t repeat) {
    CmdPlaySound(file, name, volume, static_cast<int32_t>(repeat));
}
void stopsound(const char* name) { CmdStopSound(name); }

// The new percentage is stored at once while the audible level moves over the fade. An unknown
// name is passed over quietly.
void fadesound(const char* name, int32_t volume, double seconds) {
    DSSound* sound = FindNamedSound(name);
    if (!sound) return;
    sound->volume_percent = volume;
    const int32_t e = ApplyVolumeLimitSE(dunvel::sound::levels().sound);
    const auto target = PercentAttenuation(volume, e);
    (void)sound->FadeVolume(target, static_cast<DWORD>(FadeMilliseconds(seconds)));
}

void volume(int32_t percent, double seconds) { FadeMusicVolume(percent, seconds); }

// At most 4 bytes: a longer value fails to read and gives 0.
int32_t getregistry(const char* name) {
    // A null name or a failed read also answers 0, so a script cannot tell a missing value from a
    // stored 0.
    int32_t value = 0;
    DWORD size = 0;
    if (!name || !GetRegistryValue(HKEY_CURRENT_USER, kBindingMainSection, name, &value, 4, &size)) return 0;
    return value;
}

void setregistry(const char* name, int32_t value) {
    if (name) (void)SetRegistryValue(HKEY_CURRENT_USER, kBindingMainSection, name, REG_DWORD, &value, 4);
}

void clearlot() { WeightedDrawList().clear(); }
// Entries are appended without a check for duplicates: setting the same value twice gives it the
// sum of both weights.
void setlot(int32_t value, int32_t weight) { WeightedDrawList().push_back({value, weight}); }
int32_t totallot() { return WeightedDrawTotal(); }
int32_t getlot() { return WeightedDraw(draw_r()); }

bool playvoice(const char* name, bool force) {
    // The log entry comes before the loading test, so a voice passed during a load still reaches
    // the message log although it is not played.
    if (SystemFlagWord(DisableRecord) != 1) GetMessageLog().AddVoice(name);
    if (ScriptLoading()) return true;
    make_back_voices_due();
    // A forced voice clears the message skip flag just for the CmdPlayVoice call. The flag is
    // touched only if it was set, so putting back 1 restores it.
    const bool lift = force && GetSystemFlagValue(MsgSkipFlag);
    if (lift) StoreSystemFlagWord(MsgSkipFlag, 0);
    const int32_t played = CmdPlayVoice(name, 1);
    if (lift) StoreSystemFlagWord(MsgSkipFlag, 1);
    return played != 0;
}

void stopvoice() {
    StopAllVoices();
    make_back_voices_due();
}

// The name "*" is turned into null before the call; other names pass unchanged.
double getvoicetime(const char* name) { return GetVoiceTime(name && std::string_view(name) == "*" ? nullptr : name); }

// Only whether the registry value can be read matters, not what it holds. Without it, a character
// whose row has hidden_name 0 still answers true.
bool is_onceplayvoice(const char* name) {
    const VoiceCharacterRow& row = VoiceCharacterTable[VoiceCharacterRowOf(name)];
    int32_t value = 0;
    if (GetRegistryValue(HKEY_CURRENT_USER, kBindingVoiceSection, row.registry_name ? row.registry_name : "", &value, 4))
        return true;
    return row.hidden_name == 0;
}

int32_t getvoicevolume(const char* name) { return StoryVoiceVolume(name, 1); }

// The target and duration are worked out once, since all playing voices share the one voice level.
// Voices started later are not touched.
void fadevoice(int32_t volume, double seconds) {
    const int32_t e = dunvel::sound::levels().voice;
    const auto target = PercentAttenuation(volume, e);
    const auto ms = static_cast<DWORD>(FadeMilliseconds(seconds));
    for (DSSound* voice : Voices().playing) {
        voice->volume_percent = volume;
        (void)voice->FadeVolume(target, ms);
    }
}

// The two unnamed flags are accepted and ignored. Null names become empty strings instead of being
// dropped, so CmdBackVoice gets ten pairs with their positions kept.
void backvoice(int32_t channel, bool, bool, const char* n1, int32_t v1, const char* n2, int32_t v2, const char* n3,
               int32_t v3, const char* n4, int32_t v4, const char* n5, int32_t v5, const char* n6, int32_t v6,
               const char* n7, int32_t v7, const char* n8, int32_t v8, const char* n9, int32_t v9, const char* n10,
               int32_t v10) {
    const std::pair<const char*, int32_t> given[10] = {{n1, v1}, {n2, v2}, {n3, v3}, {n4, v4}, {n5, v5},
                                                       {n6, v6}, {n7, v7}, {n8, v8}, {n9, v9}, {n10, v10}};
    std::vector<std::pair<std::string, int32_t>> pairs;
    for (const auto& [name, value] : given) pairs.emplace_back(name ? name : "", value);
    CmdBackVoice(channel, pairs);
}

void stopbackvoice(int32_t channel) {
    auto& channels = BackVoiceChannels();
    // Channel 0 means every channel. The loop walks the live map, so CmdStopBackVoice must not
    // erase the record it is given.
    if (channel == 0) {
        for (auto& [number, record] : channels) CmdStopBackVoice(record);
        return;
    }
    if (const auto it = channels.find(channel); it != channels.end()) CmdStopBackVoice(it->second);
}

// The index counts from 0: 0 jumps to l1 and 15 to l16, while 16 is logged and refused. A null or
// empty label makes no jump.
void branch(int32_t index, const char* l1, const char* l2, const char* l3, const char* l4, const char* l5,
            const char* l6, const char* l7, const char* l8, const char* l9, const char* l10, const char* l11,
            const char* l12, const char* l13, const char* l14, const char* l15, const char* l16) {
    const char* labels[16] = {l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15, l16};
    if (index < 0 || index > 15) {
        DebugPrintA("Branch(%d): error no. (%d)", 16, index);
        return;
    }
    if (const char* label = labels[index]; label && *label) (void)JumpScript(label);
}

int saved_label(lua_State* state) {
    ScriptHost* host = GetScriptHost();
    if (!host) {
        dunvel::lua::bind::push_string(state, nullptr);
        return 1;
    }
    // The label belongs to the host, so it is pushed with false to keep Lua from collecting it.
    // The script holds a reference into the host, not a copy.
    dunvel::lua::bind::push_usertype(state, &host->saved_label(), "const", false);
    return 1;
}

void abort_save_point() {
    if (!ScriptLoading()) return;
    PageCommandState& pages = PageCommands();
    // The count is only ever raised: 3 with a target of 7 becomes 7, while 9 stays 9.
    pages.page_count = std::max(pages.page_count, Replay().target);
}

void curtain(bool on, double seconds) {
    // A negative time selects the default of half a second; 0 is kept as given.
    const double time = seconds >= 0.0 ? seconds : 0.5;
    const RECT area = SceneDrawingArea();
    // The curtain moves only when the drawing area is inset from the left or top. The cursor and
    // skip handling below happens either way.
    if (area.left > 0 || area.top > 0) {
        GetSceneState().curtain_closing = on;
        Story().curtain_timer = time;
    }
    EnterCursorState& cursor = EnterCursor();
    if (cursor.sprite) cursor.sprite->play_flags &= ~kSpriteVisible;
    cursor.flags &= ~2u;
    // Message skipping ends here unless MsgSkipLowCancelFlag is set. Mode and flag are cleared
    // together.
    if (!GetSystemFlagValue(MsgSkipLowCancelFlag)) {
        StoreSystemFlagWord(MsgSkipMode, 0);
        StoreSystemFlagWord(MsgSkipFlag, 0);
    }
}

bool playmovie(const char* name) { return CmdPlayMovie(name); }
bool waitmovie() { return false; }
void stopmovie() {}

bool is_exist_label(const char* label, const char* script) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    const char* path = nullptr;
    // A null or empty script, or one beginning with "*", leaves the path null, so LabelExists gets
    // no script path.
    if (script && *script && *script != '*') path = MakePathA(6, script);
    return host->LabelExists(path, label ? label : "");
}

// The kind picks where to look: 1 files, 2 textures, 3 scene layers, 4 scene sprites. Any other
// kind, like a null name, answers false.
bool is_exist(const char* name, int32_t kind) {
    if (!name) return false;
    switch (kind) {
    case 1: {
        ArchiveFindDataA found{};
        int where = 0;
        return FindFileA(name, &found, &where) == 1;
    }
    case 2: return D3DTexture::Find(name, false, D3DFMT_UNKNOWN) != nullptr;
    case 3: return FindSceneLayer(name) != nullptr;
    case 4: return FindSceneSprite(name) != nullptr;
    default: return false;
    }
}

void request_snapshot_for_save(bool now) {
    SnapshotFlags& f = Snapshot();
    // An immediate request overrides both the hold and the DisableSavePoint flag.
    if (now) {
        f.pending = 1;
        f.armed = 1;
        return;
    }
    const bool disabled = GetSystemFlagValue(DisableSavePoint);
    // Reads armed as the previous call left it, so it must come before the update below. With
    // armed 1, hold 0 and save points just disabled, this call still sets pending and then
    // disarms; the next one changes nothing. A hold blocks pending, but armed goes on following
    // the flag.
    if ((f.armed || !disabled) && f.hold == 0) f.pending = 1;
    f.armed = disabled ? 0 : 1;
}

void snapshot_for_save(bool now) {
    SnapshotFlags& f = Snapshot();
    if (!now) {
        if (f.pending) TakeSaveSnapshot();
        return;
    }
    // The disable flag and the hold are saved, lifted for the forced snapshot and put back at the
    // end. Pending and armed are not restored.
    const int32_t flag = SystemFlagWord(DisableSavePoint);
    const uint8_t hold = f.hold;
    StoreSystemFlagWord(DisableSavePoint, 0);
    f.hold = 0;
    f.pending = 1;
    f.armed = 1;
    SnapshotForSave();
    // Takes the snapshot here only if SnapshotForSave has left it pending.
    if (Snapshot().pending) TakeSaveSnapshot();
    StoreSystemFlagWord(DisableSavePoint, flag);
    Snapshot().hold = hold;
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_playmusic", &playmusic),
    DV_BINDING("_stopmusic", &stopmusic),
    DV_BINDING("_playsound", &playsound),
    DV_BINDING("_stopsound", &stopsound),
    DV_BINDING("_fadesound", &fadesound),
    DV_BINDING("_volume", &volume),
    DV_BINDING("_getregistry", &getregistry),
    DV_BINDING("_setregistry", &setregistry),
    DV_BINDING("_random", &RandomInRange),
    DV_BINDING("_frandom", &RandomFloatInRange),
    DV_BINDING("_clearlot", &clearlot),
    DV_BINDING("_setlot", &setlot),
    DV_BINDING("_totallot", &totallot),
    DV_BINDING("_getlot", &getlot),
    DV_BINDING("_playvoice", &playvoice),
    DV_BINDING("_stopvoice", &stopvoice),
    DV_BINDING("_getvoicetime", &getvoicetime),
    DV_BINDING("_is_onceplayvoice", &is_onceplayvoice),
    DV_BINDING("_getvoicevolume", &getvoicevolume),
    DV_BINDING("_fadevoice", &fadevoice),
    DV_BINDING("_backvoice", &backvoice),
    DV_BINDING("_stopbackvoice", &stopbackvoice),
};

// Branches and scene commands have tables of their own because ScriptApiRuns places other families
// between them and the sounds.
constexpr script_api::row_t kBranchRows[] = {
    DV_BINDING("_branch", &branch),
};

constexpr script_api::row_t kSceneRows[] = {
    script_api::row_t{"_saved_label", &saved_label},
    DV_BINDING("_abort_save_point", &abort_save_point),
    DV_BINDING("_curtain", &curtain),
    DV_BINDING("_playmovie", &playmovie),
    DV_BINDING("_waitmovie", &waitmovie),
    DV_BINDING("_stopmovie", &stopmovie),
    DV_BINDING("_is_exist_label", &is_exist_label),
    DV_BINDING("_is_exist", &is_exist),
    DV_BINDING("_request_snapshot_for_save", &request_snapshot_for_save),
    DV_BINDING("_snapshot_for_save", &snapshot_for_save),
};

}  // namespace

std::span<const script_api::row_t> SoundBindings() { return kRows; }
std::span<const script_api::row_t> BranchBindings() { return kBranchRows; }
std::span<const script_api::row_t> SceneCommandBindings() { return kSceneRows; }

std::vector<WeightedDrawEntry>& WeightedDrawList() { return g_draws; }

int32_t RandomInRange(int32_t a, int32_t b) {
    const int32_t r = draw_r();
    // Equal bounds mean a count, not a range: 6 and 6 with r = 20 gives 20 % 6 = 2, so answers run
    // from 0 to 5. Zero is answered directly, as a modulo by 0 is undefined.
    if (a == b) return a == 0 ? 0 : r % a;
    const int32_t m = std::min(a, b), big = std::max(a, b);
    // Both ends are included: 3 and 7 give n = 5, and r = 12 yields 3 + 2 = 5. The unsigned
    // arithmetic avoids signed overflow for distant bounds. The full int32 range wraps n to 0,
    // which the next line catches before the modulo.
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(big) - static_cast<uint32_t>(m) + 1u);
    if (n == 0) return m;
    return static_cast<int32_t>(static_cast<uint32_t>(m) + static_cast<uint32_t>(r % n));
}

double RandomFloatInRange(double a, double b) {
    const auto x = static_cast<float>(a), y = static_cast<float>(b);
    // The bounds are compared after narrowing to float, so doubles that differ only beyond float
    // precision count as equal. Equal bounds then scale a draw from 0 to just under 1 by that
    // value.
    if (x != y) return dunvel::random_float_range(std::min(x, y), std::max(x, y));
    return dunvel::random_float_range(0.0f, 0.99999994f) * x;
}

int32_t WeightedDrawTotal() {
    // Summed unsigned so that large weights wrap instead of overflowing; a total that turns
    // negative is refused by WeightedDraw.
    uint32_t sum = 0;
    for (const WeightedDrawEntry& e : WeightedDrawList()) sum += static_cast<uint32_t>(e.weight);
    return static_cast<int32_t>(sum);
}

// Entries (10, weight 1) and (20, weight 3) sum to 4. With r = 6, k is 2: the running total 1 does
// not exceed it, 4 does, so 20 is drawn. An empty list or a total of 0 or less answers -1, which a
// script cannot tell from an entry whose value is -1.
int32_t WeightedDraw(int32_t r) {
    const int32_t sum = WeightedDrawTotal();
    if (WeightedDrawList().empty() || sum <= 0) return -1;
    const int32_t k = r % sum;
    uint32_t running = 0;
    for (const WeightedDrawEntry& e : WeightedDrawList()) {
        // Keeps an entry of weight 0 from being drawn even when a negative r makes k negative.
        if (e.weight == 0) continue;
        running += static_cast<uint32_t>(e.weight);
        if (k < static_cast<int32_t>(running)) return e.value;
    }
    return -1;
}
