/*
 * Builds tables of text from a valet's data and shows them in balloons that the panels draw
 * themselves. A build function adds lines and then calls layout, which measures the columns and
 * sums the height; place sizes the balloon from those figures, hands the panel over to it and
 * enters it in the list of live balloons of its spot. The balloon then calls back to have the
 * panel drawn and finally deleted. Drawing reads the widths that layout stored, so lines must not
 * be added or changed in size after it.
 */
#include "camp/valets/valet_panels.h"

#include "app/frame/balloon.h"
#include "app/start/startup.h"
#include "camp/viewers/balloon_texts.h"
#include "data/bt_text.h"
#include "data/game_services.h"
#include "data/text_format.h"
#include "data/valets.h"
#include "device/font_desc.h"
#include "engine/path.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace dunvel::camp {

namespace {

// A zero, negative, NaN or infinite scale becomes 1.0, since font heights, widths and screen
// places are all multiplied by it and converted to integers.
double display_scale() {
    const double scale = startup::AppState().content_scale;
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

constexpr uint32_t style_flags = 0x10C00u;
constexpr int32_t icon_size = 20;
constexpr int32_t youkon_name_base = 0x2C010000;

string_t number_text(int32_t n) { return string_t(std::string_view(std::to_string(n))); }

// A slot's ability names take 256 ids; a level past them would name the next
// slot's abilities.
constexpr int64_t last_level = 255;

// The same grey as valet_panel_t::grey (160 is 0xA0), as a tag for use inside a text instead of a
// colour for a whole line. The blue tag matches valet_panel_t::blue in the same way: 63, 127, 255
// are 0x3F, 0x7F, 0xFF.
const string_t& grey_tag() {
    static const string_t tag = colour_tag(160, 160, 160);
    return tag;
}
const string_t& blue_tag() {
    static const string_t tag = colour_tag(63, 127, 255);
    return tag;
}

// Text 151 is the pattern and the slot's own text fills it: slot 1 takes text 286, slot 3 text
// 288.
string_t youkon_title(int32_t slot) {
    return btText::fill_text(btText::text(0, 151), {std::string(btText::text(0, 285 + slot).view())});
}

// Slot 2 at level 5 reads id 0x2C010000 + 512 + 5 = 0x2C010205. Callers keep the level within
// last_level and skip levels whose name is empty.
const string_t& ability_name(int32_t slot, int32_t level) {
    return btText::text(1, youkon_name_base + 256 * slot + level);
}

// Both places are worked out once per run: the display's scale and the game
// area do not move while the camp runs.
POINT place_of(double units_down) {
    // The distance is scaled before the game area's origin is added, so the origin itself is not
    // scaled: at scale 1.5 with a left edge of 100, x is 288 + 100 = 388.
    const double s = display_scale();
    const RECT& area = startup::AppState().content_rect;
    return {LONG(std::nearbyint(192.0 * s + double(area.left))),
            LONG(std::nearbyint(units_down * s + double(area.top)))};
}

// The live panels of one place, oldest first. Menus down a lineage may
// each hold a panel of the same valet (the list's row keeps its last one
// while the valet's commands and the grid show theirs); the balloons are
// sheer, so only the newest is drawn and the older ones wait hidden until
// the newer go.
enum class spot_t : size_t { youriki, youkon };
// One list per spot_t value, so the array must grow with the enum. The pointers do not own: place
// enters a balloon and the deleter of its handle takes it out.
std::vector<CBalloon*>& live_at(spot_t spot) {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const live = new std::array<std::vector<CBalloon*>, 2>;
    return (*live)[size_t(spot)];
}

// `narrow`: the balloon keeps the left edge of a full-width panel but ends
// where the panel's lines end.
std::shared_ptr<void> place(std::unique_ptr<valet_panel_t> panel, const POINT& at, spot_t spot, bool narrow = false) {
    // A height of 0 means that no line was added, as when no slot of a valet has a named ability
    // to list; no balloon is made then.
    if (!panel || panel->height <= 0) return nullptr;
    const int32_t width = narrow ? panel->used_width() : panel->width;
    // The x given to Show is taken as the balloon's middle, so a narrower balloon moves left by
    // half of what it lost. With a full width of 240 and a used width of 180, x moves by 30 and
    // the left edge stays at 120 left of at.x.
    const LONG x = at.x - (panel->width - width) / 2;
    CBalloon* balloon = CBalloon::Show(width + 2 * panel->margin, panel->height + 2 * panel->margin, x, at.y,
                                       valet_panel_callback, panel.get(), valet_panel_t::balloon_flags);
    // The panel is still owned by the unique_ptr here, so it is deleted on this return.
    if (!balloon) return nullptr;
    (void)panel.release();  // the balloon's destruction message deletes it
    std::vector<CBalloon*>& live = live_at(spot);
    // Hiding comes before the push, so the flag is set on the older balloons and not on the new
    // one.
    for (CBalloon* older : live) older->flags |= CBalloon::flag_hidden;
    live.push_back(balloon);
    return std::shared_ptr<void>(balloon, [spot](void* b) {
        auto* going = static_cast<CBalloon*>(b);
        std::vector<CBalloon*>& live = live_at(spot);
        // The balloon leaves the list before it is deleted, so the list never holds a dead
        // pointer. With A, B and C open, releasing B changes nothing on screen, as C is already
        // drawn; releasing C after that shows A again.
        std::erase(live, going);
        delete going;
        if (!live.empty()) live.back()->flags &= ~CBalloon::flag_hidden;
    });
}

}  // namespace

// ---- the panel

valet_panel_t::valet_panel_t() : scale(display_scale()) {
    // All sizes follow from the font height. At scale 1.5 the font is 30 high, lines are 36 apart,
    // the panel is 360 wide and the margin is 0.5 / 0.875 * 8, cut to 4; at scale 1.0 they are 20,
    // 24, 240 and 0.
    font_height = int32_t(20.0 * scale);
    line_spacing = font_height * 120 / 100;
    width = font_height * 12;
    margin = int32_t((scale - 1.0) / 0.875 * 8.0);
    if (const D3DFont::SDesc* base = DefaultFontDesc()) {
        // Works on a copy, so the default description is not altered. A width of 0 lets the system
        // choose the character width that suits the height.
        D3DFont::SDesc desc = *base;
        desc.logfont.lfHeight = font_height;
        desc.logfont.lfWidth = 0;
        desc.flags = style_flags;
        D3DFont* made = nullptr;
        if (SUCCEEDED(CreateD3DFont(&made, &desc, 0)) && made) font.reset(made);
        else if (made) ::smart_ptr::releaser_t{}(made);
    }
    // The sheet is a picture of the content: its name goes through the
    // picture folder and takes its extension there, as the menus' strips do.
    const char* sheet = MakePathA(17, "battle\\bt_icons16");
    icons = std::make_shared<D3DFont_UserIcon>(sheet ? sheet : "", icon_size);
    // Measuring and drawing both take the icons from the font, so they are attached here, before
    // any layout can run.
    if (D3DFont* f = font.get()) f->user_icons = icons;
}

valet_panel_t::~valet_panel_t() = default;

void valet_panel_t::add_title(const string_t& text) {
    // The title sits in the first column but is not measured: otherwise a long title would widen
    // the number column and push the texts of all other lines to the right. It is left-aligned and
    // simply runs on over the columns beside it. Its line is a quarter higher than the others, 30
    // instead of 24 at scale 1.0.
    lines.push_back({{{text, 0, -1, 1}, {string_t(), 0, -1, 0}}, title_colour, line_spacing * 5 / 4, 0});
}

void valet_panel_t::add_value_line(bool with_number, int32_t number, const string_t& text, uint32_t colour) {
    lines.push_back({{{with_number ? number_text(number) : string_t(), 0, 1, 1}, {text, 0, -1, 1}},
                     colour,
                     line_spacing,
                     1});
}

void valet_panel_t::add_ability_line(const string_t& prefix, int32_t number, const string_t& name, uint32_t colour) {
    // The number has a right-aligned column of its own, so that levels 9 and 10 line up at their
    // last digit; the prefix has no gap and stands directly before that column.
    lines.push_back({{{prefix, 0, -1, 0}, {number_text(number), 0, 1, 1}, {name, 0, -1, 1}}, colour, line_spacing, 1});
}

// Starts from nothing on each call, so it may be run again after lines were added. Without a font
// the widths stay 0 but the heights still add up.
void valet_panel_t::layout() {
    column_widths.clear();
    height = 0;
    D3DFont* f = font.get();
    for (panel_line_t& line : lines) {
        if (column_widths.size() < line.parts.size()) column_widths.resize(line.parts.size(), 0);
        for (size_t k = 0; k < line.parts.size(); ++k) {
            panel_part_t& part = line.parts[k];
            part.width = 0;
            if (f && !part.text.empty()) {
                const std::string_view t = part.text.view();
                part.width = D3DFont::MeasureText(f->shared.get(), t.data(), t.data() + t.size(), f->draw_flags,
                                                  nullptr, &f->user_icons)
                                 .first;
            }
            // Unmeasured parts keep their own width for used_width and the alignment, but leave
            // the column as it is.
            if (line.measured) column_widths[k] = std::max(column_widths[k], part.width);
        }
        height += line.height;
    }
}

// Follows the same column steps as draw and must change with it. At scale 1.0 with columns of 30
// and 150 and a gap of 5, the lines end at 185; with 4 on each side the result is 193.
int32_t valet_panel_t::used_width() const {
    const int32_t s4 = int32_t(4.0 * scale);
    int32_t used = 0;
    for (const panel_line_t& line : lines) {
        int32_t x = 0;
        for (size_t k = 0; k < line.parts.size() && k < column_widths.size(); ++k) {
            const panel_part_t& part = line.parts[k];
            // A part can be wider than its column when it belongs to a title: one of 200 over a
            // first column of 30 counts as 200. Empty parts do not count but still move x on.
            if (!part.text.empty()) used = std::max(used, x + std::max(column_widths[k], part.width));
            x += column_widths[k] + (part.gap ? gap() : 0);
        }
    }
    return std::min(width, used + 2 * s4);
}

void valet_panel_t::draw(const RECT& r) const {
    D3DFont* f = font.get();
    if (!f) return;
    const int32_t s2 = int32_t(2.0 * scale), s4 = int32_t(4.0 * scale);
    int32_t y = int32_t(r.top) - s2 + margin;
    for (const panel_line_t& line : lines) {
        int32_t x = int32_t(r.left) + margin + s4;
        // Columns that layout has not seen are skipped instead of being read past the end of
        // column_widths.
        for (size_t k = 0; k < line.parts.size() && k < column_widths.size(); ++k) {
            const panel_part_t& part = line.parts[k];
            const int32_t w = column_widths[k];
            if (!part.text.empty()) {
                // For a part 30 wide in a column of 40, left starts at x, centre at x + 5 and
                // right at x + 10.
                const int32_t at = part.align < 0 ? x : part.align == 0 ? x + (w - part.width) / 2 : x + w - part.width;
                const std::string_view t = part.text.view();
                (void)D3DFont::Draw(f->shared.get(), at, y, nullptr, 0, t.data(), t.data() + t.size(), f->scale_x,
                                    f->scale_y, f->draw_flags, line.colour, &f->pending_colour, &f->current_colour,
                                    &f->user_icons);
            }
            x += w + (part.gap ? gap() : 0);
        }
        y += line.height;
    }
}

int valet_panel_callback(CBalloon* balloon, int code, void* argument, void* user) {
    auto* panel = static_cast<valet_panel_t*>(user);
    switch (code) {
    case 0:
        // Owner-drawn: the balloon draws its frame only.
        balloon->text_flag = -1;
        break;
    case 2:
        // The argument is the content's top left inside the frame.
        if (panel && argument) {
            const POINT at = *static_cast<const POINT*>(argument);
            // Only the left and top of this rectangle are used by draw; the right and bottom do
            // not clip the text.
            panel->draw(RECT{at.x, at.y, balloon->rect.right, balloon->rect.bottom});
        }
        break;
    // The counterpart of the release in place: from there on this message is what frees the panel.
    case 3: delete panel; break;
    default: break;
    }
    return 0;
}

// ---- the youriki panel

std::unique_ptr<valet_panel_t> build_youriki_panel(int32_t valet, int32_t rank_change) {
    if (valet == 0 || !data::valet_record(valet)) return nullptr;
    auto panel = std::make_unique<valet_panel_t>();
    panel->add_title(btText::text(0, 59));
    const int32_t limit = data::valet_youriki_rank_limit(valet);
    const int32_t cap = data::valet_max_level();
    // A threshold of 0 leaves the number column blank, while the text still stands in its own
    // column.
    const auto threshold_line = [&](int32_t rank, const string_t& text) {
        const int32_t threshold = data::youriki_rank_config(rank);
        panel->add_value_line(threshold != 0, threshold, text, valet_panel_t::black);
    };
    // Gives the rank of a rank header from 1 to 9, and 0 for any other entry, which the loops
    // below skip.
    const auto rank_of = [](const skill_entry_text_t& e) {
        return e.row.rank_header() && e.row.to_level >= 1 && e.row.to_level <= 9 ? e.row.to_level : 0;
    };
    if (rank_change == 0) {
        for (const skill_entry_text_t& entry : skill_list(valet, cap, limit, grey_tag()))
            if (const int32_t r = rank_of(entry)) threshold_line(r, entry.text);
    } else {
        // The preview merges two lists. The first is made for the rank after the change and
        // supplies the texts of its available entries; the second runs to the valet's limit and
        // decides which ranks appear. At rank 3 with a change of +2, reached is 5: ranks up to 5
        // take the first list's text where it has one, and ranks from 6 on are greyed.
        const int32_t reached = data::valet_youriki_rank(valet) + rank_change;
        std::map<int32_t, string_t> previewed;
        // emplace keeps the first text found for a rank; a later entry with the same rank does not
        // replace it.
        for (const skill_entry_text_t& entry : skill_list(valet, cap, reached, blue_tag()))
            if (const int32_t r = rank_of(entry); r && entry.available) previewed.emplace(r, entry.text);
        for (const skill_entry_text_t& entry : skill_list(valet, cap, limit, grey_tag())) {
            const int32_t r = rank_of(entry);
            if (!r) continue;
            const auto it = previewed.find(r);
            const string_t& text = it != previewed.end() ? it->second : entry.text;
            // The line is added in black, so a rank out of reach gets its grey from a tag put
            // before its text.
            threshold_line(r, r > reached ? string_t(std::string(grey_tag().view()) + std::string(text.view())) : text);
        }
    }
    panel->layout();
    return panel;
}

std::shared_ptr<void> show_youriki_panel(int32_t valet, int32_t rank_change) {
    static const POINT at = place_of(432.0000305175781);
    return place(build_youriki_panel(valet, rank_change), at, spot_t::youriki);
}

// ---- the youkon panel

std::unique_ptr<valet_panel_t> build_youkon_panel(int32_t valet, int32_t slot, const std::array<int32_t, 4>* changes,
                                                  int32_t direction) {
    auto panel = std::make_unique<valet_panel_t>();
    const string_t& prefix = btText::text(0, 145);
    // The array is indexed by slot, so its element 0 is not read here; without an array each slot
    // counts as unchanged.
    const auto change_of = [changes](int32_t i) { return changes ? (*changes)[size_t(i)] : 0; };
    if (slot >= 1 && slot <= 3) {
        panel->add_title(youkon_title(slot));
        // Added in 64 bits, so a large count and change cannot overflow.
        const int64_t fresh = int64_t(data::valet_youkon(valet, slot)) + change_of(slot);
        const int64_t levels = std::min<int64_t>(data::config_int(181, 0), last_level);
        // Remembers where the ability lines begin, so that the recolouring below cannot touch the
        // title.
        const size_t first = panel->lines.size();
        for (int32_t j = 1; j <= levels; ++j) {
            const string_t& name = ability_name(slot, j);
            if (name.empty()) continue;
            panel->add_ability_line(prefix, j, name, fresh < j ? valet_panel_t::grey : valet_panel_t::black);
        }
        auto& lines = panel->lines;
        // The count already includes the change, so only the line at the border is marked. With
        // five named levels and a new count of 3, levels 1 to 3 are black and 4 and 5 grey: going
        // up turns 3 blue, as just gained, and going down turns 4 red, as just lost.
        if (direction > 0) {
            for (size_t k = lines.size(); k > first; --k)
                if (lines[k - 1].colour == valet_panel_t::black) {
                    lines[k - 1].colour = valet_panel_t::blue;
                    break;
                }
        } else if (direction < 0) {
            for (size_t k = first; k < lines.size(); ++k)
                if (lines[k].colour == valet_panel_t::grey) {
                    lines[k].colour = valet_panel_t::red;
                    break;
                }
        }
    } else {
        for (int32_t i = 1; i <= 3; ++i) {
            const int64_t count = data::valet_youkon(valet, i);
            // The reach takes in gains but ignores losses, so levels about to be lost are still
            // listed. From 2 with +2, levels 1 and 2 are black and 3 and 4 blue; from 2 with -1,
            // level 1 is black and 2 red.
            const int64_t reach = std::min(count + std::max(change_of(i), 0), last_level);
            const int64_t after = count + change_of(i);
            bool titled = false;
            for (int64_t j = 1; j <= reach; ++j) {
                const string_t& name = ability_name(i, int32_t(j));
                if (name.empty()) continue;
                // The title waits for the first named level, so a slot with nothing to list leaves
                // no bare title.
                if (!titled) {
                    // The space between slots is added to the last line of the slot before, so
                    // this must come before add_title puts a new line at the back. At scale 1.0 it
                    // is 24 * 2 / 5, cut to 9.
                    if (!panel->lines.empty()) panel->lines.back().height += panel->line_spacing * 2 / 5;
                    panel->add_title(youkon_title(i));
                    titled = true;
                }
                const uint32_t colour = j > count    ? valet_panel_t::blue
                                        : j > after ? valet_panel_t::red
                                                    : valet_panel_t::black;
                panel->add_ability_line(prefix, int32_t(j), name, colour);
            }
        }
    }
    panel->layout();
    return panel;
}

std::shared_ptr<void> show_youkon_panel(int32_t valet, int32_t slot, const std::array<int32_t, 4>* changes,
                                        int32_t direction) {
    // It stands beside the souls' grid, whose labels start a little right of
    // a full panel's right edge: the panel ends where its lines end.
    static const POINT at = place_of(360.0);
    return place(build_youkon_panel(valet, slot, changes, direction), at, spot_t::youkon, true);
}

}  // namespace dunvel::camp
