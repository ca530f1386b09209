/*
 * Shows a picture over an actor and, when several ids are held, flips through them in ascending
 * order. `advance` runs the timer and calls `next`, which picks an id and passes its image box to
 * `show`, and that sets the timer again. Separately, `prepare` projects the actor onto the screen
 * and builds the transform from the subclass's `scale_for` and `offset_for`, called in that order.
 * The factories enlist an object after it is built, since the core's lists need its shared
 * pointer.
 */
#include "interface/actors/conditions.h"

#include "engine/input_services.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor.h"
#include "ui/image_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace conditions_detail {

// Subtracting frame time from infinity leaves infinity, so a timer set to this does not run out.
constexpr double forever = std::numeric_limits<double>::infinity();

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t round_even(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace conditions_detail

// ------------------------------------------------------- patapata_images_t

patapata_images_t::patapata_images_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, bool empty)
    : advancer::node_t(0),
      draw::has_children_t(0, 0.0f),
      actor(actor),
      timer(empty ? conditions_detail::forever : -1.0),
      core(core) {}

patapata_images_t::~patapata_images_t() = default;

void patapata_images_t::enlist(const std::shared_ptr<patapata_images_t>& self) {
    if (!core) return;
    core->advancers().push(std::static_pointer_cast<advancer::node_t>(self));
    core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(self));
}

void patapata_images_t::advance(const advance_info& info) {
    if (!info.running) return;
    // A long frame causes one flip at most, because `show` sets the timer afresh and drops the
    // overshoot.
    timer -= info.game_dt;
    if (timer <= 0.0) next();
}

void patapata_images_t::show(std::shared_ptr<widget::image_box_t> widget, bool single) {
    timer = single ? conditions_detail::forever : 0.5;
    image = std::move(widget);
    if (image) push(image);
}

// Needs a sorted list with at least one id, but `current` need not be in it. With {3, 7, 9}, 7
// gives 9, 9 wraps to 3, and 5 gives 7.
uint32_t patapata_images_t::pick_next(const std::vector<uint32_t>& ids, uint32_t current) {
    if (ids.size() == 1) return ids.front();
    const auto it = std::upper_bound(ids.begin(), ids.end(), current);
    return it == ids.end() ? ids.front() : *it;
}

void patapata_images_t::normalise(std::vector<uint32_t>& ids) {
    // Sorting has to come first, as `unique` removes neighbouring duplicates alone: {7, 3, 7}
    // becomes {3, 7}.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

void patapata_images_t::prepare(const draw::draw_context& parent) {
    if (const auto on = actor.lock(); on && on->puppet) {
        const float h = on->tall_extent();
        const D3DXVECTOR3 p = on->puppet->position;
        const D3DXVECTOR3 q = p + D3DXVECTOR3(0.0f, static_cast<float>(on->size - 1) * 5.0f, 0.0f);
        // The first point gives the screen position, the second the head's depth, and the last
        // two, 5 units apart, the on-screen width. The pair is raised by 5 for each size step
        // above 1, so size 3 measures 10 units up.
        const D3DXVECTOR3 points[4] = {p, p + D3DXVECTOR3(0.0f, h, 0.0f), q, q + D3DXVECTOR3(5.0f, 0.0f, 0.0f)};
        D3DXVECTOR3 screen[4];
        const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
        const D3DXMATRIX view_matrix(view.captured.view), projection(view.captured.projection);
        D3DXVec3ProjectArray(screen, sizeof(D3DXVECTOR3), points, sizeof(D3DXVECTOR3), &view.captured.viewport,
                             &projection, &view_matrix, nullptr, 4);
        // Written as a negation so that a NaN depth also hides the picture.
        if (!(screen[1].z > 0.0f && screen[1].z < 1.0f)) {
            alpha = 0.0;
        } else {
            set_order(0x7FFF8000, screen[1].z);
            const float w = std::fabs(screen[3].x - screen[2].x);
            // Must come before `offset_for`, because `manpu_t` stores `unit` here and reads it
            // there.
            const float s = scale_for(w);
            const int32_t sx = conditions_detail::round_even(screen[0].x),
                          sy = conditions_detail::round_even(screen[0].y);
            // The matrix is rebuilt just when one of its inputs has changed, so a still actor
            // under a still camera costs no allocation.
            if (sx != last_x || sy != last_y || s != last_scale || h != last_height) {
                last_x = sx;
                last_y = sy;
                last_scale = s;
                last_height = h;
                const std::array<float, 2> offset = offset_for(s, h);
                const auto area = input_services::shell().viewport_rect();
                const float d = static_cast<float>(area.right - area.left) / 1280.0f;
                auto matrix = std::make_shared<D3DXMATRIXA16>();
                D3DXMatrixScaling(matrix.get(), s, s, 1.0f);
                // Turns viewport pixels into logical units: in a viewport 1920 wide starting at 0,
                // d is 1.5 and pixel 960 becomes 640.
                matrix->_41 = (static_cast<float>(sx) - static_cast<float>(area.left)) / d + offset[0];
                matrix->_42 = (static_cast<float>(sy) - static_cast<float>(area.top)) / d + offset[1];
                draw::assign(transform, std::move(matrix));
            }
            alpha = on->puppet->alpha;
        }
    }
    draw::has_children_t::prepare(parent);
}

namespace conditions_detail {

// The display scale: the viewport's width over the logical 1280.
float display_scale() {
    const auto area = input_services::shell().viewport_rect();
    return static_cast<float>(area.right - area.left) / 1280.0f;
}

}  // namespace conditions_detail

// ---------------------------------------------------------- conditions_t

conditions_t::conditions_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, std::vector<uint32_t> list)
    : patapata_images_t(core, actor, list.empty()), ids(std::move(list)) {
    // The base class is initialised before `ids`, so its `list.empty()` still sees the list before
    // it is moved away.
    normalise(ids);
    if (!ids.empty()) next();
}

float conditions_t::scale_for(float w) {
    // A width of 160 pixels at display scale 1 gives 1.0, and so does 240 at 1.5, so the icon
    // keeps its logical size across viewports.
    return w * (1.0f / 128.0f) / (conditions_detail::display_scale() * 125.0f / 100.0f);
}

std::array<float, 2> conditions_t::offset_for(float s, float h) { return {s * 5.0f * 10.0f, -h * s * 22.5f}; }

void conditions_t::next() {
    current = pick_next(ids, current);
    show(widget::make_image_box(static_cast<int32_t>(current)), ids.size() == 1);
}

void conditions_t::replace(std::vector<uint32_t> list) {
    ids = std::move(list);
    normalise(ids);
    if (ids.empty()) return;
    // A timer above 1 can only be the infinite one, since a cycling image gets 0.5 s. Otherwise
    // the shown icon finishes its time: with 7 showing, a change from {3, 7} to {7, 9} moves to 9
    // at the next flip.
    if (timer > 1.0 || !std::binary_search(ids.begin(), ids.end(), current)) {
        timer = -1.0;
        next();
    }
}

// -------------------------------------------------------------- manpu_t

manpu_t::manpu_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, std::vector<uint32_t> list, float width)
    : patapata_images_t(core, actor, list.empty()), ids(std::move(list)), width(width) {
    normalise(ids);
    if (!ids.empty()) next();
}

float manpu_t::scale_for(float w) {
    unit = width / 80.0f;
    return unit * w / (conditions_detail::display_scale() * 125.0f / 100.0f);
}

std::array<float, 2> manpu_t::offset_for(float s, float h) {
    // Dividing by `unit` takes the width back out, so a wider mark grows without moving its
    // offset. For w = 120 at display scale 1, t is 1 at width 1 and at width 2 alike.
    const float t = s / (unit * 96.0f);
    return {t * -5.0f * 7.0f, -h * t * 22.5f};
}

void manpu_t::next() {
    current = pick_next(ids, current);
    show(widget::make_image_box(static_cast<int32_t>(current)), ids.size() == 1);
}

// ------------------------------------------------------------- factories

std::shared_ptr<conditions_t> make_conditions(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                              std::vector<uint32_t> ids) {
    auto made = pre_shared::make<conditions_t>(core, actor, std::move(ids));
    made->enlist(made);
    return made;
}

std::shared_ptr<manpu_t> make_manpu(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                    std::vector<uint32_t> ids, const float* parameters) {
    // Just the first parameter is read, as the width; a null pointer gives 1.
    auto made = pre_shared::make<manpu_t>(core, actor, std::move(ids), parameters ? parameters[0] : 1.0f);
    made->enlist(made);
    return made;
}

}  // namespace dunvel::Interface
