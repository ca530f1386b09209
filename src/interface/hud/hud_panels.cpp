/*
 * Turns HP, level and DP values into the widgets of the player, valet and DP panels. A setter
 * stores the target first; advance() then steps the shown value and rewrites number, fill and
 * colour, while update_loss() applies the HUD's opacity. Valet panels and DP cards are arranged
 * together: a relocater leaving the core gathers the cockpit's live panels, sorts them, brings in
 * or dismisses the cards and gives each panel its row. Both HP panels share hp_value_t, whose
 * set() must run before a gauge colour is computed, because the maximum starts at -1 and is the
 * divisor.
 */
#include "interface/hud/hud_panels.h"

#include "app/start/startup.h"
#include "data/bt_config.h"
#include "data/shop_tables.h"
#include "interface/actors/actor_table.h"
#include "interface/hud/cockpit.h"
#include "ui/widget_makers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace dunvel::Interface {

namespace {

constexpr int32_t player_frame_image = 1100;
constexpr int32_t valet_frame_image = 1109;
constexpr int32_t dp_base_image = 1107;
constexpr int32_t dp_card_image = 1202;
constexpr int32_t dp_first_segment_image = 1203;
const D3DXVECTOR2 dp_card_origin{65.0f, 16.0f};
constexpr float column_out_x = -300.0f;
constexpr float dp_row_y = 50.0f;

// Glyph 10 after the digits: the percent sign of the DP text.
void set_suffix_ten(widget::image_text_t& text) {
    // The digits part is optional and made on first need. A suffix that is already 10 returns
    // early, so the content revision moves only on a real change.
    if (!text.digits) text.digits = std::make_unique<widget::image_text_t::digits_t>();
    if (text.digits->suffix == 10) return;
    text.digits->suffix = 10;
    widget::bump(text.content_revision);
}

// Moves every edge outward by s, so width and height grow by 2 s: (136, 23)-(252, 27) with s = 1
// becomes (135, 22)-(253, 28).
widget::rect_t grown(const widget::rect_t& r, float s) { return {r.left - s, r.top - s, r.right + s, r.bottom + s}; }

std::shared_ptr<widget::image_text_t> panel_text(int32_t font, D3DXVECTOR2 at, int32_t h, int32_t v, double alpha) {
    auto text = std::make_shared<widget::image_text_t>(font, at, alpha);
    text->set_align(h, v);
    return text;
}

}  // namespace

// Positional initialisers: their order must follow the fields of hp_panel_layout_t, where hp_font
// comes before max_hp_font. Current and maximum HP share the one text point and are aligned to
// opposite sides of it.
const hp_panel_layout_t hp_panel_layout_t::player{
    2, 1000, {40.0f, 27.0f}, {40.0f, 27.0f}, 3, 4, {193.0f, 22.0f}, {136.0f, 23.0f, 252.0f, 27.0f},
    0xff36c100, 0xfff2be17};
const hp_panel_layout_t hp_panel_layout_t::valet{
    2, 1000, {38.0f, 22.0f}, {38.0f, 23.0f}, 4, 7, {114.0f, 17.0f}, {76.0f, 19.0f, 148.0f, 21.0f},
    0xff36c100, 0xfff2be17};

// The checks stand before the cast because converting a NaN or an out-of-range double to int32_t
// is undefined. NaN has to be tested by itself, since it fails both comparisons. The cast drops
// the fraction, so 0.9 shows as 0.
int32_t displayed_int(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// A scale of zero, below zero or not finite is replaced by 1, which keeps the division in
// frame_width() meaningful.
double hud_display_scale() noexcept {
    const double scale = startup::AppState().content_scale;
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

// One screen pixel is 1 / scale layout units; nextafter takes the float one step below that. At
// scale 2 the result is the largest float under 0.5.
float frame_width(double scale) noexcept {
    return std::nextafter(static_cast<float>(1.0 / scale), 0.0f);
}

bool hp_value_t::set(double hp_in, double maximum_in, bool immediate) {
    const double m = std::max(1.0, maximum_in);
    const double h = std::isnan(hp_in) ? 0.0 : std::clamp(hp_in, 0.0, m);
    const int32_t top = std::max(displayed_int(m), 1);
    const int32_t shown = std::clamp(displayed_int(h), 0, top);
    const bool changed = shown != hp.target || top != maximum;
    hp.set(shown, immediate);
    maximum = top;
    return changed;
}

// Uses the shown HP, not the target, so the colour turns while the number counts past the
// threshold. The comparison is strict: with a threshold of 0.25, 25 of 100 keeps the normal colour
// and 24 gets the low one.
D3DCOLOR hp_gauge_colour(const hp_panel_layout_t& layout, const hp_value_t& value) {
    const float ratio = static_cast<float>(displayed_int(value.hp.shown)) / static_cast<float>(value.maximum);
    const auto threshold = static_cast<float>(btConfig::get_double(26, 0.0));
    return ratio < threshold ? layout.low_colour : layout.normal_colour;
}

std::shared_ptr<widget::image_box_t> make_portrait(int32_t actorinf_key) {
    const actorinf_t record = find_actorinf(static_cast<gameid::RACE_ID>(actorinf_key));
    if (!record) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "battle\\ch%03d", record.figure_number());
    // The portraits live in the picture folder, as the HUD's other pictures.
    auto texture = make_picture_texture(name);
    D3DSURFACE_DESC desc{};
    // prepare() has to succeed before the texture is asked for its size; the short circuit keeps
    // that order. The size of level 0 then gives the source rectangle.
    if (!texture->prepare() || FAILED(texture->texture->GetLevelDesc(0, &desc))) return nullptr;
    const widget::rect_t whole{0.0f, 0.0f, static_cast<float>(desc.Width), static_cast<float>(desc.Height)};
    return widget::make_image_box_at(std::move(texture), whole, {0.0f, 0.0f}, 1.0);
}

// ------------------------------------------------------------ player panel

pc_drawer_t::pc_drawer_t(const std::shared_ptr<pc_drawer_t>& self, core::core_t* core, int32_t portrait_key,
                         int32_t level_value, double hp, double maximum, bool build)
    : movable_widgets_drawer_t(self, core, {0.0f, 10.0f}),
      frame_image(&player_frame_image),
      layout(&hp_panel_layout_t::player),
      portrait(portrait_key),
      level(level_value) {
    const hp_panel_layout_t& l = *layout;
    frame = add_widget(std::make_shared<widget::image_box_t>(*frame_image, D3DXVECTOR2{0.0f, 0.0f}, 0.0));
    portrait_group = add_widget(std::make_shared<draw::has_children_t>(0, 0.0f));
    level_text = add_widget(panel_text(l.level_font, l.level_at, -1, 1, 0.0));
    label = add_widget(std::make_shared<widget::image_box_t>(l.level_label, l.label_at, 0.0));
    black_frame = add_widget(std::make_shared<widget::solid_box_t>(
        grown(l.gauge, frame_width(hud_display_scale())), 0xff000000, 0.0));
    gauge = add_widget(std::make_shared<widget::solid_gauge_t>(l.gauge, widget::directional_t::right,
                                                               l.normal_colour, 0.0));
    max_text = add_widget(panel_text(l.max_hp_font, l.hp_text_at, -1, 1, 0.0));
    max_text->set_prefix_ten();
    hp_text = add_widget(panel_text(l.hp_font, l.hp_text_at, 1, 1, 0.0));
    // Runs even without build, so the maximum is at least 1 before anything divides by it. Without
    // build the panel's widgets keep alpha 0 until the refresh methods and update_loss() are
    // called.
    set_hp(hp, maximum, true);
    if (!build) return;
    frame->set_alpha(1.0);
    refresh_portrait();
    refresh_level();
    // update_loss() writes the maximum, range, colour and opacity but not the current HP, so the
    // number and fill are set here.
    const int32_t shown = displayed_int(value.hp.shown);
    hp_text->set_number(shown);
    gauge->set_value(shown);
    gauge->set_color(gauge_colour());
    update_loss();
}

// Touches no widget. Number and fill follow in advance(); the maximum text and the gauge range are
// written only by update_loss(), so a changed maximum needs that call to show.
bool pc_drawer_t::set_hp(double hp, double maximum, bool immediate) { return value.set(hp, maximum, immediate); }

void pc_drawer_t::refresh_portrait() {
    if (portrait_box) portrait_box.reset();
    portrait_box = make_portrait(portrait);
    if (portrait_box) portrait_group->push(portrait_box);
    // The frame is shown even when the key gave no portrait.
    frame->set_alpha(1.0);
}

void pc_drawer_t::refresh_level() {
    label->set_alpha(1.0);
    level_text->set_number(level).set_alpha(1.0);
}

// Fades the HP parts only; frame, portrait and level keep the alpha their refresh methods gave
// them.
void pc_drawer_t::update_loss() {
    hp_text->set_alpha(loss);
    max_text->set_number(value.maximum).set_alpha(loss);
    gauge->set_range(0.0, value.maximum).set_color(gauge_colour()).set_alpha(loss);
    black_frame->set_alpha(loss);
}

void pc_drawer_t::advance(const advance_info& info) {
    if (info.running && gauge_value_step(value.hp, info.dt)) {
        const int32_t shown = displayed_int(value.hp.shown);
        hp_text->set_number(shown);
        gauge->set_value(shown);
        gauge->set_color(gauge_colour());
    }
    // The base is advanced in paused steps too; only the HP count waits for info.running.
    movable_widgets_drawer_t::advance(info);
}

// ------------------------------------------------------------- valet panel

vl_drawer_t::vl_drawer_t(const std::shared_ptr<vl_drawer_t>& self, core::core_t* core, int32_t valet_key,
                         int32_t level_value, double hp, double maximum, bool build)
    : movable_widgets_drawer_t(self, core, {column_out_x, -100.0f}),
      frame_image(&valet_frame_image),
      layout(&hp_panel_layout_t::valet),
      frame_group(std::make_shared<draw::has_children_t>(0, 0.0f)),
      portrait_group(std::make_shared<draw::has_children_t>(0, 0.0f)),
      key(valet_key),
      level_group(std::make_shared<draw::has_children_t>(0, 0.0f)),
      level(level_value),
      hp_group(std::make_shared<draw::has_children_t>(0, 0.0f)) {
    // The four groups stay for the panel's life, while their contents can be made anew by the
    // refresh methods. Without build they stay empty until place() or, for the HP parts,
    // update_loss() fills them.
    add_widget(frame_group);
    add_widget(portrait_group);
    add_widget(level_group);
    add_widget(hp_group);
    set_hp(hp, maximum, true);
    if (!build) return;
    rebuild_images();
    refresh_level(true);
    refresh_hp(true);
}

bool vl_drawer_t::set_hp(double hp, double maximum, bool immediate) { return value.set(hp, maximum, immediate); }

void vl_drawer_t::rebuild_images() {
    frame = frame_group->push(std::make_shared<widget::image_box_t>(*frame_image, D3DXVECTOR2{0.0f, 0.0f}, 1.0));
    portrait_box = make_portrait(key);
    if (portrait_box) portrait_group->push(portrait_box);
}

void vl_drawer_t::refresh_level(bool rebuild) {
    // Missing widgets are built even when no rebuild is asked for; otherwise only the number is
    // rewritten.
    if (rebuild || !label || !level_text) {
        label = level_group->push(std::make_shared<widget::image_box_t>(layout->level_label, layout->label_at, 1.0));
        level_text = level_group->push(panel_text(layout->level_font, layout->level_at, -1, 1, 1.0));
    }
    level_text->set_number(level);
}

void vl_drawer_t::refresh_hp(bool rebuild) {
    const hp_panel_layout_t& l = *layout;
    if (rebuild || !max_text || !hp_text || !black_frame || !gauge) {
        max_text = hp_group->push(panel_text(l.max_hp_font, l.hp_text_at, -1, 1, 0.0));
        max_text->set_prefix_ten();
        hp_text = hp_group->push(panel_text(l.hp_font, l.hp_text_at, 1, 1, 0.0));
        black_frame = hp_group->push(std::make_shared<widget::solid_box_t>(
            grown(l.gauge, frame_width(hud_display_scale())), 0xff000000, 0.0));
        // The grey colour and the zero alpha are placeholders: the lines below overwrite both in
        // the same call.
        gauge = hp_group->push(
            std::make_shared<widget::solid_gauge_t>(l.gauge, widget::directional_t::right, 0xff404040, 0.0));
    }
    const int32_t shown = displayed_int(value.hp.shown);
    max_text->set_number(value.maximum).set_alpha(loss);
    hp_text->set_number(shown).set_alpha(loss);
    gauge->set_range(0.0, value.maximum).set_value(shown).set_color(gauge_colour()).set_alpha(loss);
    black_frame->set_alpha(loss);
}

void vl_drawer_t::advance(const advance_info& info) {
    // The step comes before the widget checks, so the value goes on counting while the HP parts
    // are not built yet.
    if (info.running && gauge_value_step(value.hp, info.dt) && hp_text && gauge) {
        const int32_t shown = displayed_int(value.hp.shown);
        hp_text->set_number(shown);
        gauge->set_value(shown);
        gauge->set_color(gauge_colour());
    }
    movable_widgets_drawer_t::advance(info);
}

void vl_drawer_t::place(int32_t row, bool immediate) {
    if (!live()) return;
    const float y = 26.0f * static_cast<float>(row) + 52.0f;
    // A negative y marks a panel that was never placed, as it starts at y = -100 and rows from 1
    // on begin at 78. It first jumps to its row outside the left edge, so that the slide is purely
    // horizontal. A panel placed before moves from where it stands.
    if (position.y < 0.0f && !immediate) move_to({column_out_x, y}, true, false);
    move_to({0.0f, y}, immediate, false);
    rebuild_images();
    refresh_level(true);
    refresh_hp(true);
}

// ---------------------------------------------------------------- DP cards

data::deviltry_holder_t& dp_deviltry_holder() {
    static data::deviltry_holder_t holder;
    return holder;
}

int32_t dp_maximum_value() {
    data::deviltry_holder_t& holder = dp_deviltry_holder();
    if (!holder.set) data::deviltry_holder_reset(holder, data::build_deviltry_skills(99));
    // When no set could be built the maximum is 0, which leaves a DP drawer not usable().
    return holder.set ? holder.set->max_tier : 0;
}

dp_drawer_t::dp_drawer_t(const std::shared_ptr<dp_drawer_t>& self, core::core_t* core, double loss_value)
    : movable_widgets_drawer_t(self, core, {column_out_x, dp_row_y}), maximum(std::max(dp_maximum_value(), 0)) {
    loss = loss_value;
    // Integer division: a maximum of 32 gives thirds of 10, and the 2 points left over belong to
    // no segment.
    third = maximum / 3;
    divisor = btConfig::get_int(42, 100);
    base = add_widget(widget::make_image_box(dp_base_image, D3DXVECTOR2{0.0f, 0.0f}));
    for (int32_t k = 0; k < 3; ++k) {
        // Cards, segments and percentage start at alpha 0; refresh() gives them their placement
        // and opacity.
        cards[k] = add_widget(widget::make_image_box(dp_card_image, dp_card_origin, 1.0f, 0.0));
        for (int32_t s = 0; s < 3; ++s) {
            const int32_t j = 3 * k + s;
            auto& segment = segments[j];
            segment = add_widget(widget::make_image_gauge(dp_first_segment_image + j, widget::directional_t::right,
                                                          dp_card_origin, 1.0f, 0.0));
            // A segment is a third of a third; below three points a third
            // the truncated range has no width, and a gauge of no width draws
            // full: such a segment fills with the next point instead.
            // Without a third there is nothing to fill: an empty unit range.
            if (third > 0) {
                // With a third of 10, segment 4 covers 13 to 16 and segment 8 ends at 30.
                // Multiplying before dividing lets neighbouring segments meet without gaps.
                const int32_t low = (third * j) / 3, high = (third * (j + 1)) / 3;
                segment->set_range(low, std::max(high, low + 1));
            } else {
                segment->set_range(0.0, 1.0);
            }
        }
    }
    percent = add_widget(panel_text(2, {100.0f, 10.0f}, 1, 1, 0.0));
    percent->set_scale(0.8f);
    set_suffix_ten(*percent);
}

bool dp_drawer_t::usable() const noexcept { return third > 0 && divisor > 0; }

int32_t dp_drawer_t::top_card() const {
    if (!usable()) return 0;
    const int32_t v = displayed_int(dp.shown);
    // Subtracting 1 keeps a full card on top until the next point: with a third of 10, 10 gives
    // card 0 and 11 gives card 1. The clamp catches the remainder: at a maximum of 32, the value
    // 32 would give 3.
    return std::clamp((v - 1) / third, 0, 2);
}

void dp_drawer_t::refresh() {
    const int32_t v = displayed_int(dp.shown);
    const int32_t n = top_card();
    struct placement_t {
        float x, y, scale;
    };
    // Offsets from the card origin; the top card stands largest and highest.
    static const placement_t layouts[3][3] = {
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{13.0f, 4.0f, 0.9f}, {-1.0f, -2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        {{26.0f, 6.0f, 0.8f}, {12.0f, 1.0f, 0.9f}, {-2.0f, -5.0f, 1.0f}},
    };
    // Only cards up to n are placed, so the zero entries of the table are never read. For n = 1,
    // card 0 stands at (78, 20) with scale 0.9 and card 1 at (64, 14) with scale 1.
    for (int32_t k = 0; k <= n; ++k) {
        const placement_t& p = layouts[n][k];
        const D3DXVECTOR2 at{dp_card_origin.x + p.x, dp_card_origin.y + p.y};
        cards[k]->set_position(at).set_uniform_scale(p.scale);
        for (int32_t s = 0; s < 3; ++s) segments[3 * k + s]->set_position(at).set_scale({p.scale, p.scale});
    }
    for (int32_t k = 0; k < 3; ++k) {
        const double alpha = k > n ? 0.0 : loss;
        cards[k]->set_alpha(alpha);
        // All segments get the same value and their own ranges make the difference: at 14 with a
        // third of 10, segment 3 (10 to 13) is full and segment 4 (13 to 16) is one third filled.
        for (int32_t s = 0; s < 3; ++s) segments[3 * k + s]->set_alpha(alpha).set_value(usable() ? v : 0);
    }
    // Widened to 64 bits because v * 100 overflows 32 bits above 21474836. The result is cut to a
    // whole number and may pass 100: 45 with a divisor of 30 gives 150.
    const int64_t shown = usable() ? static_cast<int64_t>(v) * 100 / divisor : 0;
    percent->set_alpha(loss).set_number(static_cast<int32_t>(std::clamp<int64_t>(shown, INT32_MIN, INT32_MAX)));
}

void dp_drawer_t::set_value(int32_t value, bool immediate) {
    if (dp.set(std::clamp(value, 0, maximum), immediate)) refresh();
}

void dp_drawer_t::show(bool immediate) {
    if (!owner()) return;
    // A negative countdown means shown; setting it also cancels a hide that is still counting
    // down.
    countdown = -1.0;
    move_to({0.0f, dp_row_y}, immediate, false);
}

void dp_drawer_t::hide(bool immediate) {
    // Set before the slide ends, so a relayout during the slide out sees 0 and calls show() again.
    countdown = 0.0;
    if (owner()) move_to({column_out_x, dp_row_y}, immediate, true);
}

void dp_drawer_t::advance(const advance_info& info) {
    if (info.running) {
        if (countdown > 0.0) {
            countdown -= info.dt;
            if (countdown <= 0.0) hide(false);
        }
        if (gauge_value_step(dp, info.dt)) refresh();
    }
    movable_widgets_drawer_t::advance(info);
}

// --------------------------------------------------------------- relocater

void valet_relocater_t::leave() {
    // Without an owner there is nothing to leave, so a second call, from a drive after an advance
    // or the reverse, does nothing.
    if (owner()) suicider::suicide(*this);
}

void valet_relocater_t::on_suicide(bool owner_going) {
    // No relayout when the owner itself goes. The flag is cleared before relocate(), so the layout
    // runs at most once per relocater.
    if (owner_going || !pending) return;
    pending = false;
    relocate();
}

bool valet_panel_less(const valet_panel_entry_t& a, const valet_panel_entry_t& b) {
    if (a.sort_flag != b.sort_flag) return !a.sort_flag;
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    if (a.key != b.key) return a.key < b.key;
    // The handle's address settles full ties, so the order is strict.
    return std::less<const vl_drawer_t*>()(a.panel.get(), b.panel.get());
}

void valet_relocater_t::relocate() {
    std::vector<valet_panel_entry_t> entries;
    // Expired and no longer live panels are skipped; the entries hold strong references through
    // sorting and placing. The braces evaluate left to right, so the sort fields are read before
    // the panel is moved from.
    for (const auto& [key, weak] : cockpit->valet_panels)
        if (auto panel = weak.lock(); panel && panel->live())
            entries.push_back({panel->sort_key, panel->sort_flag, key, std::move(panel)});
    std::sort(entries.begin(), entries.end(), valet_panel_less);

    auto dp = cockpit->dp_drawer.lock();
    if (entries.empty()) {
        if (!dp) return;
        // Unless immediate, the cards stay for 0.1 s of running time, so a valet arriving in
        // between keeps them from sliding out. Only a negative countdown starts the wait, so
        // repeated relayouts do not prolong it.
        if (immediate)
            dp->hide(true);
        else if (dp->countdown < 0.0)
            dp->countdown = 0.1;
        return;
    }
    // A drawer that something still references but the core no longer keeps cannot be shown again,
    // so a new one replaces it. Its countdown starts at 0, hence the show().
    if (!dp || !dp->owner()) {
        dp = make_dp_drawer(cockpit->core, cockpit->hud_alpha());
        cockpit->dp_drawer = dp;
        dp->show(immediate);
    } else if (dp->countdown >= 0.0) {
        dp->show(immediate);
    }
    // The DP value is set as not immediate even when the placement is.
    dp->set_value(cockpit->dp_value, false);
    // Rows are handed out without gaps, so the panels below a removed one move up.
    for (size_t k = 0; k < entries.size(); ++k) entries[k].panel->place(static_cast<int32_t>(k + 1), immediate);
}

// --------------------------------------------------------------- factories

std::shared_ptr<pc_drawer_t> make_pc_drawer(core::core_t* core, int32_t portrait, int32_t level, double hp,
                                            double maximum, bool build) {
    return pre_shared::make_self<pc_drawer_t>(core, portrait, level, hp, maximum, build);
}

std::shared_ptr<vl_drawer_t> make_vl_drawer(core::core_t* core, int32_t key, int32_t level, double hp,
                                            double maximum, bool build) {
    return pre_shared::make_self<vl_drawer_t>(core, key, level, hp, maximum, build);
}

std::shared_ptr<dp_drawer_t> make_dp_drawer(core::core_t* core, double loss) {
    return pre_shared::make_self<dp_drawer_t>(core, loss);
}

std::shared_ptr<valet_relocater_t> make_valet_relocater(core::core_t* core, cockpit_t* cockpit, bool immediate) {
    auto made = pre_shared::make<valet_relocater_t>(cockpit, immediate);
    // Without a core the relocater gets no owner, so leave() does nothing and no relayout follows.
    if (core) {
        core->advancers().push(made);
        suicider::adopt(core->keep_alive(), made);
    }
    return made;
}

}  // namespace dunvel::Interface
