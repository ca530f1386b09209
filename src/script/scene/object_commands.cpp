/*
 * Runs the timed commands of picture layers, sprites and Morph2D models by one time step per call.
 * A runner hands its object's list to walk, which gets a command's progress from CommandProgress
 * and calls the runner's lambda to turn it into a position, colour, scale or amplitude. Start
 * values are captured in the command itself, so later passes interpolate from a fixed point. An
 * unfinished blocking command ends the walk, so list order is also time order. Unless the walk
 * ended early, the runner then applies the shake, and for layers and sprites the texture filter.
 */
#include "script/scene/object_commands.h"

#include "app/start/startup.h"
#include "device/dsound_device.h"
#include "device/input_devices.h"
#include "device/sound_levels.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/sound_volume.h"
#include "engine/xorshift.h"
#include "platform/win32.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Counts absolute durations, whether commands block or overlap, so it is a sum and not a playback
// length: durations 3.0 and -2.0 add 5.0.
double g_command_time = 0.0;

constexpr float kDegrees = 57.295776f;
constexpr float kRadians = 0.017453292f;
constexpr float kShakeTick = 0.016666668f;

enum : int32_t {
    kPivot = 1,
    kMoveTo = 2,
    kMoveBy = 3,
    kFade = 4,
    kScale = 5,
    kRotate = 6,
    kShake = 8,
    kBlend = 9,
    kRemove = 10,
    kAnimation = 11,
    kRewind = 12,
    kPriority = 13,
    kScroll = 14,
    kSound = 15,
    kTint = 16,
    kLabel = 17,
};

bool active(const ObjectCommand& c) { return (c.flags & ObjectCommand::kActive) != 0; }
bool blocking(const ObjectCommand& c) { return (c.flags & ObjectCommand::kBlocking) != 0; }

float lerp(float start, float target, float p) { return start + (target - start) * p; }

// A channel of `start` moved towards that of `target` by p (whole steps).
uint32_t channel_towards(uint32_t start, uint32_t target, int shift, float p) {
    const int32_t s = static_cast<int32_t>((start >> shift) & 0xFF);
    const int32_t t = static_cast<int32_t>((target >> shift) & 0xFF);
    // The product is cut towards zero, so 10 towards 20 at p 0.25 gives 10 + 2 = 12. At p 1 the
    // target is reached exactly.
    const int32_t v = s + static_cast<int32_t>(static_cast<float>(t - s) * p);
    return (static_cast<uint32_t>(v) & 0xFF) << shift;
}

D3DCOLOR tint_towards(D3DCOLOR start, D3DCOLOR target, float p) {
    return channel_towards(start, target, 24, p) | channel_towards(start, target, 16, p) |
           channel_towards(start, target, 8, p) | channel_towards(start, target, 0, p);
}

D3DCOLOR fade_towards(D3DCOLOR start, int32_t target_alpha, float p) {
    const int32_t a = static_cast<int32_t>(start >> 24);
    const int32_t v = a + static_cast<int32_t>(static_cast<float>(target_alpha - a) * p);
    return (start & 0x00FFFFFFu) | ((static_cast<uint32_t>(v) & 0xFF) << 24);
}

// The rewind: back to the first label (whatever the text), or the whole
// list when there is none or the text is empty.
void rewind(std::vector<ObjectCommand>& list, const std::string& text) {
    size_t from = 0;
    if (!text.empty()) {
        const auto label = std::find_if(list.begin(), list.end(), [](const ObjectCommand& c) { return c.kind == kLabel; });
        if (label == list.end()) DebugPrintA("rewind error. is not found label [%s]", text.c_str());
        else from = static_cast<size_t>(label - list.begin()) + 1;
    }
    // Commands before the label keep their state. Outside skipping, the -1.0 step makes
    // CommandProgress clear the clock of a timed command, so it captures new start values when it
    // next runs instead of resuming from the old ones.
    for (size_t i = from; i < list.size(); ++i) {
        list[i].flags |= ObjectCommand::kActive;
        (void)CommandProgress(list[i], -1.0);
    }
}

// A sound command: the file played once at its volume under the buffer's
// and the sound effects' limits.
void play_command_sound(const ObjectCommand& c) {
    DirectSound* device = DirectSound::instance();
    if (!device) return;
    DSSound* sound = nullptr;
    if (FAILED(device->CreateWaveBuffer(MakePathA(8, c.text.c_str()), &sound, DSBCAPS_CTRLVOLUME, 0, 1.0f)) || !sound)
        return;
    // The command's 0..10000 volume and the limit are both shifted to DirectSound's scale of
    // hundredths of a decibel, where 0 is full volume and -10000 silence. A volume of 8000 becomes
    // -2000, and the quieter of the two is used.
    const int32_t limit = ApplyVolumeLimitSE(dunvel::sound::levels().sound) - 10000;
    sound->play_mode = 1;
    (void)sound->SetVolume(std::min(c.value1.i() - 10000, limit));
    (void)sound->PlayAndDelete();
}

void set_priority_of(const void* object, int32_t priority) {
    for (SceneObject& record : SceneObjects())
        if (record.layer == object || record.sprite == object || record.model == object) {
            record.priority = priority;
            return;
        }
}

// The shake step shared by the three runners: the clock moves on, and an
// object with an amplitude jumps to a random offset from its base once per
// 1/60 s.
template <class SetPosition>
void shake(double& clock, float amplitude_x, float amplitude_y, float base_x, float base_y, double step,
           SetPosition set_position) {
    clock += step;
    // At most one jump happens per call, however long the step, and the loop below drops the
    // surplus ticks: a step of 0.05 s gives one jump and not three.
    if ((amplitude_x != 0.0f || amplitude_y != 0.0f) && clock >= kShakeTick) {
        dunvel::xor128_engine& g = dunvel::xor128_global();
        const uint32_t r1 = g.next(), r2 = g.next(), r3 = g.next(), r4 = g.next();
        // Works in hundredths of a pixel: amplitude 2.5 gives m = 250 and a magnitude of 0.00 to
        // 2.49. An amplitude under 0.01 gives m = 0, caught first because a remainder by 0 is
        // undefined.
        const auto magnitude = [](uint32_t r, float amplitude) {
            const auto m = static_cast<int32_t>(std::fabs(amplitude * 100.0f));
            return m == 0 ? 0.0f : static_cast<float>(r % static_cast<uint32_t>(m)) / 100.0f;
        };
        const float mx = magnitude(r1, amplitude_x), my = magnitude(r2, amplitude_y);
        // The offset is applied to the base and not to the current position, so repeated jumps do
        // not make the object drift.
        const float y = (r3 & 1) ? base_y + my : base_y - my;
        const float x = (r4 & 1) ? base_x + mx : base_x - mx;
        set_position(x, y);
    }
    while (clock > kShakeTick) clock -= kShakeTick;
}

// What applying a command did to the pass.
enum class applied { go_on, remove, end_pass };

// The walk every runner shares; `apply` acts on one command with its
// progress and whether to capture start values. Returns the time step left
// for the end of the pass, or nothing when the pass ended early with result r.
struct walk_result {
    bool ended = false;
    int result = 1;
    double step = 0.0;
    bool moving = false;
};

// Commands run side by side in list order until an unfinished blocking one is met; those behind it
// get no time in this pass. The lambda may change the commands' flags but must not add or remove
// entries, since the loop holds references into the vector.
template <class Apply>
walk_result walk(std::vector<ObjectCommand>& list, double step, Apply apply) {
    walk_result out;
    bool running = false;
    bool stopped = false;
    for (size_t i = 0; i < list.size(); ++i) {
        ObjectCommand& c = list[i];
        const float p = CommandProgress(c, step);
        if (!active(c)) continue;
        // Cleared before apply runs, because a rewind command may sit in the range it reactivates.
        // Clearing it afterwards would switch it off again and break the loop.
        if (p == 1.0f) c.flags &= ~ObjectCommand::kActive;
        // Start values are normally taken on the pass with progress 0. The other two tests cover
        // commands that reach 1 without such a pass: instant ones, and timed ones completed by
        // skipping before they had started.
        const bool capture = c.duration == 0.0 || p == 0.0f || c.started == 0;
        const applied a = apply(c, p, capture, out.moving);
        if (a == applied::remove) return {true, 0, step, out.moving};
        if (a == applied::end_pass) return {true, 1, step, out.moving};
        ObjectCommand& now = list[i];
        if (active(now)) running = true;
        if (blocking(now)) {
            if (active(now)) {
                stopped = true;
                break;
            }
            // The time past the end of a blocking command goes to its successors, so a chain keeps
            // its total length. With duration 0.5 and elapsed 0.508, the next command starts with
            // 0.008 on its clock.
            step = now.elapsed - now.duration;
        }
    }
    // With nothing left active the list is emptied in this same pass, after the last command's
    // final values were applied. A rewind returns earlier, so a looping list survives.
    if (!stopped && !running) list.clear();
    out.step = step;
    return out;
}

// The picture's texture coordinates kept near the unit range after a scroll.
void scroll_plane(CLayer& layer, double step) {
    const UINT n = layer.vertex_count;
    if (layer.vertices.empty() || n == 0 || layer.stride < 28) return;
    const float du = layer.scroll_u * static_cast<float>(step), dv = layer.scroll_v * static_cast<float>(step);
    std::vector<float> us(n), vs(n);
    for (UINT i = 0; i < n; ++i) {
        uint8_t* v = layer.vertices.data() + size_t(i) * layer.stride;
        std::memcpy(&us[i], v + 20, 4);
        std::memcpy(&vs[i], v + 24, 4);
        us[i] += du;
        vs[i] += dv;
    }
    // Shifts the coordinates by one whole number shared by all vertices, which keeps their
    // differences and, with wrapping addressing, the picture: u from 1.2 to 2.2 becomes 0.2 to
    // 1.2. Without it a long scroll would grow the floats until they lose precision.
    const auto fold = [](std::vector<float>& values) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        float shift = 0.0f;
        if (*hi < -1.0f) shift = std::trunc(*hi);
        else if (*lo > 1.0f) shift = std::trunc(*lo);
        for (float& x : values) x -= shift;
    };
    fold(us);
    fold(vs);
    for (UINT i = 0; i < n; ++i) {
        uint8_t* v = layer.vertices.data() + size_t(i) * layer.stride;
        std::memcpy(v + 20, &us[i], 4);
        std::memcpy(v + 24, &vs[i], 4);
    }
    (void)layer.Transform(true);
}

bool whole(float v) { return std::floor(v) == v; }

}  // namespace

// The sign of the duration picks the mode: positive blocks the commands behind it until done,
// negative runs beside them for its absolute value, and 0 completes on its first pass. So -2.0 is
// stored as 2.0 without kBlocking.
ObjectCommand::ObjectCommand(int32_t kind_, int32_t easing_, double duration_, CommandValue v1, CommandValue v2)
    : flags(kActive), kind(kind_), value1(v1), value2(v2), duration(duration_), easing(easing_) {
    if (duration < 0.0) duration = -duration;
    else if (duration > 0.0) flags |= kBlocking;
    g_command_time += duration;
}

ObjectCommand::ObjectCommand(int32_t kind_, CommandValue v1, double duration_)
    : ObjectCommand(kind_, 0, duration_, v1, CommandValue{}) {}

double& CommandTimeTotal() { return g_command_time; }

float CommandProgress(ObjectCommand& c, double step) {
    // Completion is reported here before the clock is touched, so started stays 0 for a command
    // skipped before its first pass; walk relies on that to capture its start values.
    if (c.duration == 0.0 || GetSystemFlagValue(MsgSkipFlag)) return 1.0f;
    if (step < 0.0) {
        c.started = 0;
        c.elapsed = 0.0;
        return 0.0f;
    }
    c.elapsed += step;
    // The first pass reports 0 whatever the step, so that start values are captured, but its step
    // already counts: with duration 0.5 and steps of 0.1, linear progress runs 0, 0.4, 0.6, 0.8,
    // 1.
    if (c.started == 0) {
        c.started = 1;
        return 0.0f;
    }
    if (c.elapsed >= c.duration) return 1.0f;
    const float t = static_cast<float>(std::min(1.0, c.elapsed / c.duration));
    if (c.easing == 0) return t;
    // A hyperbolic curve from 0 to 1. Positive easing starts slowly and negative easing starts
    // fast: at t = 0.5, easing 1 gives e = 0.5 and progress 0.33, while easing -1 gives e = 2 and
    // 0.67. Easing 0 is handled above because it would make e 1 and divide by zero.
    const float k = static_cast<float>(c.easing);
    const float e = c.easing < 0 ? 1.0f - k : 1.0f / (k + 1.0f);
    return 1.0f - (e / ((e - 1.0f) * t + 1.0f) - 1.0f) / (e - 1.0f);
}

// Mode 0 drops what target was running, while modes 1 and 2 keep it with its progress. The two
// lists must be different vectors, because a vector cannot insert a range of itself.
void AssignCommandList(std::vector<ObjectCommand>& target, std::vector<ObjectCommand>& source, int32_t mode) {
    if (mode == 0) target = std::move(source);
    else if (mode == 1) target.insert(target.begin(), source.begin(), source.end());
    else if (mode == 2) target.insert(target.end(), source.begin(), source.end());
    source.clear();
}

namespace {
template <class Object>
void assign_with_moved(Object& object, std::vector<ObjectCommand>& source, int32_t mode) {
    AssignCommandList(object.commands, source, mode);
    // The combined list is searched, so a move already in the object's list counts too. The flag
    // is not cleared here when no move is found.
    if (std::any_of(object.commands.begin(), object.commands.end(),
                    [](const ObjectCommand& c) { return c.kind == kMoveTo || c.kind == kMoveBy; }))
        object.moved = 1;
}
}  // namespace

void AssignLayerCommands(CLayer& layer, std::vector<ObjectCommand>& source, int32_t mode) {
    assign_with_moved(layer, source, mode);
}
void AssignModelCommands(CM2DModel& model, std::vector<ObjectCommand>& source, int32_t mode) {
    assign_with_moved(model, source, mode);
}

int RunLayerCommands(CLayer& layer, double step) {
    std::vector<ObjectCommand>& list = layer.commands;
    const walk_result w = walk(list, step, [&](ObjectCommand& c, float p, bool capture, bool& moving) {
        switch (c.kind) {
        case kPivot:
            if (capture) c.start1 = CommandValue::Float(layer.pivot_x), c.start2 = CommandValue::Float(layer.pivot_y);
            // An instant pivot change also shifts the position and its shake base by the same
            // distance in scaled units: pivot x from 0 to 100 at base_scale 1.5 moves x by 150. A
            // timed one changes the pivot alone.
            if (c.duration == 0.0) {
                const float dx = (c.value1.f() - c.start1.f()) * layer.base_scale;
                const float dy = (c.value2.f() - c.start2.f()) * layer.base_scale;
                layer.x += dx, layer.y += dy, layer.base_x += dx, layer.base_y += dy;
            }
            layer.pivot_x = lerp(c.start1.f(), c.value1.f(), p);
            layer.pivot_y = lerp(c.start2.f(), c.value2.f(), p);
            layer.flags |= D3DPlane::flag_position_dirty;
            break;
        case kMoveTo:
        case kMoveBy:
            if (capture) c.start1 = CommandValue::Float(layer.x), c.start2 = CommandValue::Float(layer.y);
            if (c.kind == kMoveTo) {
                layer.x = lerp(c.start1.f(), c.value1.f(), p);
                layer.y = lerp(c.start2.f(), c.value2.f(), p);
                layer.z = 0.0f;
            } else {
                // The operand is an offset from the captured start: from x 100, a value of 50 ends
                // at 150, where a move to 50 ends at 50.
                layer.x = c.start1.f() + c.value1.f() * p;
                layer.y = c.start2.f() + c.value2.f() * p;
            }
            layer.base_x = layer.x, layer.base_y = layer.y;
            layer.flags |= D3DPlane::flag_position_dirty;
            if (c.duration != 0.0) moving = true;
            break;
        case kFade:
            if (capture) c.start1 = CommandValue::Int(static_cast<int32_t>(layer.colour));
            layer.colour = fade_towards(static_cast<D3DCOLOR>(c.start1.i()), c.value1.i(), p);
            layer.flags |= D3DPlane::flag_alpha_dirty;
            break;
        case kScale:
            // The operands are relative to base_scale, so the start is divided by it and the
            // result multiplied again: at base_scale 1.5 a target of 2 ends as 3. base_scale must
            // not be 0.
            if (capture)
                c.start1 = CommandValue::Float(layer.scale_x / layer.base_scale),
                c.start2 = CommandValue::Float(layer.scale_y / layer.base_scale);
            layer.scale_x = lerp(c.start1.f(), c.value1.f(), p) * layer.base_scale;
            layer.scale_y = lerp(c.start2.f(), c.value2.f(), p) * layer.base_scale;
            layer.flags |= D3DPlane::flag_position_dirty;
            if (layer.scale_x != 1.0f || layer.scale_y != 1.0f) moving = true;
            break;
        case kRotate:
            if (capture) c.start1 = CommandValue::Float(layer.angle * kDegrees);
            layer.angle = lerp(c.start1.f(), c.value1.f(), p) * kRadians;
            layer.flags |= D3DPlane::flag_position_dirty;
            if (layer.angle != 0.0f) moving = true;
            break;
        case kShake:
            // The command animates the amplitude alone; the jumps come from shake after the walk.
            // They go on after the command has finished, until a later one brings both amplitudes
            // to 0 and the layer back to its base.
            if (capture) c.start1 = CommandValue::Float(layer.shake_x), c.start2 = CommandValue::Float(layer.shake_y);
            layer.shake_x = lerp(c.start1.f(), c.value1.f(), p);
            layer.shake_y = lerp(c.start2.f(), c.value2.f(), p);
            if (layer.shake_x == 0.0f && layer.shake_y == 0.0f) {
                layer.x = layer.base_x, layer.y = layer.base_y;
                layer.flags |= D3DPlane::flag_position_dirty;
            }
            break;
        case kBlend: {
            // Source and destination factors by mode: 0 replaces the target, 1 blends by source
            // alpha, 2 adds the source weighted by its alpha, 3 darkens the target by the source
            // colour, 4 multiplies the target by its own inverse.
            static constexpr D3DBLEND factors[5][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                                       {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                                       {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                                       {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
                                                       {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR}};
            const int32_t mode = c.value1.i();
            if (mode < 0) layer.mosaic_size = c.value2.i();
            else if (mode <= 4) layer.source_blend = factors[mode][0], layer.dest_blend = factors[mode][1];
            break;
        }
        case kRemove: return applied::remove;
        case kRewind:
            rewind(list, c.text);
            return applied::end_pass;
        case kPriority: set_priority_of(&layer, c.value1.i()); break;
        case kScroll:
            if (capture) c.start1 = CommandValue::Float(layer.scroll_u), c.start2 = CommandValue::Float(layer.scroll_v);
            // This animates a speed in texture units per second, which scroll_plane applies after
            // the walk. The speed stays in force when the command is done, until another scroll
            // command sets it to 0.
            layer.scroll_u = lerp(c.start1.f(), c.value1.f(), p);
            layer.scroll_v = lerp(c.start2.f(), c.value2.f(), p);
            break;
        case kSound: play_command_sound(c); break;
        case kTint:
            if (capture) c.start1 = CommandValue::Int(static_cast<int32_t>(layer.colour));
            layer.colour = tint_towards(static_cast<D3DCOLOR>(c.start1.i()), static_cast<D3DCOLOR>(c.value1.i()), p);
            layer.flags |= D3DPlane::flag_colour_dirty;
            break;
        default: break;
        }
        return applied::go_on;
    });
    if (w.ended) return w.result;
    shake(layer.shake_clock, layer.shake_x, layer.shake_y, layer.base_x, layer.base_y, w.step, [&](float x, float y) {
        layer.x = x, layer.y = y;
        layer.flags |= D3DPlane::flag_position_dirty;
    });
    if ((layer.scroll_u != 0.0f || layer.scroll_v != 0.0f) && !layer.vertices.empty()) {
        scroll_plane(layer, w.step);
        layer.filter = D3DTEXF_LINEAR;
    } else {
        // Point sampling suits texels that fall one to one on pixels, so a timed move, a display
        // scale other than 1, scaling, rotation or a fractional pivot switches to linear.
        const bool still = !w.moving && SceneDisplayScale() == 1.0 && layer.scale_x == 1.0f && layer.scale_y == 1.0f &&
                           layer.angle == 0.0f && whole(layer.pivot_x) && whole(layer.pivot_y);
        layer.filter = still ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    }
    return 1;
}

int RunSpriteCommands(CSprite& sprite, double step) {
    std::vector<ObjectCommand>& list = sprite.commands;
    const walk_result w = walk(list, step, [&](ObjectCommand& c, float p, bool capture, bool&) {
        switch (c.kind) {
        case kMoveTo:
        case kMoveBy:
            if (capture) c.start1 = CommandValue::Float(sprite.x), c.start2 = CommandValue::Float(sprite.y);
            if (c.kind == kMoveTo) {
                sprite.x = lerp(c.start1.f(), c.value1.f(), p);
                sprite.y = lerp(c.start2.f(), c.value2.f(), p);
            } else {
                sprite.x = c.start1.f() + c.value1.f() * p;
                sprite.y = c.start2.f() + c.value2.f() * p;
            }
            sprite.base_x = sprite.x, sprite.base_y = sprite.y;
            RefreshLinkHover(sprite);
            break;
        case kFade:
            if (capture) c.start1 = CommandValue::Int(static_cast<int32_t>(sprite.colour));
            sprite.colour = fade_towards(static_cast<D3DCOLOR>(c.start1.i()), c.value1.i(), p);
            break;
        case kScale: {
            if (capture) c.start1 = CommandValue::Float(sprite.scale_x), c.start2 = CommandValue::Float(sprite.scale_y);
            // The display scale is applied to the target but not to the start, which was read from
            // the sprite already scaled: at a display scale of 1.5 a target of 2 ends as 3.
            const auto s = static_cast<float>(SceneDisplayScale());
            sprite.scale_x = lerp(c.start1.f(), c.value1.f() * s, p);
            sprite.scale_y = lerp(c.start2.f(), c.value2.f() * s, p);
            break;
        }
        case kShake:
            // Unlike the other two runners, this one takes the object's current position as the
            // base when the command starts.
            if (capture) {
                c.start1 = CommandValue::Float(sprite.shake_x), c.start2 = CommandValue::Float(sprite.shake_y);
                sprite.base_x = sprite.x, sprite.base_y = sprite.y;
            }
            sprite.shake_x = lerp(c.start1.f(), c.value1.f(), p);
            sprite.shake_y = lerp(c.start2.f(), c.value2.f(), p);
            if (sprite.shake_x == 0.0f && sprite.shake_y == 0.0f) sprite.x = sprite.base_x, sprite.y = sprite.base_y;
            break;
        case kBlend: sprite.blend_override = c.value1.i(); break;
        case kRemove: return applied::remove;
        case kAnimation: (void)sprite.SetAnimation(c.text.c_str(), c.value1.i() != 0 ? 25 : 9); break;
        case kRewind:
            rewind(list, c.text);
            return applied::end_pass;
        case kPriority: set_priority_of(&sprite, c.value1.i()); break;
        case kSound: play_command_sound(c); break;
        case kTint:
            if (capture) c.start1 = CommandValue::Int(static_cast<int32_t>(sprite.colour));
            sprite.colour = tint_towards(static_cast<D3DCOLOR>(c.start1.i()), static_cast<D3DCOLOR>(c.value1.i()), p);
            break;
        default: break;
        }
        return applied::go_on;
    });
    if (w.ended) return w.result;
    shake(sprite.shake_clock, sprite.shake_x, sprite.shake_y, sprite.base_x, sprite.base_y, w.step,
          [&](float x, float y) { sprite.x = x, sprite.y = y; });
    sprite.filter = sprite.HasTransform() ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    return 1;
}

int RunModelCommands(CM2DModel& model, double step) {
    std::vector<ObjectCommand>& list = model.commands;
    const walk_result w = walk(list, step, [&](ObjectCommand& c, float p, bool capture, bool&) {
        switch (c.kind) {
        case kPivot:
            if (capture) c.start1 = CommandValue::Float(model.GetPivotX()), c.start2 = CommandValue::Float(model.GetPivotY());
            if (c.duration == 0.0) {
                const float dx = c.value1.f() - c.start1.f(), dy = c.value2.f() - c.start2.f();
                model.SetPosition(model.GetPositionX() + dx, model.GetPositionY() + dy);
                model.base_x += dx, model.base_y += dy;
            }
            model.SetPivot(lerp(c.start1.f(), c.value1.f(), p), lerp(c.start2.f(), c.value2.f(), p));
            break;
        case kMoveTo:
        case kMoveBy: {
            if (capture)
                c.start1 = CommandValue::Float(model.GetPositionX()), c.start2 = CommandValue::Float(model.GetPositionY());
            float x, y;
            if (c.kind == kMoveTo) x = lerp(c.start1.f(), c.value1.f(), p), y = lerp(c.start2.f(), c.value2.f(), p);
            else x = c.start1.f() + c.value1.f() * p, y = c.start2.f() + c.value2.f() * p;
            model.SetPosition(x, y);
            model.base_x = x, model.base_y = y;
            break;
        }
        case kFade:
        // The model is given an opacity and no colour, so a tint uses just its top byte:
        // 0x80FF0000 fades to 128 / 255. The unsigned cast keeps the shift from dragging the sign
        // bit down.
        case kTint: {
            if (capture) c.start1 = CommandValue::Int(static_cast<int32_t>(model.GetAlpha() * 255.0f));
            const int32_t target = c.kind == kFade ? c.value1.i() : static_cast<int32_t>(static_cast<uint32_t>(c.value1.i()) >> 24);
            const int32_t start = c.start1.i();
            model.SetAlpha(static_cast<float>(start + static_cast<int32_t>(static_cast<float>(target - start) * p)) / 255.0f);
            break;
        }
        case kScale:
            if (capture) c.start1 = CommandValue::Float(model.GetScaleX()), c.start2 = CommandValue::Float(model.GetScaleY());
            model.SetScale(lerp(c.start1.f(), c.value1.f(), p), lerp(c.start2.f(), c.value2.f(), p));
            break;
        case kRotate:
            if (capture) c.start1 = CommandValue::Float(model.GetRotation() * kDegrees);
            model.SetRotation(lerp(c.start1.f(), c.value1.f(), p) * kRadians);
            break;
        case kShake:
            if (capture) c.start1 = CommandValue::Float(model.shake_x), c.start2 = CommandValue::Float(model.shake_y);
            model.shake_x = lerp(c.start1.f(), c.value1.f(), p);
            model.shake_y = lerp(c.start2.f(), c.value2.f(), p);
            if (model.shake_x == 0.0f && model.shake_y == 0.0f) model.SetPosition(model.base_x, model.base_y);
            break;
        case kRemove: return applied::remove;
        case kAnimation:
            (void)model.PlayMotionByName(c.text.c_str(), c.value1.i());
            model.drawn = 0;
            break;
        case kRewind:
            rewind(list, c.text);
            return applied::end_pass;
        case kPriority: set_priority_of(&model, c.value1.i()); break;
        case kSound: play_command_sound(c); break;
        default: break;
        }
        return applied::go_on;
    });
    if (w.ended) return w.result;
    shake(model.shake_clock, model.shake_x, model.shake_y, model.base_x, model.base_y, w.step,
          [&](float x, float y) { model.SetPosition(x, y); });
    return 1;
}

// Sends at most one message, for the first link whose named object is this sprite. SendMessageA
// returns after the window has handled the message, so the handler runs in the middle of a
// runner's walk and must leave the sprite's command list alone.
void RefreshLinkHover(const CSprite& sprite) {
    for (const SceneLink& link : Links().links) {
        const SceneObject* record = FindSceneObject(link.sprite_name.c_str());
        if (!record || record->sprite != &sprite) continue;
        const HWND window = dunvel::startup::AppState().main_window;
        if (!window) return;
        // WM_MOUSEMOVE packs client x in the low word and y in the high one. x is masked to 16
        // bits, since a cursor left of the window gives a negative value that would overwrite y:
        // -5 becomes 0xFFFB.
        const auto p = dunvel::input_services::shell().cursor_client_position();
        (void)SendMessageA(window, WM_MOUSEMOVE, GetMouseKeyFlags(),
                           static_cast<LPARAM>((static_cast<uint32_t>(p.y) << 16) | (static_cast<uint32_t>(p.x) & 0xFFFF)));
        return;
    }
}
