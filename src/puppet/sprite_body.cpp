/*
 * Turns motion requests into animations of an owned ISprite and draws that sprite under
 * temporarily changed device states. The play calls go through resolve, which settles the
 * direction and finds the matching animation, and then start it at a time offset. A repeat also
 * installs an end callback that leads back to this object. advance moves the time, update writes
 * direction, placement and colour into the sprite, and draw uses what update left there, so update
 * has to precede draw. The playing flag decides whether advance passes real time or zero.
 */
#include "puppet/sprite_body.h"

#include "device/d3d_app.h"
#include "device/sprite.h"
#include "engine/graphic.h"
#include "puppet/implement.h"

#include <cmath>
#include <limits>
#include <optional>

namespace dunvel::puppet {

namespace {

// A step above zero that is lost in rounding when added to an ordinary play time: 1.0 plus this is
// still 1.0.
constexpr double smallest_normal = 2.2250738585072014e-308;

IDirect3DDevice9* current_device() {
    D3DApp* app = D3DApp::instance();
    return app ? app->device : nullptr;
}

// One render state read on entry and, when the read succeeded, written
// back on exit.
class saved_state_t {
public:
    saved_state_t(IDirect3DDevice9* device, D3DRENDERSTATETYPE state) : device_(device), state_(state) {
        // A null device or a failed read leaves have_ false, and the destructor then writes
        // nothing back.
        have_ = device_ && SUCCEEDED(device_->GetRenderState(state_, &value_));
    }
    ~saved_state_t() {
        if (have_) device_->SetRenderState(state_, value_);
    }
    saved_state_t(const saved_state_t&) = delete;
    saved_state_t& operator=(const saved_state_t&) = delete;
    bool have() const { return have_; }

private:
    IDirect3DDevice9* device_;
    D3DRENDERSTATETYPE state_;
    DWORD value_ = 0;
    bool have_ = false;
};

// Fog off and the sprite marked as drawing for the scope.
class fog_off_scope {
public:
    // fog_ is initialized before the body runs, so it holds the old fog value before fog is
    // switched off. The sprite must not be null.
    explicit fog_off_scope(ISprite* sprite) : fog_(current_device(), D3DRS_FOGENABLE), sprite_(sprite) {
        if (fog_.have()) current_device()->SetRenderState(D3DRS_FOGENABLE, FALSE);
        sprite_->play_flags |= sprite_t::flag_drawing;
    }
    // The flag is cleared first; the fog state comes back afterwards, when the member fog_ is
    // destroyed.
    ~fog_off_scope() { sprite_->play_flags &= ~sprite_t::flag_drawing; }
    fog_off_scope(const fog_off_scope&) = delete;
    fog_off_scope& operator=(const fog_off_scope&) = delete;

private:
    saved_state_t fog_;
    ISprite* sprite_;
};

void set_state(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value) {
    if (device) device->SetRenderState(state, value);
}

}  // namespace

sprite_t::sprite_t(ISprite* sprite, int suffix_style) : suffix_style(suffix_style), owned_(sprite), sprite_(sprite) {}

sprite_t::~sprite_t() = default;

sprite_t::sprite_t(const sprite_t& other)
    : holder_t(other), suffix_style(other.suffix_style), repeats_left(other.repeats_left), blended(other.blended) {
    // A copy starts out stopped: advance gives it steps of zero until one of the play calls
    // succeeds.
    playing = false;
    if (!other.sprite_) return;
    owned_ = std::make_unique<ISprite>();
    owned_->CopyFrom(*other.sprite_);
    sprite_ = owned_.get();
    // The copied end callback counts the copy's own repeats.
    if (sprite_->end_user == &other) sprite_->end_user = this;
}

void sprite_t::collect_drawables(std::vector<std::shared_ptr<const void>>& list) {
    if (!sprite_) return;
    auto copy = std::make_shared<ISprite>();
    copy->CopyFrom(*sprite_);
    // A drawable copy is drawn, never asked to end this body's motion.
    copy->end_callback = nullptr;
    copy->end_user = nullptr;
    list.push_back(std::move(copy));
}

// The copy constructor is private, which std::make_unique could not reach.
std::unique_ptr<holder_t> sprite_t::clone() const { return std::unique_ptr<holder_t>(new sprite_t(*this)); }

// The sprite must exist, which callers check first. An index of -1 from a failed search gives 0.0,
// and a duration of 1500 gives 1.5 seconds.
double sprite_t::length_at(int index) const {
    if (index < 0 || !sprite_->data || static_cast<size_t>(index) >= sprite_->data->animations.size()) return 0.0;
    const auto ms = static_cast<uint32_t>(sprite_->data->animations[static_cast<size_t>(index)].duration);
    return static_cast<double>(ms) * 0.001;
}

double sprite_t::directional_length(const string_t& motion) {
    if (!sprite_) return 0.0;
    // The first variant present in the table decides, even when its length is 0; digit 0 is tried
    // last.
    for (int digit : {1, 2, 3, 4, 0}) {
        const auto name = build_directional_name(motion.view(), suffix_style, digit);
        if (!name) return 0.0;
        const int index = sprite_->FindAnimation(name->c_str(), -1);
        if (index >= 0 && sprite_->data && static_cast<size_t>(index) < sprite_->data->animations.size())
            return length_at(index);
    }
    return 0.0;
}

double sprite_t::motion_length(const string_t& motion) {
    if (!sprite_ || !sprite_->data) return 0.0;
    // The name is looked up as given, without a direction suffix.
    return length_at(sprite_->FindAnimation(motion.str().c_str(), -1));
}

const SpriteAnimation* sprite_t::resolve(const string_t& motion, double* length) {
    const std::string_view plain = motion.view();
    std::array<bool, 5> exists{};
    // All five variants are probed before anything is changed, so a name that cannot be built
    // leaves the direction and motion_name as they were.
    for (int digit = 0; digit < 5; ++digit) {
        const auto variant = build_directional_name(plain, suffix_style, digit);
        if (!variant) return nullptr;
        exists[static_cast<size_t>(digit)] = sprite_->GetAnimationRecord(variant->c_str(), -1) != nullptr;
    }
    // The mode comes before the direction, and both before the name, which is built from
    // direction.index. Mode 0 uses the plain name. From here on the new name is remembered even if
    // the final lookup finds nothing.
    direction.set_mode(direction_t::choose_mode(exists));
    motion_name = motion;
    compute_direction();
    const std::string name =
        direction.mode != 0 ? *build_directional_name(plain, suffix_style, direction.index) : std::string(plain);
    *length = length_at(sprite_->FindAnimation(name.c_str(), -1));
    return sprite_->GetAnimationRecord(name.c_str(), -1);
}

// Callers set playing beforehand; a failed start takes it back through stop. The start flags
// contain the advancing bit, which is removed once the sprite has started: 0x418 becomes 0x410.
bool sprite_t::start(const SpriteAnimation* animation, DWORD flags, double time) {
    if (!sprite_->StartAnimation(animation, flags, time)) {
        stop();
        return false;
    }
    sprite_->play_flags &= ~flag_advancing;
    return true;
}

bool sprite_t::play(const string_t& motion, bool random_start) {
    if (!sprite_) return false;
    double length = 0.0;
    const SpriteAnimation* animation = resolve(motion, &length);
    // A missing motion leaves playing and the end callback untouched here, whereas play_at stops
    // the body in the same case.
    if (!animation) return false;
    playing = true;
    // Cleared before the start so that the countdown of an earlier repeat cannot end this motion.
    sprite_->end_callback = nullptr;
    sprite_->end_user = nullptr;
    return start(animation, start_looping, random_start_offset(random_start, length));
}

bool sprite_t::play_at(const string_t& motion, double time) {
    if (!sprite_) return false;
    double length = 0.0;
    const SpriteAnimation* animation = resolve(motion, &length);
    if (!animation) {
        stop();
        return false;
    }
    playing = true;
    sprite_->end_callback = nullptr;
    sprite_->end_user = nullptr;
    return start(animation, start_looping, fold_play_time(time, length));
}

bool sprite_t::play_repeat(const string_t& motion, double time, int count) {
    if (!sprite_) return false;
    double length = 0.0;
    const SpriteAnimation* animation = resolve(motion, &length);
    if (!animation) return false;
    // The time and count tested below are the ones this call leaves behind, not necessarily those
    // passed in.
    normalize_repeat(time, count, length);
    playing = true;
    bool started;
    if (count > 0 && time < length) {
        // The counter and the callback are in place before the start. With a count of 3, the first
        // two ends go on and the third stops the body.
        repeats_left = count;
        sprite_->end_callback = &sprite_t::on_repeat_end;
        sprite_->end_user = this;
        started = sprite_->StartAnimation(animation, start_looping, time);
    } else {
        // Just past the end: the motion ends at once showing its last frame.
        sprite_->end_callback = &sprite_t::on_motion_end;
        sprite_->end_user = this;
        started = sprite_->StartAnimation(animation, start_once,
                                          std::nextafter(length, std::numeric_limits<double>::infinity()));
    }
    if (!started) {
        stop();
        return false;
    }
    // The advancing bit from the start flags is still set during this step, which start() would
    // have cleared already. The step is positive yet too small to move the motion visibly.
    sprite_->Update(smallest_normal);
    sprite_->play_flags &= ~flag_advancing;
    return true;
}

int sprite_t::on_repeat_end(ISprite*, double, void* user) {
    auto* body = static_cast<sprite_t*>(user);
    // The result 1 lets the sprite go on and 0 ends it. stop also removes the callback, so the
    // counter is not run down further.
    if (--body->repeats_left > 0) return 1;
    body->stop();
    return 0;
}

int sprite_t::on_motion_end(ISprite*, double, void* user) {
    static_cast<sprite_t*>(user)->stop();
    return 0;
}

// The sprite keeps its animation and play time, so the body goes on showing where it stopped.
// Clearing the loop bit as well means a later start has to supply it again.
void sprite_t::stop() {
    playing = false;
    if (!sprite_) return;
    sprite_->end_callback = nullptr;
    sprite_->end_user = nullptr;
    sprite_->play_flags &= ~(flag_advancing | flag_loop);
}

void sprite_t::advance(double dt) {
    if (!sprite_) return;
    sprite_->play_flags |= flag_advancing;
    // A stopped body is still updated, but with a step of zero, so its time stands still.
    sprite_->Update(playing ? dt : 0.0);
    sprite_->play_flags &= ~flag_advancing;
}

void sprite_t::update(const render::prepare_info_t*, const float position[3], const float scale[2], uint32_t,
                      uint32_t, float ground_height, D3DCOLOR colour) {
    if (!sprite_) return;
    // Kept to tell a real change of variant from a recomputation that gives the same index.
    const int before = direction.index;
    if (direction.stale(facing, facing_offset)) compute_direction();
    // Mirrored when exactly one of the two asks for it; a mirrored direction with a flip request
    // cancels out.
    effective_flip = direction_mirror != flip_request;
    if (direction.index != before && !motion_name.empty()) {
        const auto name = build_directional_name(motion_name.view(), suffix_style, direction.index);
        // If the new variant has no name or no record, the running animation simply continues.
        const SpriteAnimation* animation = name ? sprite_->GetAnimationRecord(name->c_str(), -1) : nullptr;
        if (animation) {
            // The running motion goes on in the new variant at the same
            // phase; its end callback is set aside for the restart.
            const ISprite::EndCallback callback = sprite_->end_callback;
            void* user = sprite_->end_user;
            sprite_->end_callback = nullptr;
            sprite_->end_user = nullptr;
            const double length = length_at(sprite_->FindAnimation(name->c_str(), -1));
            // A total time of 2.7 seconds in a variant 1.0 long continues at 0.7. The length test
            // keeps fmod away from a zero divisor, and the check in the next line catches a total
            // time that is not finite.
            const double at = length > 0.0 && std::isfinite(length) ? std::fmod(sprite_->total_time, length) : 0.0;
            // Passing the current flags keeps a looping motion looping and a single one single.
            // The zero step then updates the sprite in its new animation without moving time, and
            // repeats_left is not touched, so a repeat keeps its count.
            sprite_->StartAnimation(animation, sprite_->play_flags | flag_advancing, std::isfinite(at) ? at : 0.0);
            sprite_->Update(0.0);
            sprite_->play_flags &= ~flag_advancing;
            sprite_->end_callback = callback;
            sprite_->end_user = user;
        }
    }
    // NaN is the marker for no ground height.
    if (std::isnan(ground_height))
        sprite_->play_flags &= ~flag_plane;
    else
        sprite_->play_flags |= flag_plane;
    sprite_->colour = colour;
    sprite_->x = position[0];
    sprite_->y = position[1];
    sprite_->z = position[2];
    sprite_->scale_x = scale[0];
    sprite_->scale_y = scale[1];
    if (effective_flip)
        sprite_->play_flags |= flag_mirror;
    else
        sprite_->play_flags &= ~flag_mirror;
}

void sprite_t::draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) {
    if (alpha == 0 || !sprite_) return;
    // Layers are spread over the passes: 0 and 1 in pass 1, or in pass 5 for a blended body, 3 in
    // pass 3, 2 in pass 5 and 4 in pass 6. Other passes draw nothing.
    switch (pass.pass) {
        case 1:
            if (!blended) draw_main(alpha, param);
            break;
        case 3: {
            const fog_off_scope fog(sprite_);
            sprite_->Draw3D(3);
            break;
        }
        case 5: {
            const fog_off_scope fog(sprite_);
            // The inner block ends the guard's scope before layer 2 is drawn.
            if (blended) {
                graphic::blend_guard saved;
                graphic::capture_blend(saved);
                graphic::apply_blend_preset(1);
                draw_main(alpha, param);
            }
            if (param.has_second()) {
                // The second placement is for layer 2 only. The sprite's own position and scale
                // are put back afterwards, because later draws read them from the sprite.
                const float x = sprite_->x, y = sprite_->y, z = sprite_->z;
                const float sx = sprite_->scale_x, sy = sprite_->scale_y;
                D3DXVECTOR3 at(x, y, z);
                float second_x = sx, second_y = sy;
                param.second(&at, &second_x, &second_y);
                sprite_->x = at.x, sprite_->y = at.y, sprite_->z = at.z;
                sprite_->scale_x = second_x, sprite_->scale_y = second_y;
                sprite_->Draw3D(2);
                sprite_->x = x, sprite_->y = y, sprite_->z = z;
                sprite_->scale_x = sx, sprite_->scale_y = sy;
            } else {
                sprite_->Draw3D(2);
            }
            break;
        }
        case 6: {
            const fog_off_scope fog(sprite_);
            sprite_->Draw3D(4);
            break;
        }
        default:
            break;
    }
}

void sprite_t::draw_main(int alpha, const render_param_t& param) {
    // The placement provider is the figure, which also answers whether it
    // is drawn colour-inverted (its query drops expired requests).
    auto* invert = dynamic_cast<check_invert_t*>(const_cast<render_param_t*>(&param));
    // Declared ahead of the saved states, so it is destroyed after they have been written back.
    std::optional<graphic::stage_states_t> inverted;
    if (invert && invert->is_inverted()) inverted.emplace();

    IDirect3DDevice9* device = current_device();
    // Declared in saving order; destroyed, they restore in reverse.
    const saved_state_t alpha_ref(device, D3DRS_ALPHAREF);
    const saved_state_t blend_enable(device, D3DRS_ALPHABLENDENABLE);
    const saved_state_t test_enable(device, D3DRS_ALPHATESTENABLE);
    const saved_state_t alpha_func(device, D3DRS_ALPHAFUNC);
    const saved_state_t z_write(device, D3DRS_ZWRITEENABLE);
    // The reference splits the pixels between the two rounds below. At full alpha, pixels above
    // 128 count as solid; for a fading figure only those above 247 do.
    if (alpha_ref.have()) set_state(device, D3DRS_ALPHAREF, alpha < 255 ? 247 : 128);
    if (blend_enable.have()) set_state(device, D3DRS_ALPHABLENDENABLE, TRUE);
    if (test_enable.have()) set_state(device, D3DRS_ALPHATESTENABLE, TRUE);

    const fog_off_scope fog(sprite_);
    // First round: solid pixels write depth over both layers.
    set_state(device, D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    set_state(device, D3DRS_ZWRITEENABLE, TRUE);
    sprite_->Draw3D(0);
    sprite_->Draw3D(1);
    // Second round: the complementary test picks exactly the pixels the first one rejected. They
    // blend without writing depth, so soft edges do not hide what is drawn behind them later.
    set_state(device, D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
    set_state(device, D3DRS_ZWRITEENABLE, FALSE);
    sprite_->Draw3D(0);
    sprite_->Draw3D(1);
}

}  // namespace dunvel::puppet
