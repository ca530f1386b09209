/*
 * Draws the camp's status panel from framed text rows, and supplies the text helpers that its base
 * viewer offers. refresh rebuilds the head rows into lines and then calls rebuild_equipment, which
 * fills widgets from the newest live preview or, without one, from the member's current sheet.
 * show_equipment and highlight_row queue weak entries and rebuild at once. A dropped preview is
 * noticed by the next running advance, while a dropped highlight token redraws from its own
 * destructor.
 */
#include "camp/viewers/status_viewer.h"

#include "app/start/startup.h"
#include "camp/viewers/viewer_makers.h"
#include "data/bt_text.h"
#include "data/floor_tables.h"
#include "data/item.h"
#include "data/sections.h"
#include "data/text_format.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "script/host/script_vars.h"
#include "ui/font_text.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace dunvel::camp {

namespace {

// Text beyond 4095 bytes is cut, and a formatting error gives an empty string.
std::string vformat(const char* format, va_list args) {
    char buffer[4096];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    return n < 0 ? std::string() : std::string(buffer);
}

}  // namespace

base_status_viewer_t::base_status_viewer_t(system_t& system, float left, float top, float right, float bottom)
    : base_viewer_t(system, layer), width(right - left) {
    const float height = bottom - top;
    // A viewer built with four zeros, as the money viewers are, gets no frame and leaves the
    // root's transform alone.
    if (width > 0.0f || height > 0.0f) {
        root->transform = draw::make_translation(left, top);
        // The frame stands a little outside the texts' area, so that a line
        // at its top or side edge never touches the frame's line.
        auto frame = std::make_shared<widget::frame_box_t>(
            widget::rect_t{-frame_margin, -frame_margin, width + frame_margin, height});
        nodes.push_back(frame);
        (void)root->push(frame);
        framed = true;
    }
}

base_status_viewer_t::~base_status_viewer_t() = default;

// The list shares ownership of the text and the caller gets a reference for further styling, which
// is valid only while something still holds the text.
widget::font_text_t& base_status_viewer_t::new_text(lines_t& lines, float x, float y) {
    auto text = make_status_font_text(*root, text_size, x, y);
    text->edge_mode = 2;
    text->edge_colour = 0xFF000000u;
    lines.push_back(text);
    return *text;
}

widget::font_text_t& base_status_viewer_t::text_left(lines_t& lines, float x, float y, int32_t id) {
    return status_viewer_text_cell(new_text(lines, x, y).set_align(-1, 1), id);
}

widget::font_text_t& base_status_viewer_t::value_right(lines_t& lines, float x, float y, int32_t value) {
    return status_viewer_number_cell(new_text(lines, x, y).set_align(-1, 1), uint32_t(value));
}

widget::font_text_t& base_status_viewer_t::string_left(lines_t& lines, float x, float y, const string_t& text) {
    return status_viewer_text_cell(new_text(lines, x, y).set_align(-1, 1), text);
}

// The arguments have to match the format as for printf, so a string goes in through c_str().
widget::font_text_t& base_status_viewer_t::format_left(lines_t& lines, float x, float y, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    auto& t = new_text(lines, x, y);
    t.set_text(string_t(std::move(s)));
    t.set_align(-1, 1);
    return t;
}

widget::font_text_t& base_status_viewer_t::format_right(lines_t& lines, float x, float y, const char* format, ...) {
    // Formatted as in format_left; only the horizontal alignment differs.
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    auto& t = new_text(lines, x, y);
    t.set_text(string_t(std::move(s)));
    t.set_align(1, 1);
    return t;
}

}  // namespace dunvel::camp

// ---- the party member's panel


namespace dunvel::camp {

namespace {

// Incremented before use, so the first preview is number 1 and a shown_serial of 0 can mean that
// none is shown. Each new viewer restarts the count.
int32_t preview_serial = 0;

int32_t icon_code(int32_t id) {
    int32_t icon = 0;
    // Reset after a failed lookup, so that nothing the call may have left in icon is used.
    if (!data::gui_toolkit().find_user_icon_record(id, icon)) icon = 0;
    return icon;
}

// Falls back to 1 for a scale that is zero, negative, infinite or NaN, since rebuild_equipment
// divides by the result.
double view_scale() {
    const double scale = startup::AppState().content_scale;
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

bool companion_shown() { return data::ivalue(15) != 0 && data::ivalue(16) != 0; }

// The first slot's icon by the unit kind's flag byte.
int32_t weapon_slot_icon(int32_t unit_id) {
    // The lowest set bit among the first five decides: flags of 0x06 give 0x21000021. A missing
    // record or no such bit gives 0.
    const info::unitinf_t row = info::find_unitinf(unit_id);
    const uint8_t flags = row ? row.flags_a() : 0;
    for (int32_t bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit)) return 0x21000020 + bit;
    return 0;
}

}  // namespace

// Dropping a highlight token redraws the panel, if the viewer still exists. The token's weak entry
// has already expired when this runs, so the redraw falls back to an earlier row or to none.
status_viewer_t::remarkable_t::~remarkable_t() {
    if (auto v = viewer.lock()) v->refresh();
}

// A companion line raises the factor from 10.6 to 12.1 line heights. The constructor calls this,
// so the frame's height follows the companion state at that moment.
float status_viewer_t::panel_bottom() {
    const double extra = companion_shown() ? 1.5 : 0.0;
    return panel_top + float(std::nearbyint((10.6 + extra) * line_height - 2.0));
}

status_viewer_t::status_viewer_t(system_t& system)
    : base_status_viewer_t(system, panel_left, panel_top, panel_left + panel_width, panel_bottom()) {
    icons = widget::make_user_icon(1013);
    preview_serial = 0;
}

status_viewer_t::~status_viewer_t() {
    widgets.clear();
    lines.clear();
    previews.clear();
    highlights.clear();
}

// Works only once a shared pointer owns the viewer; otherwise nothing is registered.
void status_viewer_t::attach() {
    if (auto self = std::static_pointer_cast<status_viewer_t>(shared_self()))
        (void)system->advancers().push(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
}

// The argument is not used, here or in switch_player: refresh asks the camp's io object for the
// current member.
void status_viewer_t::show_unit(int32_t) { refresh(); }

void status_viewer_t::switch_player(int32_t) { refresh(); }

void status_viewer_t::refresh() {
    const info::difficultyinf_t difficulty = data::difficulty_record();
    const uint32_t rules = difficulty ? difficulty.rule_flags() : 0;
    if (needs_registration) {
        // Cleared before the owner is tested, so registration is tried once. The first refresh
        // therefore has to come after the viewer is owned by a shared pointer.
        needs_registration = 0;
        if (auto self = std::static_pointer_cast<status_viewer_t>(shared_self()))
            system->switch_listeners.push_back(
                std::shared_ptr<on_switch_player_t>(self, static_cast<on_switch_player_t*>(this)));
    }
    auto old = std::move(lines);
    lines.clear();
    io_t* io = system->io_ref;
    const member_status_t status = io ? io->current_member_status() : member_status_t{};
    const int32_t unit = status.unit_id;

    auto& name = new_text(lines, 0.0f, 8.0f);
    // The icon's id keeps the low 20 bits of the unit id under a fixed prefix: unit 0x04000012
    // looks up 0x21100012.
    name.set_text(btText::fill_text(btText::text(0, 279),
                                    {int64_t(icon_code(int32_t((uint32_t(unit) & 0xFFFFFu) | 0x21100000u))),
                                     btText::text(1, unit).str()}));
    name.set_align(-1, 1);
    name.draw_flags |= 0x800u;
    name.set_icon_strip(icons);
    const int32_t difficulty_id = difficulty ? difficulty.difficulty() : 0;
    if (difficulty_id != 0 && !btText::text(10, difficulty_id).empty()) {
        auto& d = string_left(lines, panel_width, 8.0f, btText::text(10, difficulty_id));
        // Replaces the alignment set by string_left, because this text is placed at the panel's
        // right edge.
        d.set_align(1, 1);
    }

    (void)text_left(lines, 0.0f, 32.0f, 280);
    (void)value_right(lines, 110.0f, 32.0f, status.level);
    const facilitator_t* facility = system->facilitator_ref;
    // Without rule bit 0x08 the best level is shown whatever it is. With the bit set it has to be
    // nonzero and differ from the current level: at level 12, a best level of 12 or 0 adds nothing
    // and 20 is shown.
    if (facility && facility->script_requests &&
        (!(rules & 0x08) || (status.best_level != 0 && status.best_level != status.level)))
        (void)string_left(lines, 110.0f, 32.0f, btText::fill_text(btText::text(0, 281), {int64_t(status.best_level)}));

    // Rule bit 0x40 puts 0 in place of the experience still needed.
    const int32_t to_next = (rules & 0x40) ? 0 : status.exp_to_next;
    auto& exp = string_left(lines, panel_width, 56.0f, btText::fill_text(btText::text(0, 282), {int64_t(to_next)}));
    exp.set_align(1, 1);

    if (companion_shown()) {
        const float y = float(std::nearbyint(line_height * 11 + 10 + 12));
        (void)text_left(lines, 0.0f, y, 139);
        // The companion is named only while the player stored in variable 16 is the current one;
        // for any other player text 103 stands in.
        const bool own = io && data::ivalue(16) == io->current_player();
        (void)string_left(lines, 54.0f, y, own ? btText::text(1, data::ivalue(15)) : btText::text(0, 103));
    }
    old.clear();
    rebuild_equipment();
}

// Takes a snapshot of the sheet with the candidate applied, queues it as the newest preview and
// redraws. The caller has to hold the returned part, since previews keeps only a weak reference.
// Without an io object the snapshot is an empty sheet.
std::shared_ptr<status_viewer_t::equipment_t> status_viewer_t::show_equipment(const data::item_t* candidate,
                                                                            int32_t replace, int32_t sign) {
    io_t* io = system->io_ref;
    const uint32_t colour = sign >= 1 ? gain_colour : sign < 0 ? loss_colour : 0u;
    const parameter_sheet_t sheet =
        io ? io->equipment_view(io->current_player(), candidate, replace != 0, colour) : parameter_sheet_t{};
    auto part = std::make_shared<equipment_t>(equipment_t{++preview_serial, sheet.totals, sheet.deltas, sheet.names});
    // Every expired entry goes, not only those at the ends: callers that keep
    // their parts would otherwise leave the list growing behind them.
    std::erase_if(previews, [](const std::weak_ptr<equipment_t>& p) { return p.expired(); });
    previews.push_back(part);
    rebuild_equipment();
    return part;
}

std::shared_ptr<void> status_viewer_t::preview_equipment(const data::item_t& item, int32_t flag, int32_t sign) {
    return show_equipment(&item, flag, sign);
}

// The newest live token decides the row. It is queued before the rebuild so that the rebuild finds
// it, and it holds the viewer weakly, so a token kept for long does not keep the panel alive.
std::shared_ptr<void> status_viewer_t::highlight_row(int32_t row) {
    while (!highlights.empty() && highlights.back().expired()) highlights.pop_back();
    auto token = std::make_shared<remarkable_t>(std::static_pointer_cast<status_viewer_t>(shared_self()), row);
    highlights.push_back(token);
    rebuild_equipment();
    return token;
}

void status_viewer_t::rebuild_equipment() {
    auto old = std::move(widgets);
    widgets.clear();
    io_t* io = system->io_ref;
    // While the values are hidden, text 17 replaces each total and no change is written, even with
    // a preview.
    values_visible = io && io->parameters_visible() ? 1 : 0;
    while (!highlights.empty() && highlights.back().expired()) highlights.pop_back();
    // Starts from no highlight, so a withdrawn row does not stay marked.
    highlight = no_highlight;
    if (!highlights.empty())
        if (auto h = highlights.back().lock()) highlight = h->row;

    while (!previews.empty() && previews.back().expired()) previews.pop_back();
    // The lock is held to the end of the function, because shown below may refer to this object
    // instead of a copy.
    std::shared_ptr<equipment_t> preview = previews.empty() ? nullptr : previews.back().lock();
    shown_serial = preview ? preview->sequence : 0;
    equipment_t current;
    if (!preview && io) {
        const parameter_sheet_t sheet = io->equipment_view(io->current_player(), nullptr, true, 0);
        current = equipment_t{0, sheet.totals, sheet.deltas, sheet.names};
    }
    const equipment_t& shown = preview ? *preview : current;

    lines_t texts;
    float y = float(std::nearbyint(line_height * 3 + 8 + 12));
    for (int32_t i = 0; i < 4; ++i, y += line_height) {
        (void)text_left(texts, 0.0f, y, 285 + i);
        // A total of 40 with a change of -5 shows 40, then text 4 and 35 in the loss colour. A
        // change of 0 leaves only the total.
        const int32_t change = shown.deltas[size_t(i)];
        if (change != 0 && values_visible) {
            // Without the alpha byte %06x prints exactly six digits.
            const uint32_t colour = (change > 0 ? gain_colour : loss_colour) & 0xFFFFFFu;
            (void)format_left(texts, 140.0f, y, "[%06x]%s", colour, btText::text(0, 4).str().c_str());
            (void)format_left(texts, 200.0f, y, "[%06x]%d", colour, shown.totals[size_t(i)] + change);
        }
        if (values_visible) (void)value_right(texts, 110.0f, y, shown.totals[size_t(i)]);
        else text_left(texts, 110.0f, y, 17).set_align(1, 1);
        if (i == highlight) {
            const double scale = view_scale();
            const RECT& view = startup::AppState().content_rect;
            // The view's edges are divided by the display scale before use: a left edge of 120 at
            // scale 1.5 gives -80. In the same way a row at y = 50 under a top edge of 30 puts the
            // line at 50 - 20 + 10 = 40.
            const float left = float(-double(view.left) / scale);
            const float line_y = float(double(y) - double(view.top) / scale + 10.0);
            widgets.push_back(make_status_line(*root, left, line_y, left + panel_width, line_y, highlight_colour,
                                               float(1.75 * scale), 1.0));
        }
    }
    y += float(std::nearbyint(line_height * 0.25));
    const int32_t unit = io ? io->current_player() : 0;
    // Only the first slot's icon depends on the unit; the other two are fixed.
    const int32_t slot_icons[3] = {weapon_slot_icon(unit), 0x21000030, 0x21000040};
    for (size_t slot = 0; slot < 3; ++slot, y += line_height) {
        // A slot without a name gets text 104 filled with the slot's icon.
        auto& t = shown.texts[slot].empty()
                      ? string_left(texts, 0.0f, y,
                                    btText::fill_text(btText::text(0, 104), {int64_t(icon_code(slot_icons[slot]))}))
                      : string_left(texts, 0.0f, y, shown.texts[slot]);
        t.draw_flags |= 0x800u;
        t.set_icon_strip(icons);
    }
    // The highlight line went into widgets during the loop above, so it comes before the texts.
    for (auto& t : texts) widgets.push_back(std::move(t));
    old.clear();
}

void status_viewer_t::advance(const advance_info& info) {
    // An expired entry still counts here, so the running step after the last preview is dropped
    // goes on and brings the current sheet back.
    if (!info.running || previews.empty()) return;
    while (!previews.empty() && previews.back().expired()) previews.pop_back();
    if (previews.empty()) {
        rebuild_equipment();
        return;
    }
    auto newest = previews.back().lock();
    // An older preview takes over when the newest one is dropped; its different number is what
    // triggers the rebuild.
    if (!newest || newest->sequence != shown_serial) rebuild_equipment();
}

void command_facilitator_t::make_status_viewer(std::shared_ptr<status_view_t>& out, system_t& system) {
    // The qualification is needed, since the bare name would find this member function first.
    out = camp::make_status_viewer(system);
}

// Leaves the panel without rows: the first refresh, direct or through show_unit, fills them and
// registers the switch listener.
std::shared_ptr<status_viewer_t> make_status_viewer(system_t& system) {
    auto viewer = pre_shared::make<status_viewer_t>(system);
    viewer->attach();
    return viewer;
}

}  // namespace dunvel::camp
