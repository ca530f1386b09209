/*
 * Turns a floor cell into a HUD point and runs short-lived pictures over it. The cockpit methods
 * build a shape and a pop, register_pop hands the pop to the core, and from then on advance adds
 * up the running time and update derives position, scale and opacity from that time alone. When
 * the time is up the node asks for its own removal. Shapes take HUD units and hide whether an
 * image box or a sprite is behind them. The interface_t methods at the end only forward to free
 * functions that build callbacks.
 */
#include "interface/effects/pop_any.h"
#include "interface/hud/hud_requests.h"

#include "app/start/startup.h"
#include "data/unit_table.h"
#include "device/sprite.h"
#include "engine/core_services.h"
#include "engine/pre_shared.h"
#include "engine/view_snapshot.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/hud_panels.h"
#include "interface/implement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dunvel::Interface {

namespace {

// The drawing area's origin in back-buffer pixels.
D3DXVECTOR2 hud_origin() {
    const RECT& area = startup::AppState().content_rect;
    return {static_cast<float>(area.left), static_cast<float>(area.top)};
}

float display_scale_f() { return static_cast<float>(hud_display_scale()); }

bool nan_point(const D3DXVECTOR2& p) { return std::isnan(p.x) || std::isnan(p.y); }

// Registered like the overlays: kept alive by the core until it removes
// itself, advanced every sub-step.
template <class T> void register_pop(core::core_t* core, const std::shared_ptr<T>& made) {
    // Without a core nothing is registered: the caller still gets its pop, but no sub-step will
    // advance it.
    if (!core) return;
    // Ownership comes first, then the stepping: advance removes the pop only when it has an owner.
    suicider::adopt(core->keep_alive(), made);
    core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
}

}  // namespace

D3DXVECTOR2 cell_hud_point(horizontal_t<int> cell) {
    const D3DXVECTOR3 floor = stratum::int_point_to_world(cell);
    const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
    const D3DXMATRIX view_matrix(view.captured.view), projection(view.captured.projection);
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &floor, &view.captured.viewport, &projection, &view_matrix, nullptr);
    const D3DXVECTOR2 origin = hud_origin();
    const float scale = display_scale_f();
    // Back-buffer pixels to HUD units: with origin (160, 0) and scale 2, the pixel (660, 300)
    // becomes (250, 150).
    return {(screen.x - origin.x) / scale, (screen.y - origin.y) / scale};
}

namespace POP_ANY {

// ------------------------------------------------------------------ shapes

image_shape_t::image_shape_t(core::core_t* core, int32_t image)
    : box(std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{0.0f, 0.0f}, 1.0)) {
    box->set_order(priority_id, 1.0f);
    box->set_round(0);
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(box));
}

void image_shape_t::set_position(float x, float y) { box->set_position({x, y}); }
void image_shape_t::set_scale(float s) { box->set_uniform_scale(s); }
void image_shape_t::set_opacity(double a) { box->set_alpha(a); }

sprite_shape_t::sprite_shape_t(float base_scale) : draw::node_t(priority_id, 1.0f), base_scale(base_scale) {}

sprite_shape_t::~sprite_shape_t() = default;

void sprite_shape_t::draw(const draw::draw_context&) {
    if (!sprite || (sprite->colour >> 24) == 0) return;
    // The shown flag is raised for this one call and taken back after it, so between draws the
    // sprite does not count as shown.
    sprite->play_flags |= ISprite::flag_shown;
    sprite->Draw(true);
    sprite->play_flags &= ~ISprite::flag_shown;
}

void sprite_shape_t::set_position(float x, float y) {
    if (!sprite) return;
    // The inverse of the conversion in cell_hud_point, because a sprite is placed in back-buffer
    // pixels: HUD (250, 150) at scale 2 and origin (160, 0) gives (660, 300).
    const float s = display_scale_f();
    const D3DXVECTOR2 origin = hud_origin();
    sprite->x = s * x + origin.x;
    sprite->y = s * y + origin.y;
    sprite->z = 0.0f;
}

void sprite_shape_t::set_scale(float s) {
    if (!sprite) return;
    sprite->scale_x = sprite->scale_y = s * base_scale;
}

void sprite_shape_t::set_opacity(double a) {
    if (!sprite) return;
    // Rounds to the nearest step and holds the result in a byte: 0.5 gives 127.5 + 0.5 = 128, and
    // an opacity above 1 stays at 255 instead of spilling out of the alpha bits.
    const double byte = std::clamp(std::trunc(a * 255.0 + 0.5), 0.0, 255.0);
    // Only the top byte is replaced; the sprite's colour bits stay as they are.
    sprite->colour = (sprite->colour & 0x00FFFFFFu) | (static_cast<uint32_t>(byte) << 24);
}

// The returned curves have static storage. That matters because a pop keeps the curve's address,
// not a copy, so a curve handed to make_pop_any must outlive the pop.
const pop_curve_t& item_pop_curve(int32_t style) {
    switch (style) {
        case 0: return standard_curve;
        case 2: return short_curve;
        case 3: return high_curve;
        case 4: return low_start_curve;
        default: return quick_curve;
    }
}

// -------------------------------------------------------------------- pops

pop_any_t::pop_any_t(horizontal_t<int> cell, const pop_curve_t* curve, std::unique_ptr<pop_follow_up_t> follow_up,
                     std::shared_ptr<shape_t> shape)
    : advancer::node_t(0),
      point(stratum::int_point_to_world(cell)),
      curve(curve),
      shape(std::move(shape)),
      follow_up(std::move(follow_up)) {
    point.y = 0.0f;
    // The member is meant here, since the parameter of the same name has been moved from. Equal
    // scales are set once and update leaves them alone, so the short curve shows at 0.66 and not
    // at 0.66^0.2, about 0.92.
    if (this->shape && curve->scale_from == curve->scale_to) this->shape->set_scale(curve->scale_from);
}

void pop_any_t::advance(const advance_info& info) {
    // A paused step or one without time leaves the pop untouched, so it is not projected again
    // either.
    if (!info.running || !(info.dt > 0.0)) return;
    elapsed += info.dt;
    // From the fade-out end on, update is no longer called. The follow-up is fired inside update,
    // so it needs a step that lands before this limit.
    if (elapsed < curve->fade_out_end)
        update();
    else if (owner())
        suicider::suicide(*this);
}

void pop_any_t::update() {
    const pop_curve_t& q = *curve;
    const double t = elapsed;
    const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
    const D3DXMATRIX view_matrix(view.captured.view), projection(view.captured.projection);
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &point, &view.captured.viewport, &projection, &view_matrix, nullptr);
    const D3DXVECTOR2 origin = hud_origin();
    const float scale = display_scale_f();
    const D3DXVECTOR2 hud{(screen.x - origin.x) / scale, (screen.y - origin.y) / scale};
    const bool placed = !nan_point(hud);

    if (shape) {
        // The fifth root makes the rise quick at first and slow later. On the standard curve at
        // 0.7 s r is 0.5 and its root about 0.87, so the shape sits at -75 - 75 × 0.87, about 140
        // units above the point. A rise time of 0 counts as finished.
        const double r = std::clamp(q.rise_time == 0.0 ? 1.0 : t / q.rise_time, 0.0, 1.0);
        // A point the projection cannot place stays where the shape was:
        // NaN vertices are drawn differently by every backend.
        if (placed)
            shape->set_position(hud.x, hud.y + q.y_offset + q.rise_height * static_cast<float>(std::pow(r, 0.2)));
        // s runs linearly and is held between the two scales, ordered first so that a shrinking
        // curve works as well. The root is applied last: 0.25 shows as about 0.76, and halfway, at
        // 0.3 s, 0.625 shows as about 0.91.
        if (q.scale_from != q.scale_to) {
            const double k = q.scale_time == 0.0 ? 1.0 : t / q.scale_time;
            const double lo = std::min(q.scale_from, q.scale_to), hi = std::max(q.scale_from, q.scale_to);
            const double s = std::clamp(q.scale_from + (static_cast<double>(q.scale_to) - q.scale_from) * k, lo, hi);
            shape->set_scale(static_cast<float>(std::pow(s, 0.2)));
        }
        // A fade-in end of 0, as in the short curve, never reaches the division, because t is not
        // below 0. In the standard curve's fade-out, 2.335 s gives 1 - 0.165 / 0.33 = 0.5.
        double opacity;
        if (t < q.fade_in_end)
            opacity = std::pow(t / q.fade_in_end, 0.2);
        else if (t < q.hold_end)
            opacity = 1.0;
        else
            opacity = q.fade_out_end == q.hold_end ? 0.0 : 1.0 - (t - q.hold_end) / (q.fade_out_end - q.hold_end);
        shape->set_opacity(placed ? opacity : 0.0);
    }

    // The delay is negative, so the standard curve fires at 2.5 - 0.3 = 2.2 s.
    if (follow_up && q.fade_out_end + follow_up->delay <= t) {
        // Moving the record out empties the member before anything is started, so later steps find
        // nothing and the effect cannot play twice. It is used up even when there is no lane to
        // push to.
        const std::unique_ptr<pop_follow_up_t> f = std::move(follow_up);
        if (f->facade && f->facade->sub_raw)
            f->facade->sub_raw->push(f->facade->singly(f->effect, f->cells, static_cast<uint32_t>(f->value), f->cells));
    }
}

std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell, const pop_curve_t& curve,
                                        std::unique_ptr<pop_follow_up_t> follow_up, std::shared_ptr<shape_t> shape) {
    auto made = pre_shared::make<pop_any_t>(cell, &curve, std::move(follow_up), std::move(shape));
    register_pop(core, made);
    // Places the shape for time 0 at once. Until then an image box sits at the HUD origin with
    // full opacity and could be drawn there before the first sub-step.
    made->update();
    return made;
}

std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell, int32_t image) {
    return make_pop_any(core, cell, standard_curve, nullptr, make_image_shape(core, image));
}

std::shared_ptr<pop_any_t> make_pop_any(core::core_t* core, horizontal_t<int> cell,
                                        std::shared_ptr<sprite_shape_t> shape) {
    return make_pop_any(core, cell, high_curve, nullptr, std::move(shape));
}

std::shared_ptr<image_shape_t> make_image_shape(core::core_t* core, int32_t image) {
    return std::make_shared<image_shape_t>(core, image);
}

std::shared_ptr<sprite_shape_t> make_sprite_shape(core::core_t* core, actorinf_t record) {
    const float figure_scale = record ? record.figure_scale() : 1.0f;
    // The display scale goes into the base scale because set_scale, unlike set_position, does not
    // apply it.
    auto made = std::make_shared<sprite_shape_t>(display_scale_f() * figure_scale * 0.5f);
    // Without a record, or when the file does not load, the shape comes back without a sprite and
    // outside the draw list; its setters then do nothing, so a pop can use it all the same.
    if (!record) return made;
    char path[260];
    std::snprintf(path, sizeof path, "unit\\ch%03d", record.figure_number());
    made->sprite.reset(ISprite::Create(path, 1));
    if (!made->sprite) return made;
    // The names are tried in order and the first one the sprite accepts is kept. The shown flag is
    // left out because draw raises it itself.
    constexpr DWORD looping = ISprite::flag_playing | ISprite::flag_loop;
    for (const char* name : {"STAND_1", "RUN_1", "BASIC_1"})
        if (made->sprite->SetAnimation(name, looping)) break;
    // Mode 2: the scaled figure is sampled linearly.
    made->sprite->filter = D3DTEXF_LINEAR;
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(made));
    return made;
}

}  // namespace POP_ANY

// ------------------------------------------------------------- exclamation

pop_exclamation_t::pop_exclamation_t(core::core_t* core, horizontal_t<int> cell)
    : advancer::node_t(0),
      box(std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{0.0f, 0.0f}, 1.0)),
      cell(cell) {
    box->set_order(priority_id, 1.0f);
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(box));
    // Sets the state for time 0, opacity 0 and height 0.05, before the first draw. The sound
    // belongs to construction, so it is played even without a core.
    update();
    core_services::sound().play("sc701", 1.0f);
}

void pop_exclamation_t::advance(const advance_info& info) {
    if (!info.running || !(info.dt > 0.0)) return;
    elapsed += info.dt;
    if (elapsed < 1.0) {
        update();
        return;
    }
    // The picture is let go at once, whether or not an owner is there to remove the node; update
    // therefore has to check for an empty box.
    box.reset();
    if (owner()) suicider::suicide(*this);
}

float pop_exclamation_t::squash(double t) {
    // The constants are the single-precision values the shape was tuned with.
    constexpr double low = static_cast<double>(0.05f), high = static_cast<double>(0.95f);
    constexpr double dip = 1.0 - high;
    // In double precision this difference lies slightly below 0.1, so it is not the same divisor
    // as the literal in the branch before.
    constexpr double tenth = 1.0 - 0.9;
    float q;
    if (t < 0.15) {
        // Grows from 0.05 to 1: at 0.075 s it is 0.05 + 0.5 × 0.95 = 0.525.
        q = static_cast<float>(low + (t / 0.15) * high);
        return std::clamp(q, 0.05f, 1.0f);
    }
    if (t < 0.25)
        q = static_cast<float>(1.0 - ((t - 0.15) / 0.1) * dip);
    else
        q = static_cast<float>(high + ((t - 0.25) / tenth) * dip);
    // The last formula keeps growing after 0.35 s; this upper limit is what holds the picture at
    // full height for the rest of its time.
    return std::clamp(q, 0.95f, 1.0f);
}

// Both fades are linear, unlike the pop's rooted fade-in: 0.05 s and 0.95 s each give about 0.5.
double pop_exclamation_t::opacity(double t) {
    double a;
    if (t < 0.1)
        a = t / 0.1;
    else if (t <= 0.9)
        a = 1.0;
    else
        a = 1.0 - (t - 0.9) / (1.0 - 0.9);
    return std::clamp(a, 0.0, 1.0);
}

void pop_exclamation_t::update() {
    if (!box) return;
    const D3DXVECTOR2 hud = cell_hud_point(cell);
    const bool placed = !nan_point(hud);
    // An unplaced cell keeps the old position and is hidden by the opacity below, so NaN never
    // reaches the box.
    if (placed) box->set_position({hud.x, hud.y - 100.0f});
    box->set_alpha(placed ? opacity(elapsed) : 0.0);
    // Only the height is squashed; the width stays at the base scale. At 0.25 s that is 0.25 wide
    // and 0.2375 high.
    box->set_scale({base_scale, base_scale * squash(elapsed)});
}

// ------------------------------------------------------------------ cockpit

void cockpit_t::pop_item(int32_t item, horizontal_t<int> cell, int32_t style, int32_t follow_value) {
    const info::unitinf_t record = info::find_unitinf(item);
    if (!record) return;
    std::unique_ptr<POP_ANY::pop_follow_up_t> follow_up;
    // A follow value of 0 means no follow-up. The facade is kept as a raw pointer and read near
    // the pop's end, so it must live at least that long.
    if (follow_value != 0 && implement && implement->facade) {
        follow_up = std::make_unique<POP_ANY::pop_follow_up_t>();
        follow_up->facade = implement->facade;
        follow_up->value = follow_value;
        // One cell as a rectangle whose far edges lie one past it: cell (3, 5) gives 3, 5, 4, 6.
        follow_up->cells = {cell.x, cell.y, cell.x + 1, cell.y + 1};
    }
    const int32_t number = record.info_word();
    // 0 stays 0; any other number gets the extra bit, so 5 becomes 0x200005.
    const int32_t image = number == 0 ? 0 : (number | 0x200000);
    (void)POP_ANY::make_pop_any(core, cell, POP_ANY::item_pop_curve(style), std::move(follow_up),
                                POP_ANY::make_image_shape(core, image));
}

void cockpit_t::pop_exclamation(horizontal_t<int> cell) {
    auto made = pre_shared::make<pop_exclamation_t>(core, cell);
    // No update call is needed here, as the constructor has already made one.
    register_pop(core, made);
}

// ---------------------------------------------------------------- facade

std::shared_ptr<callback_t> interface_t::make_pop_callback(uint32_t value, horizontal_t<int> cell) const {
    // The qualifier is needed: inside the class the plain name would find this method, not the
    // free function.
    return Interface::make_pop_callback(*this, value, cell);
}

std::shared_ptr<callback_t> interface_t::make_pop_image_callback(horizontal_t<int> cell) const {
    return Interface::make_pop_callback2(*this, cell);
}

std::shared_ptr<callback_t> interface_t::make_pop_exclamation_callback(horizontal_t<int> cell) const {
    return Interface::make_pop_exclamation_callback(*this, cell);
}

std::shared_ptr<callback_t> interface_t::make_item_pop_callback(int32_t item, horizontal_t<int> cell, int32_t style,
                                                                int32_t follow_value) const {
    return Interface::make_item_pop_callback(*this, item, cell, style, follow_value);
}

std::shared_ptr<callback_t> interface_t::make_unit_portrait_callback(gameid::RACE_ID race,
                                                                     horizontal_t<int> cell) const {
    return Interface::make_unit_portrait_callback(*this, static_cast<int32_t>(race), cell);
}

}  // namespace dunvel::Interface
