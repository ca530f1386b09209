/*
 * Runs sprite animations stored as streams of 16-bit codes and draws the cells of the frame
 * reached. Starting an animation points a sprite at its codes and runs a first update; each later
 * update adds time, reads segments (duration, frame list, move) as lists run out, and steps
 * through frames, calling back for letters and playing sounds. Drawing then picks the cells whose
 * frame matches the current one. Sprites share reference-counted data by file name, and every live
 * sprite stands in one global list, which has no lock. Callbacks can end or delete a sprite in
 * mid-update, so a 0 result means the sprite must not be touched again.
 */
#include "device/sprite.h"

#include "device/d3d_app.h"
#include "device/dsound_device.h"
#include "device/sound_levels.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/sound_volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

namespace {

namespace code = dunvel::device::sprite_code;

std::vector<ISprite*>& sprites() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<ISprite*>;
    return *list;
}

// Construction and CopyFrom both take the next value, so the first sprite gets 1 and a copy never
// keeps the serial of its source.
uint32_t next_serial = 0;
// Set only while StartAnimation runs its first update.
bool starting = false;
// The sprites destroyed while UpdateAll walks its snapshot.
std::unordered_set<ISprite*>* destroyed_in_walk = nullptr;

// A negative length means the name is null-terminated. Only a to z change, whatever the locale, so
// the keys of name_index must be upper-cased the same way to be found.
std::string upper_name(const char* name, int length) {
    std::string s = length < 0 ? std::string(name) : std::string(name, static_cast<size_t>(length));
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

// Saves sampler 0's mip filter and sets it for one cell.
struct mip_filter_scope {
    IDirect3DDevice9* d;
    DWORD saved = 0;
    bool have = false;
    mip_filter_scope(IDirect3DDevice9* device_, D3DTEXTUREFILTERTYPE filter, bool point) : d(device_) {
        // The old value must be read before the new one is set. If the read fails, the destructor
        // restores nothing, since saved would hold no real state.
        have = SUCCEEDED(d->GetSamplerState(0, D3DSAMP_MIPFILTER, &saved));
        DWORD mip = D3DTEXF_NONE;
        // Mip levels are used only with a filter above point, that is linear or better; point and
        // none always get D3DTEXF_NONE.
        if (dunvel::graphic_services::settings().mipmap_enabled && filter > D3DTEXF_POINT)
            mip = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
    }
    ~mip_filter_scope() {
        if (have) d->SetSamplerState(0, D3DSAMP_MIPFILTER, saved);
    }
};

}  // namespace

// ---- life ----

ISprite::ISprite() : base_line(std::numeric_limits<float>::quiet_NaN()), serial(++next_serial) {
    sprites().push_back(this);
}

ISprite::~ISprite() {
    // Drops this sprite's reference only; other sprites of the same file keep the data alive.
    if (data) data->Release();
    data = nullptr;
    auto& list = sprites();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // UpdateAll walks a copy of the list, so removal from the list alone would not stop it from
    // reaching this pointer.
    if (destroyed_in_walk) destroyed_in_walk->insert(this);
}

const std::vector<ISprite*>& ISprite::List() { return sprites(); }

// Null means either no memory or a failed load. In the second case the delete also takes the
// half-made sprite off the global list.
ISprite* ISprite::Create(const char* name, int mip_levels) {
    auto* sprite = new (std::nothrow) ISprite();
    if (!sprite) return nullptr;
    if (!sprite->Load(name, mip_levels)) {
        delete sprite;
        return nullptr;
    }
    return sprite;
}

// A failed load leaves the sprite as it was. Animation offsets and play flags are not reset, so an
// animation has to be started again once the data has changed.
bool ISprite::Load(const char* name, int mip_levels) {
    if (!name) return false;
    SpriteData* found = SpriteData::Find(name);
    if (found) {
        // Data already in memory is shared as it is: the file is not read again and mip_levels has
        // no effect on it.
        found->AddRef();
    } else {
        found = SpriteData::Create(name);
        if (!found) return false;
        const std::string path = MakePathA(5, name);
        if (!LoadFile(path.c_str(), found, mip_levels, name)) {
            found->Release();
            return false;
        }
    }
    // The new reference is already held here, so loading the same name again cannot free the data
    // in between.
    if (data) data->Release();
    data = found;
    scale_x = scale_y = 1.0f;
    camera_offset = 1.0f;
    colour = 0xFFFFFFFF;
    filter = D3DTEXF_POINT;
    manual = 0;
    sound_count = data->sound_count;
    return true;
}

// Makes this sprite continue from the same point as the other. The code positions are offsets into
// the shared data, so they stay valid in the copy. The callbacks and their user values come along
// too, so both sprites then call the same functions.
void ISprite::CopyFrom(const ISprite& other) {
    if (&other == this) return;
    if (other.data) other.data->AddRef();
    SpriteData* old = data;
    data = other.data;
    if (old) old->Release();
    play_flags = other.play_flags;
    spx_offset = other.spx_offset;
    x = other.x, y = other.y, z = other.z;
    move_step = other.move_step;
    angle = other.angle;
    base_line = other.base_line;
    total_time = other.total_time, list_length = other.list_length, list_time = other.list_time;
    current_frame = other.current_frame;
    frame_duration = other.frame_duration;
    frame_time = other.frame_time;
    move_steps = other.move_steps, steps_done = other.steps_done, in_list = other.in_list;
    animation_name = other.animation_name;
    code_start = other.code_start, list_pointer = other.list_pointer, command_pointer = other.command_pointer;
    bounds = other.bounds;
    bounds_empty = other.bounds_empty;
    drawn = other.drawn;
    blend_override = other.blend_override;
    scale_x = other.scale_x, scale_y = other.scale_y;
    camera_offset = other.camera_offset;
    colour = other.colour;
    light_factor = other.light_factor;
    speed = other.speed;
    filter = other.filter;
    manual = other.manual;
    pixels_per_unit = other.pixels_per_unit;
    depth_factor = other.depth_factor;
    sound_count = other.sound_count;
    update_callback = other.update_callback, update_user = other.update_user;
    end_callback = other.end_callback, end_user = other.end_user;
    letter_callback = other.letter_callback, letter_user = other.letter_user;
    serial = ++next_serial;
}

// ---- animations ----

int ISprite::FindAnimation(const char* name, int length) const {
    // -1 stands for no data, a null name and an unknown name alike; callers cannot tell them
    // apart.
    if (!data || !name) return -1;
    auto it = data->name_index.find(upper_name(name, length));
    return it == data->name_index.end() ? -1 : it->second;
}

const SpriteAnimation* ISprite::GetAnimationRecord(const char* name, int length) const {
    const int index = FindAnimation(name, length);
    // The pointer leads into the shared data, so it is good only as long as that data stays
    // loaded.
    return index < 0 ? nullptr : &data->animations[static_cast<size_t>(index)];
}

bool ISprite::SetAnimation(const char* name, DWORD flags) {
    return StartAnimation(GetAnimationRecord(name, -1), flags);
}

// The record must come from this sprite's own data, because its codes value is an offset into that
// data's code. With a null record, as for an unknown name, the animation already running goes on
// untouched.
bool ISprite::StartAnimation(const SpriteAnimation* animation, DWORD flags, double start_time) {
    if (!data || !animation) return false;
    animation_name = animation->name;
    code_start = command_pointer = animation->codes;
    list_pointer = code_start;
    current_frame = -1;
    frame_duration = 20;
    speed = 1.0f;
    total_time = list_length = list_time = frame_time = 0;
    move_step = {0, 0, 0};
    move_steps = steps_done = in_list = 0;
    play_flags = flags;
    // Lets Update get past its check for a zero step, so the first segment is read and its first
    // frame shown without any time passing. Without flag_playing in flags, Update still returns
    // early and no frame is set.
    starting = true;
    Update(0.0);
    starting = false;
    // Catches up in one step. Lists passed completely call their letters but play no sounds; the
    // list reached last goes through show_frame, which does play them.
    if (start_time != 0.0 && (play_flags & flag_playing)) Update(start_time);
    return true;
}

void ISprite::apply_move_step() {
    if (steps_done >= move_steps) return;
    ++steps_done;
    // Spx data moves a separate offset by the exact step, while other sprites move x and y by
    // whole pixels. A move of 10 over 4 frames is 2.5 a step, truncated to 2, so the sprite moves
    // 8.
    if (data->is_spx) {
        spx_offset += move_step;
        return;
    }
    float dx = std::trunc(move_step.x), dy = std::trunc(move_step.y);
    if (play_flags & flag_mirror_x) dx = -dx;
    if (play_flags & flag_mirror_y) dy = -dy;
    x += dx;
    y += dy;
}

// Reads the next segment at command_pointer: an optional duration, list and move, in that order.
// Positions count bytes and a code takes two. Returns 0 when the end callback stopped the sprite,
// 1 when there is nothing more to play, and 2 when a segment was read.
int ISprite::read_segment() {
    if (code(command_pointer) == code::end) {
        // Called on every pass, looped or not, and before the rewind. After an answer of 0 no
        // member is used again, so the callback may have destroyed the sprite.
        if (end_callback && end_callback(this, list_time, end_user) == 0) return 0;
        command_pointer = code_start;
        frame_duration = 20;
        // Update has already taken off the finished list's length, so list_time is the time left
        // over. Carrying it into the new pass keeps a loop from drifting.
        total_time = list_time;
        list_length = 0;
        frame_time = list_time;
        if (!(play_flags & flag_loop)) {
            play_flags &= ~flag_playing;
            return 1;
        }
        // An animation made of nothing but the end code would otherwise be rewound again and
        // again.
        if (code(command_pointer) == code::end) return 1;
    }
    // A segment without its own duration keeps the one before it; a rewind returns to 20 ms.
    if (code(command_pointer) == code::duration) {
        frame_duration = code(command_pointer + 2);
        command_pointer += 4;
    }
    int n = 0;
    in_list = 0;
    list_length = 0;
    if (code(command_pointer) == code::list) {
        list_pointer = command_pointer + 2;
        size_t at = list_pointer;
        // Counts the frames only, since letters and sounds take no time. They are stepped over by
        // four bytes, code and operand. Three frames of 100 ms with a letter between them give a
        // list_length of 0.3 seconds.
        for (;;) {
            const uint16_t c = code(at);
            if (c == code::list_end || c == code::end) break;
            if (c == code::letter || c == code::sound) {
                at += 4;
                continue;
            }
            ++n;
            at += 2;
        }
        // A list cut off by the end code leaves the pointer on that code, so the next read sees
        // the end of the animation.
        command_pointer = code(at) == code::list_end ? at + 2 : at;
        list_length = frame_duration * n / 1000.0;
        in_list = 1;
    }
    move_steps = steps_done = 0;
    if (code(command_pointer) == code::move) {
        D3DXVECTOR3 total;
        // Spx moves hold three floats, 14 bytes with the code; the others hold two signed 16-bit
        // values, 6 bytes.
        if (data->is_spx) {
            total = {data->float_at(command_pointer + 2), data->float_at(command_pointer + 6),
                     data->float_at(command_pointer + 10)};
            command_pointer += 14;
        } else {
            total = {static_cast<float>(static_cast<int16_t>(code(command_pointer + 2))),
                     static_cast<float>(static_cast<int16_t>(code(command_pointer + 4))), 0.0f};
            command_pointer += 6;
        }
        // A move over no frames has nothing to spread over.
        if (n > 0) {
            move_step = total / static_cast<float>(n);
            if (move_step.x != 0 || move_step.y != 0 || move_step.z != 0) move_steps = n;
        }
    }
    return 2;
}

// Moves on to the next frame, handling the letters and sounds before it. Returns false once the
// sprite has deleted itself; the caller must then return without using any member.
bool ISprite::show_frame() {
    for (;;) {
        const uint16_t c = code(list_pointer);
        if (c == code::list_end || c == code::end) {
            in_list = 0;
            return true;
        }
        if (c == code::letter) {
            const int letter = code(list_pointer + 2);
            // Advanced before the call, because the callback may start another animation and so
            // set list_pointer anew; adding 4 afterwards would skip into the new list.
            list_pointer += 4;
            if (letter_callback && letter_callback(this, letter, letter_user) == 0) {
                // Since a letter callback answering 0 deletes the sprite here, such a sprite must
                // have been made with new.
                delete this;
                return false;
            }
            continue;
        }
        if (c == code::sound) {
            const uint16_t index = code(list_pointer + 2);
            list_pointer += 4;
            if (index < SpriteData::max_sounds && data->sounds[index]) {
                DSSound* sound = data->sounds[index];
                // Shifts the level to DirectSound's scale, where 0 is full volume: a limited level
                // of 10000 becomes 0 and 7000 becomes -3000.
                sound->SetVolume(ApplyVolumeLimitSE(dunvel::sound::levels().sound) - 10000);
                if (sound->buffer()) sound->buffer()->Play(0, 0, 0);
            }
            continue;
        }
        current_frame = c;
        apply_move_step();
        list_pointer += 2;
        // Closing the list together with its last frame keeps that frame on show until list_time
        // passes list_length.
        if (code(list_pointer) == code::list_end) in_list = 0;
        return true;
    }
}

// Advances the animation by step seconds times speed. Returns 1 to go on, or 0 without data or
// when a callback ended the sprite, which may then no longer exist.
int ISprite::Update(double step) {
    if (!data) return 0;
    // Cleared before the early return, so stopped sprites also count as not drawn until the next
    // Draw.
    drawn = 0;
    const bool start = starting;
    if (!(play_flags & flag_playing) || data->code.empty() || (step == 0 && !start)) return 1;
    const double scaled = step * speed;
    total_time += scaled;
    list_time += scaled;
    frame_time += scaled;

    bool segment_read = false;
    int rewinds_without_time = 0;
    double pass_length = 0;
    bool once = start;
    // Goes round once for each list that has run out, so one long step can pass several segments.
    // On a start it goes round exactly once, whatever the times are.
    while (once || list_time > list_length) {
        once = false;
        // The rest of the current list: frames and moves, letters called,
        // sounds left silent.
        while (in_list) {
            const uint16_t c = code(list_pointer);
            if (c == code::list_end || c == code::end) break;
            if (c == code::letter) {
                const int letter = code(list_pointer + 2);
                list_pointer += 4;
                if (letter_callback && letter_callback(this, letter, letter_user) == 0) {
                    delete this;
                    return 0;
                }
                continue;
            }
            if (c == code::sound) {
                list_pointer += 4;
                continue;
            }
            current_frame = c;
            apply_move_step();
            list_pointer += 2;
        }
        in_list = 0;
        const int remaining = move_steps - steps_done;
        if (remaining > 0) {
            if (data->is_spx) {
                spx_offset += move_step * static_cast<float>(remaining);
            } else {
                // Steps still owed are made in one go, and the truncation applies to their sum:
                // three steps of 2.5 give 7, where single steps give 6.
                float dx = std::trunc(move_step.x * remaining), dy = std::trunc(move_step.y * remaining);
                if (play_flags & flag_mirror_x) dx = -dx;
                if (play_flags & flag_mirror_y) dy = -dy;
                x += dx;
                y += dy;
            }
            steps_done = move_steps;
        }
        if (scaled > 0) {
            // Keeps the overrun for the next list: 0.35 seconds into a list of 0.3 leaves 0.05. A
            // start passes no time, so nothing is taken off.
            list_time -= list_length;
            frame_time = list_time;
        }
        const size_t before = command_pointer;
        const int r = read_segment();
        if (r == 0) return 0;
        if (r == 1) {
            segment_read = false;
            break;
        }
        segment_read = true;
        pass_length += list_length;
        // A pointer that has not moved forward means the codes were rewound or nothing was
        // consumed. Two such rounds without any list length end the loop. One is not enough, as
        // the first pass may have been entered near its end.
        if (command_pointer <= before) {
            // Rewound: a whole pass that consumed no time would spin for ever.
            if (pass_length == 0 && ++rewinds_without_time >= 2) break;
            pass_length = list_length;
        }
        if (start) break;
    }

    // Runs after segments have changed but before new frames are shown, and gets the step already
    // multiplied by speed. An answer of 0 leaves those frames unshown.
    if (scaled > 0 && update_callback && update_callback(this, scaled, update_user) == 0) return 0;

    const double duration = frame_duration / 1000.0;
    // The first frame of a new segment shows at once, without waiting for a duration to pass.
    if (segment_read && in_list) {
        if (!show_frame()) return 0;
    }
    // With frames of 100 ms and 0.25 seconds left in a new list, the first frame shows above, then
    // 0.15 and 0.05 remain after the second and third, and the third stays.
    while (in_list && frame_time > duration) {
        frame_time -= duration;
        if (!show_frame()) return 0;
    }
    return 1;
}

void ISprite::UpdateAll(double step) {
    if (step == 0) {
        for (ISprite* s : sprites()) s->drawn = 0;
        return;
    }
    // Callbacks can create and delete sprites, which changes the live list. Walking a copy keeps
    // the loop valid; sprites created on the way wait for the next call.
    const std::vector<ISprite*> snapshot = sprites();
    std::unordered_set<ISprite*> destroyed;
    std::unordered_set<ISprite*>* outer = destroyed_in_walk;
    destroyed_in_walk = &destroyed;
    for (ISprite* s : snapshot) {
        if (!destroyed.empty() && destroyed.count(s)) continue;
        if (s->manual == 0) s->Update(step);
    }
    destroyed_in_walk = outer;
    // A destructor reports only to the innermost walk, so a nested call must hand its destroyed
    // sprites to the outer one, whose snapshot may still hold them.
    if (outer) outer->insert(destroyed.begin(), destroyed.end());
}

// ---- drawing ----

void ISprite::GetBoundingRect(RECT* out) const {
    // Without data the rectangle is inverted, which sets it apart from the all-zero one of a
    // sprite that drew no cells.
    if (!data) {
        *out = {0, 0, -1, -1};
        return;
    }
    *out = bounds;
}

// A position between pixels counts as a transform too: x = 10.5 answers true even without angle or
// scale.
bool ISprite::HasTransform() const {
    return !(angle == 0 && scale_x == 1.0f && scale_y == 1.0f && std::trunc(x) == x && std::trunc(y) == y);
}

void ISprite::Draw(bool set_blend) {
    bounds = {0, 0, 0, 0};
    bounds_empty = true;
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!data || !d) return;
    const bool mirror_x = play_flags & flag_mirror_x, mirror_y = play_flags & flag_mirror_y;
    const bool fractional = play_flags & flag_fractional;
    auto whole = [&](float v) { return fractional ? v : std::trunc(v); };
    float base_y = 0;
    bool base_known = !std::isnan(base_line);
    // The height the whole sprite turns about. With y = 300, a base_line of 20 and scale 1 it is
    // 280, or 320 when mirrored vertically. NaN means no base line was set.
    if (base_known) base_y = mirror_y ? y + base_line * scale_y : y - base_line * scale_y;
    for (const SpriteCell& cell : data->cells) {
        if (cell.frame != current_frame) continue;
        D3DTexture* texture = data->textures[cell.texture];
        if (set_blend) {
            int mode = data->blend_modes[cell.texture];
            // 5 stands for no override. Cells of mode 2 or 3 keep their own mode even when an
            // override is set.
            if (blend_override != 5 && mode != 2 && mode != 3) mode = blend_override;
            // The default is plain alpha blending. Mode 2 adds the source times its alpha, mode 3
            // gives dest * (1 - src), and mode 4 gives dest * (1 - dest). The states stay set
            // after the draw.
            DWORD src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
            if (mode == 2) dst = D3DBLEND_ONE;
            else if (mode == 3) src = D3DBLEND_ZERO, dst = D3DBLEND_INVSRCCOLOR;
            else if (mode == 4) src = D3DBLEND_ZERO, dst = D3DBLEND_INVDESTCOLOR;
            d->SetRenderState(D3DRS_SRCBLEND, src);
            d->SetRenderState(D3DRS_DESTBLEND, dst);
        }
        const float width = float(cell.source.right - cell.source.left);
        const float height = float(cell.source.bottom - cell.source.top);
        RECTF source{float(cell.source.left), float(cell.source.top), float(cell.source.right),
                     float(cell.source.bottom)};
        float ox = float(cell.offset_x), oy = float(cell.offset_y);
        if (mirror_x) {
            std::swap(source.left, source.right);
            // Reflects the cell about the sprite's position: offset 5 and width 20 cover 5 .. 25,
            // mirrored -25 .. -5. The swapped source edges flip the picture itself.
            ox = -width - ox;
        }
        if (mirror_y) {
            std::swap(source.top, source.bottom);
            oy = -height - oy;
        }
        // Position and offset are truncated separately, so a cell keeps its size and place within
        // the sprite while x and y drift: 10.6 and 3.6 give 13, not 14.
        RECTF dest{whole(x) + whole(ox * scale_x), whole(y) + whole(oy * scale_y),
                   whole(x) + whole((width + ox) * scale_x), whole(y) + whole((height + oy) * scale_y)};
        if (filter != D3DTEXF_NONE) {
            d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        }
        mip_filter_scope mip(d, filter, play_flags & flag_point_mip);
        // Depth is a global that other drawing reads too, so it is put back after each cell.
        const float saved_z = D3D_ScreenZ;
        D3D_ScreenZ = (play_flags & flag_own_depth) ? z : 0.0f;
        if (angle == 0 && cell.pitch == 0 && cell.yaw == 0 && cell.roll == 0) {
            D3DTexture::DrawF(texture, &dest, &source, colour, 0.0f);
        } else {
            if (!base_known) {
                // Without a base line the middle of the first turned cell serves, and it is kept
                // for the later cells so that they all turn about the same height.
                base_y = (dest.top + dest.bottom) * 0.5f;
                base_known = true;
            }
            // A missing texture or a zero size divides by 1 instead of 0. Otherwise source.left 32
            // on a texture 128 wide gives 0.25.
            const float tw = texture && texture->texture_width ? float(texture->texture_width) : 1.0f;
            const float th = texture && texture->texture_height ? float(texture->texture_height) : 1.0f;
            TVertex v[4] = {
                {dest.left, dest.top, D3D_ScreenZ, 1, colour, source.left / tw, source.top / th},
                {dest.right, dest.top, D3D_ScreenZ, 1, colour, source.right / tw, source.top / th},
                {dest.left, dest.bottom, D3D_ScreenZ, 1, colour, source.left / tw, source.bottom / th},
                {dest.right, dest.bottom, D3D_ScreenZ, 1, colour, source.right / tw, source.bottom / th},
            };
            const float cx = (dest.left + dest.right) * 0.5f, cy = (dest.top + dest.bottom) * 0.5f;
            const float yaw = mirror_x ? -cell.yaw : cell.yaw;
            const float pitch = mirror_y ? cell.pitch : -cell.pitch;
            // Mirroring one axis reverses the sense of a roll; mirroring both is a half turn and
            // leaves it as it was.
            const float roll = mirror_x == mirror_y ? -cell.roll : cell.roll;
            D3DXMATRIX m, turn;
            D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
            D3DXMatrixRotationZ(&turn, angle);
            // Each corner turns twice: about the cell's centre by the cell's own angles, then
            // about x and base_y by the sprite's angle. The depth from the first turn is dropped,
            // so a tilt only narrows the cell: a yaw of 60 degrees brings a half width of 10 to 5.
            for (TVertex& vertex : v) {
                D3DXVECTOR3 p(vertex.x - cx, vertex.y - cy, 0);
                D3DXVec3TransformCoord(&p, &p, &m);
                D3DXVECTOR3 q(p.x + cx - x, p.y + cy - base_y, 0);
                D3DXVec3TransformCoord(&q, &q, &turn);
                vertex.x = q.x + x;
                vertex.y = q.y + base_y;
            }
            const HRESULT hr = D3DTexture::DrawPrimitive(texture, TVertex_FVF, v, sizeof(TVertex));
            if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(hr));
        }
        D3D_ScreenZ = saved_z;
        // Taken from the rectangle before any turning, so the bounds do not follow angle or the
        // cell's own angles. Min and max are needed because a negative scale swaps the edges.
        const RECT cell_bounds{static_cast<LONG>(std::min(dest.left, dest.right)),
                               static_cast<LONG>(std::min(dest.top, dest.bottom)),
                               static_cast<LONG>(std::max(dest.left, dest.right)),
                               static_cast<LONG>(std::max(dest.top, dest.bottom))};
        if (bounds_empty) {
            bounds = cell_bounds;
            bounds_empty = false;
        } else {
            bounds.left = std::min(bounds.left, cell_bounds.left);
            bounds.top = std::min(bounds.top, cell_bounds.top);
            bounds.right = std::max(bounds.right, cell_bounds.right);
            bounds.bottom = std::max(bounds.bottom, cell_bounds.bottom);
        }
    }
    // Set even if no cell matched the frame, but not when data or device was absent.
    drawn = 1;
}
