/*
 * Puts a character on the story scene in a numbered slot, moves it between slots, swaps its
 * picture or fades it out. Both public stand commands share one template, stand_command, which
 * searches the scene object list and either gives the stand it finds new commands or clears it and
 * makes another. PictureStand and ModelStand supply what differs between layers and models. Timed
 * changes are queued as command lists on the objects rather than played here.
 */
#include "script/scene/stand_pictures.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "script/scene/object_commands.h"
#include "script/scene/story_services.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// On a 1280 by 720 area starting at 0,0, slot 2 lands at x 640 and y 388.8. Row 1 is not looked up
// by stand_command, which turns slot 1 into 3 or keeps the old stand's place.
const StandSlot StandSlotTable[kStandSlotCount] = {
    {0.0f, 0.0f, 0.0f, 0},       {0.0f, 0.0f, 0.0f, 0},       {0.5f, 0.54f, 1.2f, 120}, {0.5f, 0.45f, 0.8f, 110},
    {0.25f, 0.45f, 0.8f, 108},   {0.75f, 0.45f, 0.8f, 109},   {0.5f, 0.5f, 0.6f, 100},  {0.2f, 0.5f, 0.6f, 98},
    {0.8f, 0.5f, 0.6f, 99},      {0.2f, 0.45f, 0.8f, 106},    {0.8f, 0.45f, 0.8f, 107},
};

namespace {

enum : int32_t { kMoveTo = 2, kAlpha = 4, kScale = 5, kRemove = 10 };

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool stand_name(const std::string& name) { return name.size() >= 2 && lower(name[0]) == 's' && name[1] == '_'; }

// Where the key first differs from the name (the key's length when the name
// begins with it).
size_t first_difference(const std::string& name, const std::string& key) {
    size_t i = 0;
    while (i < key.size() && i < name.size() && lower(key[i]) == lower(name[i])) ++i;
    return i;
}

// Another picture of the same character: the key goes on past the shared
// part with something other than a letter, or right after a digit.
bool same_character(const std::string& key, size_t at) {
    // Against a record "s_mia01" the key "s_mia02" differs at a digit and matches. "s_mia1b"
    // against "s_mia1a" differs at a letter, but a digit precedes it, so it matches too. "s_ken"
    // against "s_mia" does not.
    const bool letter = at < key.size() && std::isalpha(static_cast<unsigned char>(key[at]));
    const bool after_digit = at > 0 && std::isdigit(static_cast<unsigned char>(key[at - 1]));
    return !letter || after_digit;
}

struct Place {
    float x = 0, y = 0, scale = 0;
    int32_t priority = 0, slot = 0;
};

Place slot_place(int32_t slot) {
    const StandSlot& s = StandSlotTable[slot];
    const RECT area = SceneDrawingArea();
    Place p;
    p.x = static_cast<float>(area.left) + s.x * static_cast<float>(area.right - area.left);
    p.y = static_cast<float>(area.top) + s.y * static_cast<float>(area.bottom - area.top);
    p.scale = static_cast<float>(SceneDisplayScale()) * s.scale;
    p.priority = s.priority;
    p.slot = slot;
    return p;
}

bool file_exists(int kind, const std::string& name) {
    const char* path = MakePathA(kind, name.c_str());
    if (!path) return false;
    ArchiveFindDataA found{};
    int where = 0;
    return FindFileA(path, &found, &where) == 1;
}

ObjectCommand alpha(int32_t value, double seconds) { return {kAlpha, 0, seconds, CommandValue::Int(value), {}}; }
ObjectCommand remove_command() { return {kRemove, 0, 0.0, {}, {}}; }

// What differs between pictures and models: the part of a record that
// stands, its place, and how its commands run and are handed over.
struct PictureStand {
    using Object = CLayer;
    static constexpr int32_t kKind = kSceneStandPicture;
    static constexpr int kPathKind = 17;
    static Object* of(const SceneObject& r) { return r.layer; }
    static std::string path(const char* file) { return std::string("stand\\") + file; }
    // Reads the live position, so a stand replaced in the middle of a move hands on where it is
    // now, not where it was heading. The caller checks of() for null first.
    static Place place(const SceneObject& r) {
        return {r.layer->x, r.layer->y, r.layer->scale_x, r.priority, r.layer->stand_slot};
    }
    static std::vector<ObjectCommand>& commands(Object& o) { return o.commands; }
    static void reset(Object& o) { (void)RunLayerCommands(o, -1.0); }
    static void assign(Object& o, std::vector<ObjectCommand>& list) { AssignLayerCommands(o, list, 0); }
    static void moved(Object& o, int32_t slot) {
        o.base_scale = static_cast<float>(SceneDisplayScale());
        o.stand_slot = slot;
    }
    static Object* make(const std::string& key, std::string picture, const Place& p) {
        // With a width of 1280 and the left edge at 0, x 320 gets "l" and the exact middle, 640,
        // gets "r". The suffixed name is not looked up before loading.
        if (!file_exists(kPathKind, picture)) {
            const RECT area = SceneDrawingArea();
            picture += p.x < static_cast<float>((area.right - area.left) / 2) ? "l" : "r";
        }
        if (FAILED(LoadLayerPicture(kKind, key.c_str(), picture.c_str(), p.priority, 1.0f, 1.0f, false))) return nullptr;
        // Relies on LoadLayerPicture having put the new record at the end of the list, so nothing
        // may add an object between the two calls.
        CLayer* layer = SceneObjects().back().layer;
        layer->x = layer->base_x = p.x;
        layer->y = layer->base_y = p.y;
        layer->z = 0.0f;
        layer->scale_x = layer->scale_y = p.scale;
        layer->stand_slot = p.slot;
        layer->base_scale = static_cast<float>(SceneDisplayScale());
        layer->flags |= D3DPlane::flag_position_dirty;
        return layer;
    }
};

struct ModelStand {
    using Object = CM2DModel;
    static constexpr int32_t kKind = kSceneStandModel;
    static constexpr int kPathKind = 16;
    static Object* of(const SceneObject& r) { return r.model; }
    static std::string path(const char* file) { return std::string(file) + "\\" + file; }
    static Place place(const SceneObject& r) {
        return {r.model->GetPositionX(), r.model->GetPositionY(), r.model->GetScaleX(), r.priority, r.model->stand_slot};
    }
    static std::vector<ObjectCommand>& commands(Object& o) { return o.commands; }
    static void reset(Object& o) { (void)RunModelCommands(o, -1.0); }
    static void assign(Object& o, std::vector<ObjectCommand>& list) { AssignModelCommands(o, list, 0); }
    static void moved(Object& o, int32_t slot) { o.stand_slot = slot; }
    static Object* make(const std::string& key, std::string model, const Place& p) {
        if (!file_exists(kPathKind, model)) {
            const RECT area = SceneDrawingArea();
            model += p.x < static_cast<float>((area.right - area.left) / 2) ? "l" : "r";
        }
        CM2DModel* made = CreateSceneModel(key.c_str(), kKind, model.c_str(), p.priority);
        if (!made) return nullptr;
        made->SetPosition(p.x, p.y);
        made->base_x = p.x;
        made->base_y = p.y;
        made->SetScale(p.scale, p.scale);
        made->stand_slot = p.slot;
        return made;
    }
};

template <class Stand>
typename Stand::Object* stand_command(const char* file_name, int32_t slot, float t, int32_t easing, const char* key_name) {
    using Object = typename Stand::Object;
    if (slot < 0 || slot >= kStandSlotCount) {
        DebugPrintA("stand: slot %d is not a stand slot", slot);
        return nullptr;
    }
    const std::string file = file_name ? file_name : "";
    const std::string picture = Stand::path(file.c_str());
    if (!GetSystemFlagValue(AdvEffectFlag)) t = 0.0f;
    // A null key falls back to the file name, but an empty one stays empty and so asks for
    // removal, whatever the file is.
    const std::string key = key_name ? key_name : file;

    SceneList& list = SceneObjects();
    SceneList::iterator old = list.end();
    bool by_key = false;
    if (!key.empty()) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            Object* o = Stand::of(*it);
            if (!o || !stand_name(it->name)) continue;
            const size_t at = first_difference(it->name, key);
            if (at == key.size()) {
                if (slot != 1 && slot != Stand::place(*it).slot) {
                    std::vector<ObjectCommand>& pending = Stand::commands(*o);
                    // The last alpha in the list is where the fade would have ended, so the search
                    // runs from the back. Its target is read before the reset, which works on the
                    // same list.
                    const auto last_alpha = std::find_if(pending.rbegin(), pending.rend(),
                                                         [](const ObjectCommand& c) { return c.kind == kAlpha; });
                    const bool fading = last_alpha != pending.rend();
                    const int32_t fade_target = fading ? last_alpha->value1.i() : 0;
                    if (!pending.empty()) Stand::reset(*o);
                    const Place p = slot_place(slot);
                    std::vector<ObjectCommand> moves;
                    // The minus sign marks the move as not blocking. With t 0.5 the move and the
                    // scale below share the same half second; with a positive time the scale would
                    // wait for the move.
                    moves.emplace_back(kMoveTo, easing, -static_cast<double>(t), CommandValue::Float(p.x),
                                       CommandValue::Float(p.y));
                    moves.emplace_back(kScale, 0, static_cast<double>(t), CommandValue::Float(p.scale),
                                       CommandValue::Float(p.scale));
                    // Starts after the blocking scale and takes at most 0.3 seconds: t 0.5 gives
                    // 0.3, t 0.1 gives 0.1.
                    if (fading) moves.push_back(alpha(fade_target, std::min(static_cast<double>(t), 0.3)));
                    Stand::assign(*o, moves);
                    Stand::moved(*o, slot);
                    it->priority = p.priority;
                }
                return o;
            }
            if (slot == 1 && same_character(key, at)) {
                old = it;
                by_key = true;
                break;
            }
        }
    }
    if (old == list.end()) {
        // Row 1 of the table is all zeros and would put the stand in the corner at scale 0.
        if (slot == 1) slot = 3;
        old = std::find_if(list.begin(), list.end(), [slot](const SceneObject& r) {
            return r.kind == Stand::kKind && Stand::of(r) && Stand::place(r).slot == slot;
        });
    }
    // Copied before the old stand is cleared below, since its record is gone afterwards.
    const Place place = by_key ? Stand::place(*old) : slot_place(slot);

    std::vector<ObjectCommand> prepared;
    if (old != list.end()) {
        // A copy, because CmdClear removes the record that owns the name, and the capture adds a
        // FADE record to the same list first.
        const std::string old_name = old->name;
        if (!key.empty()) {
            (void)CaptureCrossFade(t);
            // Has to follow the capture, or the old stand would be missing from the frozen screen.
            // A failed capture is ignored and the swap happens without a fade.
            CmdClear(old_name.c_str());
        } else if (t > 0.0f) {
            std::vector<ObjectCommand> out{alpha(0, t), remove_command()};
            Stand::assign(*Stand::of(*old), out);
        } else {
            CmdClear(old_name.c_str());
        }
    } else if (!key.empty() && t > 0.0f) {
        // No old stand was found, so the new one fades itself in: alpha 0 at once, then 255 over
        // t. A replacement skips this because the FADE layer already hides the change.
        prepared.push_back(alpha(0, 0.0));
        prepared.push_back(alpha(255, t));
    }
    if (key.empty()) return nullptr;
    Object* made = Stand::make(key, picture, place);
    if (made) Stand::assign(*made, prepared);
    return made;
}

}  // namespace

CLayer* StandPictureCommand(const char* file, int32_t slot, float seconds, int32_t easing, const char* key) {
    return stand_command<PictureStand>(file, slot, seconds, easing, key);
}

CM2DModel* StandModelCommand(const char* file, int32_t slot, float seconds, int32_t easing, const char* key) {
    return stand_command<ModelStand>(file, slot, seconds, easing, key);
}

bool CaptureCrossFade(float seconds) {
    // Redraws the scene at full alpha so that the capture takes the present state, the old stand
    // included.
    story_services::scene().ScriptSceneDraw(1.0);
    if (FAILED(CaptureToLayer("FADE", nullptr, 1.0f, 0))) return false;
    SceneObject* fade = nullptr;
    // No break, so the last record named FADE wins if an earlier fade is still in the list.
    for (SceneObject& r : SceneObjects())
        if (r.layer && r.name == "FADE") fade = &r;
    if (!fade) return false;
    fade->priority = 199;
    std::vector<ObjectCommand> out{alpha(0, seconds), remove_command()};
    AssignLayerCommands(*fade->layer, out, 0);
    return true;
}
