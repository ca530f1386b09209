/*
 * Builds and runs the screen on which a player picks a slot to save to or load from. build reads
 * the slots and makes a tab widget, two side menus and a label menu; a page's slot menu is made
 * when select_page first shows it, and its cells are kept in cache_ for drawing. Input handlers
 * turn pages and move the focus, decisions go through action_ (0 picks a slot, 1 to 5 edit), and
 * update polls the keys and the pointer for drags. The save and load classes supply what a cell
 * may do and what choosing it does. A menu has to be built before it is pushed.
 */
#include "system/save_load_menu.h"
#include "system/save_load_parts.h"

#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/string.h"
#include "engine/system.h"
#include "engine/system_report.h"
#include "script/host/system_flags.h"
#include "system/messagebox.h"
#include "system/save_flows.h"
#include "system/slot_files.h"
#include "system/slot_menu_items.h"
#include "system/system_words.h"
#include "ui/menu_text.h"
#include "ui/widget_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dunvel::system_menu {

using namespace save_load_parts;

namespace {

// Page indexes count from 0: pages 0 to 9 have the numbers 1 to 10 on their tabs, 10 and 11 have
// words.
constexpr int kPageCountLoad = 12;
constexpr int kAutoPage = 10;
constexpr int kInterruptPage = 11;
constexpr int kDeleteKey = 0x2E;
// The page keys "1" to "9", "0" and "-", then Delete.
constexpr int kWatchedKeys[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0xBD, kDeleteKey};

// Counts the menu objects alive, not the ones shown: the constructor raises it and the destructor
// lowers it, so a closed menu counts for as long as something still holds it.
int& open_menus() {
    static int count = 0;
    return count;
}

bool vista_or_later() { return (GetSystemReport().os_flags & 1u) != 0; }

// The set given by the caller matters only where bit 0 of os_flags is clear; with the bit set, set
// 2 replaces it for all fonts made here.
menu2::font_ptr make_font(int height, int set) {
    return menu2::MakeFont(height, vista_or_later() ? 2 : set, false, 0, std::nanf(""));
}

// The lead bytes of Shift-JIS. The gap from 0xA0 to 0xDF holds the half-width characters, which
// take one byte.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The text without its last character (a double-byte character counts as one).
std::string drop_last_character(const std::string& text) {
    // Walks from the front because a second byte may look like a lead byte or like plain ASCII, so
    // the last character cannot be told from the end. For "A" and one double-byte character, at
    // goes 0, 1, 3 and last ends at 1, leaving "A". A lead byte at the very end counts as one
    // byte, and an empty text stays empty.
    size_t last = 0, at = 0;
    while (at < text.size()) {
        last = at;
        at += lead_byte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
    }
    return text.substr(0, last);
}

// value is what the handlers later read back with ItemUserValue: a slot, a page, a mode or an
// action, depending on the menu.
std::unique_ptr<menu2::CMenu2Item> make_item(const std::string& text, uint32_t colour, int64_t value) {
    auto item = std::make_unique<menu2::CMenu2Item>(0, std::string(text), colour, any::CAny(value));
    return item;
}

}  // namespace

namespace save_load_parts {

void play(const char* name) { toplevel_services().play_sound(name); }

std::pair<int32_t, int32_t> measure(const menu2::font_ptr& font, const std::string& text) {
    // Zero size for a missing font or empty text lets callers compute positions without testing
    // for either.
    if (!font || text.empty()) return {0, 0};
    return menu2::text_services().measure(*font, text.data(), text.data() + text.size(), 0);
}

// The five words follow one another from choose_copy in the order of the states, so state n is n -
// 1 words on. Other states give an empty text, for which draw_label draws no guide line.
std::string guide_of(int state) {
    switch (state) {
    case 1: return word(fixed_word::choose_copy, u"コピーするデータを選んでください");
    case 2: return word(word_after(fixed_word::choose_copy, 1), u"移動するデータを選んでください");
    case 3: return word(word_after(fixed_word::choose_copy, 2), u"削除するデータを選んでください");
    case 4: return word(word_after(fixed_word::choose_copy, 3), u"コピー先を選んでください");
    case 5: return word(word_after(fixed_word::choose_copy, 4), u"移動先を選んでください");
    default: return {};
    }
}

// With additive the colour, weighted by its alpha, is added to the picture and can only brighten
// it; otherwise it is blended over it, as the black ground of a dragged cell needs.
void fill_rect(float x0, float y0, float x1, float y1, D3DCOLOR colour, bool additive) {
    graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
    graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard dest(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    const widget::tl_vertex_t quad[4] = {{x0, y0, 0.0f, 1.0f, colour},
                                         {x1, y0, 0.0f, 1.0f, colour},
                                         {x1, y1, 0.0f, 1.0f, colour},
                                         {x0, y1, 0.0f, 1.0f, colour}};
    (void)widget::draw_fan(quad, 4);
}

void draw_image(const menu2::texture_ptr& image, float x, float y, float w, float h, D3DCOLOR colour, bool point) {
    // The size test also guards the divisions for u and v below.
    if (!image || !image->texture || image->texture_width == 0 || image->texture_height == 0) return;
    graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
    graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Point filtering is used for thumbnails marked as snapshots; other images are smoothed when
    // scaled.
    const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    graphic::sampler_state_guard min_filter(0, D3DSAMP_MINFILTER, filter);
    graphic::sampler_state_guard mag_filter(0, D3DSAMP_MAGFILTER, filter);
    graphic::sampler_state_guard address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    graphic::sampler_state_guard address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // The image may fill just the top left part of its texture. An image 200 wide in a texture 256
    // wide gives u = 0.78125, so the unused rest is not drawn.
    const float u = float(image->image_width) / float(image->texture_width);
    const float v = float(image->image_height) / float(image->texture_height);
    // Direct3D 9 puts pixel centres at whole coordinates, so the quad is moved by half a pixel to
    // line texels up with pixels.
    const widget::tex_vertex_t quad[4] = {{x - 0.5f, y - 0.5f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
                                          {x + w - 0.5f, y - 0.5f, 0.0f, 1.0f, colour, u, 0.0f},
                                          {x + w - 0.5f, y + h - 0.5f, 0.0f, 1.0f, colour, u, v},
                                          {x - 0.5f, y + h - 0.5f, 0.0f, 1.0f, colour, 0.0f, v}};
    (void)widget::draw_fan(quad, 4, image->texture);
}

void draw_text(const menu2::font_ptr& font, const std::string& text, float x, float y, D3DCOLOR colour,
               D3DCOLOR shadow, bool with_shadow) {
    if (!font || text.empty()) return;
    menu2::text_services_i& t = menu2::text_services();
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The shadow goes first, one and two pixels down and to the right, so that the text itself
    // lies on top.
    if (with_shadow) {
        static const D3DXVECTOR2 offsets[2] = {{1.0f, 1.0f}, {2.0f, 2.0f}};
        // A third of the shadow's alpha with its colour kept: 0xff becomes 0x55.
        const D3DCOLOR faint = (((shadow >> 24) / 3) << 24) | (shadow & 0xFFFFFFu);
        t.draw(*font, int32_t(x), int32_t(y), offsets, 2, begin, end, 0, faint);
        t.draw(*font, int32_t(x), int32_t(y), offsets, 2, begin, end, 0, shadow);
    }
    t.draw(*font, int32_t(x), int32_t(y), nullptr, 0, begin, end, 0, colour);
}

// Builds an opaque or translucent grey from a level of 0 to 255 and an opacity of 0 to 1. Values
// outside are clamped, as they would otherwise spill into the neighbouring channel; fractions are
// cut, so an opacity of 0.5 gives alpha 127.
D3DCOLOR grey_level(float level, float opacity) {
    const auto clamp = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
    const uint32_t g = clamp(level), a = clamp(255.0f * opacity);
    return (a << 24) | (g << 16) | (g << 8) | g;
}

}  // namespace save_load_parts

// Texts for cells whose kind has no image loaded. An ordinary slot, kind 1, falls to the default
// and gets no label.
std::string slot_kind_label(uint16_t kind) {
    switch (kind) {
    case 2: return word(fixed_word::auto_slot, u"自動");
    case 3: return word(fixed_word::interrupt_slot, u"中断");
    case 4: return "Quick";
    case 5: return "New";
    default: return {};
    }
}

// ---- metrics ----

int save_load_metrics_t::units(float n) const { return int(std::lround(n * P)); }

// Works out the layout from the display scale and the number of pages. The order matters, as later
// values build on earlier ones. At a scale of 1, P is 1.25, a cell 450 x 110, the grid 900 x 550,
// and the panel is 30 + 15 + 550 = 595 high.
save_load_metrics_t save_load_metrics_t::make(float display_scale, int pages) {
    save_load_metrics_t m;
    // 1024 design units times 1.25 make the 1280 pixels of an unscaled screen.
    m.P = display_scale * 1.25f;
    m.cell_width = m.units(360);
    m.cell_height = m.units(88);
    m.grid_width = m.cell_width * 2;
    m.grid_height = m.cell_height * 5;
    m.tab_height = m.units(24);
    m.tab_label_width = m.units(60);
    m.panel_width = m.grid_width;
    // The page tabs stand clear of the frame drawn round the slot grid, so
    // that their labels show whole above it.
    m.tab_gap = m.units(12);
    m.panel_height = m.tab_height + m.tab_gap + m.grid_height;
    // Kept as a fraction so that the tabs fill the row exactly: (900 - 75) / 12 = 68.75 pixels
    // with twelve pages. max keeps a count of 0 from dividing by zero.
    m.tab_width = float(m.grid_width - m.tab_label_width) / float(std::max(pages, 1));
    // The picture takes 85 % of the cell's height in the shape 16:9: 94 x 166 pixels in a cell 110
    // high. The rest is shared above and below, a margin of (110 - 94) / 2 = 8, which build_cell
    // also uses as its general spacing.
    m.thumb_height = int(std::lround(m.cell_height * 85.0 / 100.0));
    m.thumb_width = int(std::lround(m.cell_height * 16.0 / 9.0 * 85.0 / 100.0));
    m.margin = float(m.cell_height - m.thumb_height) / 2.0f;
    // The design space is 1024 x 576 units: the panel stands at 67 % of the
    // free width and centred vertically, 12 units lower.
    m.panel_x = std::round((1024.0f - float(m.panel_width) / m.P) * m.P * 0.67f);
    // At a scale of 1: (576 - 476) * 1.25 * 0.5 + 15 = 77.5, rounded to 78. The grid then starts
    // at 78 + 30 + 15 = 123.
    m.panel_y = std::round((576.0f - float(m.panel_height) / m.P) * m.P * 0.5f + 12.0f * m.P);
    m.tab_x = m.panel_x + float(m.tab_label_width);
    m.tab_y = m.panel_y - 4.0f * m.P;
    m.grid_x = m.panel_x;
    // Uses the same 24 units and gap that went into panel_height, so the grid ends at the panel's
    // bottom edge.
    m.grid_y = std::round(m.panel_y + float(m.units(24) + m.tab_gap));
    return m;
}

// ---- appearances ----

save_load_menu_t::frame_appearance_t::frame_appearance_t(float width, float height, const save_load_metrics_t& m,
                                                         int pages, bool save)
    : CStandardFrameAppearance(width, height), colour(save ? 0xff72869eu : 0xff9b7979u) {
    // One line above each row and one to the left of each tab. The half pixel puts a line in the
    // middle of its pixel row or column, and starting one pixel in keeps it off the outer frame.
    for (int row = 0; row < kRows; ++row) {
        const float y = m.grid_y + float(row * m.cell_height) + 0.5f;
        lines.push_back({m.grid_x + 1.0f, y, m.grid_x + float(m.grid_width), y});
    }
    for (int tab = 0; tab < pages; ++tab) {
        const float x = m.tab_x + float(tab) * m.tab_width + 0.5f;
        lines.push_back({x, m.tab_y + 1.0f, x, m.tab_y + float(m.tab_height)});
    }
}

void save_load_menu_t::frame_appearance_t::Draw(menu2::SAppearanceParam& param) {
    CStandardFrameAppearance::Draw(param);
    // The standard frame has been drawn by now; without a device or lines there is nothing to add.
    IDirect3DDevice9* device = dunvel::graphic_services::d3d().device;
    if (!device || lines.empty()) return;
    // The vertices hold a position and a colour, so no texture may stay bound and the vertex
    // format has to match.
    graphic::texture_guard no_texture(0, nullptr);
    graphic::fvf_guard fvf(widget::fvf_colour);
    // Two vertices per line, in order, which is why the number of primitives passed below is
    // lines.size() and not the length of this list.
    std::vector<widget::tl_vertex_t> list;
    for (const line_t& l : lines) {
        list.push_back({l.x0, l.y0, 0.0f, 1.0f, colour});
        list.push_back({l.x1, l.y1, 0.0f, 1.0f, colour});
    }
    (void)device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(lines.size()), list.data(), sizeof(widget::tl_vertex_t));
}

void save_load_menu_t::cursor_appearance_t::Update() {
    // The standard update runs first because the corners it sets are replaced here. They lie half
    // a pixel inside the cell: a cell 450 x 110 gets an outline from 0.5 to 449.5 and from 0.5 to
    // 109.5.
    CStandardCursorAppearance::Update();
    const float w = std::round(width) - 0.5f, h = std::round(height) - 0.5f;
    const D3DXVECTOR3 corners[4] = {{0.5f, 0.5f, 0.0f}, {w, 0.5f, 0.0f}, {w, h, 0.0f}, {0.5f, h, 0.0f}};
    for (size_t i = 0; i < 4; ++i) positions[i] = corners[i];
}

// ---- construction ----

int save_load_menu_t::open_count() { return open_menus(); }

// Sets up state and handlers but makes no cells: build_cell asks functions that the save and load
// classes define, and those cannot be reached from a base constructor. Callers therefore run build
// on the finished object.
save_load_menu_t::save_load_menu_t(bool system_menu_flag, bool pass_through, int mode, bool switch_forced,
                                   int start_page, int last_normal_page)
    : toplevel_menu_t(system_menu_flag),
      mode_(mode),
      is_save_(mode == 1),
      pass_through_(pass_through),
      pages_(mode == 1 ? kNormalPages : kPageCountLoad),
      switch_forced_(switch_forced),
      start_page_(start_page),
      last_normal_page_(last_normal_page) {
    ++open_menus();
    // Asks for the permission of the other menu, the one this menu could switch to.
    const bool other_allowed = GetSystemFlagValue(is_save_ ? LoadEnable : SaveEnable);
    switchable_ = switch_forced || (system_menu_flag && other_allowed);
    // Needs pages_, which decides the width of a tab.
    metrics_ = save_load_metrics_t::make(toplevel_services().display_scale(), pages_);
    slot_menus_.resize(size_t(pages_));
    // weak_from_this is called when the handler runs, as it yields nothing inside a constructor.
    // The locked pointer keeps this object alive to the end of the handler, even if the decision
    // closes the menu.
    widget_->OnSelect = [this](menu2::CMenu2&, bool decided, const menu2::GridT* cell, bool) {
        const auto keep = weak_from_this().lock();
        if (keep) on_tab_decide(decided, cell);
    };
    widget_->OnCursorMove = [this](menu2::CMenu2&, const menu2::GridT& cell) {
        // Moving over a tab shows its page only while a slot is dragged.
        if (drag_.slot >= 0) (void)select_page(cell.column);
    };
}

// The handlers hold a plain this, while the menus are shared and may be held elsewhere for longer.
// They are emptied and the menus hidden, so that a late event or draw does not reach a destroyed
// object.
save_load_menu_t::~save_load_menu_t() {
    --open_menus();
    const auto silence = [](const std::shared_ptr<menu2::CMenu2>& m) {
        if (!m) return;
        m->OnSelect = {};
        m->OnCursorMove = {};
        m->InputOverride = {};
        m->OnAdvance = {};
        m->DrawItem = {};
        m->PostDraw = {};
        m->SetActive(false);
        m->visible = false;
    };
    silence(label_menu_);
    silence(mode_menu_);
    silence(action_menu_);
    for (const auto& m : slot_menus_) silence(m);
    if (widget_) {
        widget_->InputOverride = {};
        widget_->OnAdvance = {};
        widget_->DrawItem = {};
    }
}

void save_load_menu_t::sync_widget() {
    // The widgets are built by `build`; pushing only shows them.
    if (widget_) {
        widget_->visible = true;
        widget_->SetActive(true);
    }
}

void save_load_menu_t::bind(menu2::CMenu2& menu) {
    // Puts the menu in the same group as the tab widget; each menu made here goes through bind.
    menu.group = widget_->group;
    (void)set_frame_metrics(menu, slot_frame_metrics);
}

// Makes the menus and shows the first page. Fonts and images come before any cell, because
// build_cell measures texts with the fonts and picks its label images, and the newest slots are
// found before the first page is made. A cursor, if given, is taken over from the menu this one
// replaces.
void save_load_menu_t::build(const menu2::GridT* cursor) {
    // The cells come from the slot files: the list is read from them when no
    // one has read it yet, whatever else has or has not asked for it before.
    scan_save_slots(false);
    refresh_slot_menu_items(nullptr);
    // Treats the watched keys as held already, so a key still down from opening the menu does
    // nothing until it is released and pressed again.
    keys_down_.fill(true);
    image_new_ = menu2::LoadUiTexture("new");
    image_quick_ = menu2::LoadUiTexture("quick");
    image_heading_ = menu2::LoadUiTexture(is_save_ ? "save" : "load");
    image_bin_ = menu2::LoadUiTexture("bin");
    const save_load_metrics_t& m = metrics_;
    font_number_ = make_font(m.units(15), 0);
    font_small_ = make_font(m.units(12), 0);
    font_scene_ = make_font(m.units(15), 1);
    font_label_ = make_font(m.units(12), 1);
    font_guide_ = make_font(m.units(22), 1);

    // The label menu covers the panel and draws everything that is no cell.
    label_menu_ = menu2::MakeSharedMenu({m.panel_x, m.panel_y}, {float(m.panel_width), float(m.panel_height)});
    bind(*label_menu_);
    label_menu_->frame = std::make_shared<frame_appearance_t>(float(m.panel_width), float(m.panel_height), m, pages_,
                                                              is_save_);
    label_menu_->AddItem(make_item(word(fixed_word::page, u"ページ"), kCurrent, 0));
    // This menu takes no part in input: no cursor, not active, just a frame and drawing.
    label_menu_->show_cursor = false;
    label_menu_->SetActive(false);
    label_menu_->PostDraw = [this](const menu2::CMenu2& menu, bool mask_pass) { draw_label(menu, mask_pass); };

    const auto side_menu = [&](float left, float top) {
        auto made = menu2::MakeSharedMenu({left, top}, menu2::AUTO_LAYOUT);
        bind(*made);
        made->SetFont(m.units(18), std::nanf(""));
        made->InputOverride = [this](menu2::CMenu2& w, menu2::Input_ID id, bool repeat, bool by_mouse, bool) {
            return side_input(w, id, repeat, by_mouse);
        };
        return made;
    };
    // Half the font height per byte serves as a rough width, so a double-byte character counts as
    // a full square. At a scale of 1 the font is 23 pixels high, and a word of three such
    // characters, six bytes, is taken as 69 pixels wide.
    const auto byte_length = [](const std::string& text) { return float(text.size()); };
    const std::string mode_words[3] = {word(fixed_word::save_mode, u"セーブ"),
                                       word(word_after(fixed_word::save_mode, 1), u"ロード"),
                                       word(word_after(fixed_word::save_mode, 2), u"もどる")};
    const std::string action_words[3] = {word(fixed_word::copy_action, u"コピー"),
                                         word(word_after(fixed_word::copy_action, 1), u"移動"),
                                         word(word_after(fixed_word::copy_action, 2), u"削除")};
    // The longer of the two mode words decides how far left of the panel the menu starts.
    const float side_left = std::round(m.panel_x - float(m.units(18)) * std::max(byte_length(mode_words[1]), byte_length(mode_words[0])) / 2.0f -
                                       67.2f - 48.0f * (m.P - 1.0f));
    const float heading_top = std::round(16.0f * m.P);
    // Below the heading image, or level with the panel's top when there is none.
    const float mode_top = image_heading_ ? heading_top + float(image_heading_->image_height) * toplevel_services().display_scale() +
                                                32.0f * (1.0f + 2.5f * (m.P - 1.0f))
                                          : m.panel_y;
    mode_menu_ = side_menu(side_left, mode_top);
    // Rows 0 and 1 are save and load, row 2 leads back. The ids are the mode numbers themselves, 1
    // for save and 0 for load, so on_mode_decide can compare them with mode_.
    const int32_t own_row = is_save_ ? 0 : 1;
    const struct {
        const std::string& text;
        int64_t id;
    } modes[3] = {{mode_words[0], 1}, {mode_words[1], 0}, {mode_words[2], 2}};
    for (int32_t row = 0; row < 3; ++row) {
        uint32_t colour = kWhite;
        if (row == own_row) colour = kCurrent;
        else if (row < 2 && !switchable_) colour = kGrey;
        auto item = make_item(modes[row].text, colour, modes[row].id);
        // Without switching, both mode rows are closed and the cursor starts on the way back;
        // otherwise it starts on the other mode, at row 1 - own_row.
        if (row < 2 && !switchable_) item->state |= menu2::CMenu2Item::state_unselectable;
        mode_menu_->AddItem(std::move(item));
    }
    (void)mode_menu_->SetCursor({0, switchable_ ? 1 - own_row : 2}, false);
    mode_menu_->OnSelect = [this](menu2::CMenu2&, bool decided, const menu2::GridT* cell, bool) {
        const auto keep = weak_from_this().lock();
        if (keep) on_mode_decide(decided, cell);
    };

    const float action_left = std::round(m.panel_x -
                                         float(m.units(18)) *
                                             std::max({byte_length(action_words[0]), byte_length(action_words[1]), byte_length(action_words[2])}) /
                                             2.0f -
                                         67.2f - 48.0f * (m.P - 1.0f));
    // Placed from below: three lines of 18 units with a line spacing of 1.2 end at the panel's
    // bottom.
    action_menu_ = side_menu(action_left, m.panel_y + float(m.panel_height) - std::round(3.0f * float(m.units(18)) * 1.2f));
    // The ids 1 to 3 are the action states themselves, which on_action_decide passes on unchanged.
    for (int64_t action = 1; action <= 3; ++action)
        action_menu_->AddItem(make_item(action_words[action - 1], kWhite, action));
    action_menu_->OnSelect = [this](menu2::CMenu2&, bool decided, const menu2::GridT* cell, bool) {
        const auto keep = weak_from_this().lock();
        if (keep) on_action_decide(decided, cell);
    };
    action_menu_->DrawItem = [this](const menu2::CMenu2& w, const menu2::SDrawParam& p) { draw_action(w, p); };
    // The side boxes are measured to their longest word ("Delete"), which
    // would touch the frame on both sides: an empty label column on the
    // left and as much room again on the right keep every word off it.
    for (menu2::CMenu2* side : {mode_menu_.get(), action_menu_.get()}) {
        float widest = 0.0f;
        for (const auto& column : side->columns)
            for (const auto& item : column.items)
                if (item) widest = std::max(widest, float(side->MeasureItemText(*item).first));
        // With no measurable word the menu keeps its automatic size.
        if (widest <= 0.0f) continue;
        const float inset = float(std::max(1, m.units(18) / 4));
        side->label_width = inset;
        side->SetFixedCellSize(widest, 0.0f);
        // Adding 0.9 before cutting rounds up unless the fraction is tiny, so the last glyph is
        // not clipped: 60.3 + 2 * 5 + 0.9 = 71.2 gives 71.
        side->SetViewSize(std::trunc(widest + 2.0f * inset + 0.9f), menu2::AUTO_LAYOUT.y);
    }

    // The tab menu: one column per page.
    menu2::CMenu2& tabs = *widget_;
    tabs.position[0] = m.tab_x;
    tabs.position[1] = m.tab_y;
    tabs.SetColumnCount(pages_);
    for (int page = 0; page < pages_; ++page) {
        tabs.SelectColumn(page);
        tabs.ClearCurrentGroup();
        std::string text;
        // Only the load menu gets as far as these two pages when the save menu has just the Normal
        // ones.
        if (page == kAutoPage) text = "Auto";
        else if (page == kInterruptPage) text = word(fixed_word::interrupt_slot, u"中断");
        else text = std::to_string(page + 1);
        tabs.AddItem(make_item(text, kWhite, page));
    }
    tabs.SetFixedCellSize(m.tab_width, float(m.tab_height));
    tabs.SetViewSize(m.tab_width * float(pages_), float(m.tab_height));
    tabs.SetWrap(true, false);
    // The panel's frame holds the tabs: no frame of their own over it.
    tabs.frame.reset();
    // The tabs, the side menus and, for most ids, the slot menus share tab_input, so paging works
    // the same wherever the focus is.
    tabs.InputOverride = [this](menu2::CMenu2& w, menu2::Input_ID id, bool repeat, bool by_mouse, bool) {
        return tab_input(w, id, repeat, by_mouse);
    };
    // Ties the polling of keys and drags to the tab widget's advance.
    tabs.OnAdvance = [this](menu2::CMenu2&, double dt) { update(dt); };
    tabs.DrawItem = [this](const menu2::CMenu2& w, const menu2::SDrawParam& p) { draw_tab(w, p); };

    // Has to run before select_page, since make_slot_menu reads newest_ to mark the newest cells.
    const int newest_page = find_newest_slots();
    // The start page is checked against the load menu's count and then cut to this menu's own:
    // page 11 asked of a save menu opens its last page. A page out of range, such as -1, opens the
    // one with the newest save.
    int first = start_page_ >= 0 && start_page_ < kPageCountLoad ? start_page_ : newest_page;
    first = std::min(first, pages_ - 1);
    (void)select_page(first);
    (void)tabs.SetCursor({page_, 0}, false);
    // page_ is valid here, as first lies between 0 and pages_ - 1.
    if (cursor && slot_menus_[size_t(page_)]) (void)slot_menus_[size_t(page_)]->SetCursor(*cursor, false);
    guide_ = guide_text();
}

// Hides the menus made by build as well as the base class's own, since closing the base does not
// know of them. They are kept until the destructor runs.
void save_load_menu_t::close(bool flag) {
    for (const auto* m : {&label_menu_, &mode_menu_, &action_menu_}) {
        if (*m) {
            (*m)->SetActive(false);
            (*m)->visible = false;
        }
    }
    for (const auto& m : slot_menus_) {
        if (m) {
            m->SetActive(false);
            m->visible = false;
        }
    }
    toplevel_menu_t::close(flag);
}

// ---- pages and cells ----

int save_load_menu_t::find_newest_slots() {
    // Finds two newest slots: newest_[0] among the Normal slots and the interrupt slot, newest_[1]
    // among the automatic ones. The return value is the page of the first, or 0 if there is none,
    // so an automatic save does not decide which page opens.
    newest_ = {-1, -1};
    const auto& slots = SaveSlots();
    const auto newer = [&](int candidate, int best) {
        // best < 0 is tested first, so the index -1 is not used. Comparing with > 0 keeps the
        // earlier slot when two times are equal.
        return best < 0 || CompareFileTime(&slots[size_t(candidate)].saved_at, &slots[size_t(best)].saved_at) > 0;
    };
    // Starts at 1 because slot 0 has its own mark, kind 4, and would hide the newest ordinary
    // save.
    for (int slot = 1; slot < kFirstAutoSlot; ++slot)
        if (slots[size_t(slot)].used && newer(slot, newest_[0])) newest_[0] = slot;
    if (slots[kInterruptSlot].used && newer(kInterruptSlot, newest_[0])) newest_[0] = kInterruptSlot;
    for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot)
        if (slots[size_t(slot)].used && newer(slot, newest_[1])) newest_[1] = slot;
    if (newest_[0] < 0) return 0;
    // The interrupt slot has a page of its own that the division is not relied on to find.
    return newest_[0] == kInterruptSlot ? kInterruptPage : newest_[0] / kSlotsPerPage;
}

// Gathers what a cell shows and whether it can be chosen in the current action_. It reads state
// but changes no menu, so a cell built before a change of action_ is out of date and has to be
// built again.
save_slot_item_t save_load_menu_t::build_cell(int slot, uint16_t kind) const {
    const save_load_metrics_t& m = metrics_;
    save_slot_item_t item;
    item.slot = slot;
    item.kind = kind;
    save_slot_t record{};
    item.used = get_slot_record(slot, record);
    // The last page has more cells than there are slots; those beyond the interrupt slot stay
    // blank.
    if (slot > kInterruptSlot) return item;
    if (!item.used) {
        // An empty slot can be the target of a copy or move, but not the thing to copy, move or
        // delete. In state 0 the save or load class decides.
        switch (action_) {
        case 0: item.selectable = is_slot_selectable(slot, record); break;
        case 4:
        case 5: item.selectable = is_normal(slot); break;
        default: item.selectable = false; break;
        }
        item.title.text = record.damaged ? word(fixed_word::damaged_data, u"データ破損") : word(fixed_word::no_data, u"データ無し");
    } else {
        D3DTexture* texture = nullptr;
        bool snapshot = false;
        std::string scene;
        // A failed load leaves the cell without a thumbnail, and the empty picture is filled in
        // further down. A loaded texture is handed to a pointer that releases it.
        if (load_slot_thumbnail(slot, &texture, &snapshot, &scene) == 0 && texture) {
            item.thumbnail = menu2::texture_ptr(texture, menu2::texture_releaser_t{});
            item.snapshot = snapshot;
        }
        // The scene text ends where the date ends, a margin short of the
        // thumbnail; a text too long for that ends in "..." so that the
        // player sees it goes on.
        const float limit =
            std::round(float(m.cell_width) - float(m.units(12)) - float(m.thumb_width) - 3.0f * m.margin);
        if (!scene.empty() && float(measure(font_scene_, scene).first) > limit) {
            // At least one character goes, as the text is known to be too long. The loop then
            // measures with the dots added, and the empty test ends it even if the dots alone do
            // not fit. Spaces left at the end are cut, so that the dots follow a word.
            do scene = drop_last_character(scene);
            while (!scene.empty() && float(measure(font_scene_, scene + "...").first) > limit);
            while (!scene.empty() && scene.back() == ' ') scene.pop_back();
            scene += "...";
        }
        item.scene.text = scene;
        item.date.text = format_save_time(record.saved_at);
        item.title.text = field_text(record.header.title);
        switch (action_) {
        case 0: item.selectable = is_slot_selectable(slot, record); break;
        // An automatic slot may be the source of a copy, the interrupt slot not. Moving, deleting
        // and being a target are left to Normal slots.
        case 1: item.selectable = slot < kInterruptSlot; break;
        default: item.selectable = is_normal(slot); break;
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%03d", slot + 1);
    item.number.text = number;
    if (kind == 4) item.label_image = image_quick_;
    if (kind == 5) item.label_image = image_new_;
    // Text is the fallback for a missing image, so a cell shows one or the other, not both.
    if (!item.label_image) item.label.text = slot_kind_label(kind);
    if (!item.thumbnail) {
        // Loaded once, when a cell first needs it, and then shared between cells.
        if (!image_empty_) image_empty_ = menu2::LoadUiTexture("thumbnail_empty");
        item.thumbnail = image_empty_;
        item.snapshot = false;
    }
    // Placement inside the cell.
    const float P = m.P, mg = m.margin;
    const float u15 = float(m.units(15)), u12 = float(m.units(12));
    item.number.x = mg;
    // The number's font is taller than the title's, so it is raised by the difference. At a scale
    // of 1: 2 * 8 - (19 - 15) + 1.875 = 13.875.
    item.number.y = 2.0f * mg - (u15 - u12) + 1.5f * P;
    item.title.x = mg + float(m.units(30));
    item.title.y = 2.0f * mg;
    item.scene.x = mg + u12;
    item.scene.y = 2.75f * P + (float(m.cell_height) - 3.0f * mg) / 2.0f;
    const auto [dw, dh] = measure(font_small_, item.date.text);
    // Aligned to the right, one margin short of the thumbnail, which itself stands one margin from
    // the cell's edge; the measured width is taken off to find the left side.
    item.date.x = float(m.cell_width) - float(m.thumb_width) - 2.0f * mg - float(dw);
    item.date.y = float(m.cell_height) - mg - float(dh) + 7.0f * P;
    const auto [lw, lh] = measure(font_scene_, item.label.text);
    (void)lw;
    item.label.x = mg + u15 / 2.0f;
    item.label.y = (u15 - u12) + float(m.cell_height) - mg - float(lh) + 2.5f * (P - 1.0f);
    return item;
}

// Makes the menu for one page and puts its ten or so cells into cache_, going down each column in
// turn. The menu's items serve cursor and choice; the looks come from the cache through draw_cell.
std::shared_ptr<menu2::CMenu2> save_load_menu_t::make_slot_menu(int page) {
    const save_load_metrics_t& m = metrics_;
    auto menu = menu2::MakeSharedMenu({m.grid_x, m.grid_y}, {float(m.grid_width), float(m.grid_height)});
    bind(*menu);
    menu->SetColumnCount(kColumns);
    for (int column = 0; column < kColumns; ++column) {
        menu->SelectColumn(column);
        for (int row = 0; row < kRows; ++row) {
            const int slot = slot_of(page, {column, row});
            uint16_t kind = 1;
            // Slot 0 keeps kind 4 even if it were the newest. Both entries of newest_ get the same
            // mark, so an ordinary and an automatic save can carry it together.
            if (slot == 0) kind = 4;
            else if (slot == newest_[0] || slot == newest_[1]) kind = 5;
            save_slot_item_t cell = build_cell(slot, kind);
            auto item = make_item(cell.number.text, cell.selectable ? kWhite : kGrey, slot);
            // The toolkit refuses these cells by itself, and on_slot_decide tests the cached
            // selectable once more in state 0.
            if (!cell.selectable) item->state |= menu2::CMenu2Item::state_disabled | menu2::CMenu2Item::state_unselectable;
            menu->AddItem(std::move(item));
            // Moved into the cache last, because the lines above still read the cell. An older
            // entry for the slot is replaced.
            cache_[slot] = std::move(cell);
        }
    }
    menu->SelectColumn(0);
    menu->SetFixedCellSize(float(m.cell_width), float(m.cell_height));
    menu->SetCursorAppearance(std::make_shared<cursor_appearance_t>());
    // The page is captured, so a choice is matched to the page this menu was made for and not to
    // whatever page_ holds by then.
    menu->OnSelect = [this, page](menu2::CMenu2&, bool decided, const menu2::GridT* cell, bool) {
        const auto keep = weak_from_this().lock();
        if (keep) on_slot_decide(page, decided, cell);
    };
    menu->InputOverride = [this, page](menu2::CMenu2& w, menu2::Input_ID id, bool repeat, bool by_mouse, bool) {
        return slot_input(page, w, id, repeat, by_mouse);
    };
    menu->DrawItem = [this](const menu2::CMenu2& w, const menu2::SDrawParam& p) { draw_cell(w, p); };
    menu->PostDraw = [this](const menu2::CMenu2&, bool mask_pass) { draw_dragged(mask_pass); };
    return menu;
}

const save_slot_item_t* save_load_menu_t::cell(int slot) const {
    // The pointer leads into cache_, so it must not be kept across a rebuild, which clears the
    // cache.
    const auto it = cache_.find(slot);
    return it == cache_.end() ? nullptr : &it->second;
}

const std::shared_ptr<menu2::CMenu2>& save_load_menu_t::slot_menu(int page) const {
    // An empty pointer to refer to when the page is out of range, as page_ is at -1 during
    // set_action_state. Callers can then test the result like any other.
    static const std::shared_ptr<menu2::CMenu2> none;
    return page >= 0 && page < pages_ ? slot_menus_[size_t(page)] : none;
}

menu2::GridT save_load_menu_t::slot_cursor() const {
    const auto& current = slot_menu(page_);
    return current ? current->cursor : menu2::GridT{0, 0};
}

// Shows a page and returns its menu, or null for a page out of range. It does not move the focus:
// callers that want the keyboard to follow call focus themselves.
menu2::CMenu2* save_load_menu_t::select_page(int page) {
    // For the page already shown its menu comes back untouched, which is why set_action_state puts
    // page_ to -1 first.
    if (page == page_ || page < 0 || page >= pages_) return page >= 0 && page < pages_ ? slot_menus_[size_t(page)].get() : nullptr;
    if (page_ >= 0 && slot_menus_[size_t(page_)]) {
        slot_menus_[size_t(page_)]->SetActive(false);
        slot_menus_[size_t(page_)]->visible = false;
    }
    page_ = page;
    // Remembered for switch_mode, because the save menu cannot show the load menu's last two
    // pages.
    if (page < kNormalPages) last_normal_page_ = page;
    auto& menu = slot_menus_[size_t(page)];
    // Made on first use and kept, so returning to a page costs nothing until drop_slot_menus.
    if (!menu) menu = make_slot_menu(page);
    menu->visible = true;
    menu->SetActive(true);
    if (widget_) (void)widget_->SetCursor({page, 0}, false);
    return menu.get();
}

void save_load_menu_t::drop_slot_menus() {
    for (auto& m : slot_menus_) {
        if (!m) continue;
        // Emptied before the pointer is given up: another holder may keep the menu a while longer,
        // and its input must not come back here.
        m->OnSelect = {};
        m->InputOverride = {};
        m->DrawItem = {};
        m->SetActive(false);
        m->visible = false;
        m.reset();
    }
}

void save_load_menu_t::focus(menu2::CMenu2* menu) {
    if (menu) (void)menu2::CWidgets::GetInstance().Locate(menu);
}

// Turns pages by delta. With wrap, a step off one end comes in at the other: with 12 pages, 11 + 1
// gives 0. Without it the target stops at the end, and if that is the page shown nothing happens,
// not even to the focus.
void save_load_menu_t::step_page(int delta, bool wrap, menu2::GridT cell) {
    int target = page_ + delta;
    if (target < 0) target = wrap ? pages_ - 1 : 0;
    if (target >= pages_) target = wrap ? 0 : pages_ - 1;
    if (target == page_) return;
    if (menu2::CMenu2* shown = select_page(target)) {
        (void)shown->SetCursor(cell, false);
        focus(shown);
    }
}

// ---- decisions ----

void save_load_menu_t::on_decide(bool decided, const int32_t* row) {
    // The base class reports a row, but the tabs lie side by side, so the number is used as the
    // column.
    const menu2::GridT cell{row ? *row : 0, 0};
    on_tab_decide(decided, row ? &cell : nullptr);
}

void save_load_menu_t::on_tab_decide(bool decided, const menu2::GridT* cell) {
    if (!decided) {
        cancel();
        return;
    }
    if (!cell || cell->column < 0 || cell->column >= pages_) {
        play("se003");
        return;
    }
    play("se001");
    // Read before the page changes, so the cursor stays at the same place in the grid on the new
    // page.
    const menu2::GridT kept = slot_cursor();
    if (menu2::CMenu2* shown = select_page(cell->column)) (void)shown->SetCursor(kept, false);
}

void save_load_menu_t::on_slot_decide(int page, bool decided, const menu2::GridT* cell) {
    if (!decided) {
        cancel();
        return;
    }
    if (!cell) return;
    const int slot = slot_of(page, *cell);
    if (action_ == 0) {
        // Written with this-> because the parameter cell hides the method of the same name.
        const save_slot_item_t* data = this->cell(slot);
        if (!data || !data->selectable) {
            play("se003");
            return;
        }
        decide_slot(slot);
        return;
    }
    // The -1 means that no earlier state is to be restored: the action goes on for the next slot.
    action_on_slot(slot, -1);
}

void save_load_menu_t::on_mode_decide(bool decided, const menu2::GridT* cell) {
    if (!decided) {
        cancel();
        return;
    }
    const menu2::CMenu2Item* item = cell && mode_menu_ ? mode_menu_->GetItem(*cell) : nullptr;
    if (!item) return;
    const int64_t id = menu2::CMenu2::ItemUserValue(*item);
    if (id == 2) {
        cancel();
        return;
    }
    // Choosing the mode that is already open is a way out of copy, move or delete; in state 0 it
    // is refused.
    if (id != mode_) {
        switch_mode(int(id));
        return;
    }
    if (action_ != 0) {
        play("se001");
        (void)set_action_state(0, false, -1);
    } else {
        play("se003");
    }
}

void save_load_menu_t::on_action_decide(bool decided, const menu2::GridT* cell) {
    if (!decided) {
        cancel();
        return;
    }
    const menu2::CMenu2Item* item = cell && action_menu_ ? action_menu_->GetItem(*cell) : nullptr;
    if (!item) return;
    const int id = int(menu2::CMenu2::ItemUserValue(*item));
    // Choosing the action already on turns it off. In state 4 the copy entry has id 1, which
    // differs, so it goes back to state 1 and a new source can be chosen.
    play(set_action_state(id == action_ ? 0 : id, false, -1) ? "se001" : "se003");
}

void save_load_menu_t::switch_mode(int target) {
    if (target != 0 && target != 1) {
        play("se003");
        return;
    }
    // Asked again here, as switch_forced lets the row be chosen without the permission, and the
    // flag may have changed since the menu was made.
    const bool allowed = GetSystemFlagValue(target == 0 ? LoadEnable : SaveEnable);
    if (!allowed) {
        const std::string text = target == 0 ? word(fixed_word::load_barred, u"ロード禁止です。")
                                              : word(fixed_word::save_barred, u"セーブ禁止です。");
        const std::string caption = word(fixed_word::notice, u"お知らせ");
        auto box = std::make_shared<messagebox_t>(system_menu_flag_, text.c_str(), caption.c_str(), MB_OK,
                                                  messagebox_t::callback_t{});
        push_toplevel_menu(std::move(box));
        play("se001");
        return;
    }
    // Taken before the menu is closed.
    const int current = page_, last_normal = last_normal_page_;
    const menu2::GridT kept = slot_cursor();
    // Closing may drop the last other reference, and members are still used below.
    const auto keep = shared_from_this();
    close(false);
    // A load menu opens at the page just shown, a save menu at the last Normal one. last_normal is
    // passed along too, so that it survives several switches.
    auto other = make_save_load_menu(system_menu_flag_, pass_through_, target, switch_forced_,
                                     target == 0 ? current : last_normal, last_normal);
    other->build(&kept);
    push_toplevel_menu(std::move(other));
    nudge_cursor(toplevel_services().main_window());
    play("se001");
}

void save_load_menu_t::cancel() {
    // A drag has to end with the button; stepping back during it would change the state under it.
    if (drag_.slot >= 0) {
        play("se003");
        return;
    }
    play("se002");
    // One step back at a time: from choosing a target to choosing a source, from there to no
    // action, and from no action to decide_slot(-1), with which both classes close the menu.
    switch (action_) {
    case 1:
    case 2:
    case 3: (void)set_action_state(0, false, -1); break;
    case 4: (void)set_action_state(1, false, -1); break;
    case 5: (void)set_action_state(2, false, -1); break;
    default: decide_slot(-1); break;
    }
}

// ---- input ----

menu2::Input_ID save_load_menu_t::side_input(menu2::CMenu2& menu, menu2::Input_ID id, bool repeat, bool by_mouse) {
    // The arrows move the side menu's own cursor; the page ids act as anywhere.
    return tab_input(menu, id, repeat, by_mouse);
}

// INPUT_NONE leaves an id to the menu's own handling, and swallow ends it here. repeat is set for
// a held key, which is kept from wrapping round or from jumping between tabs and cells.
menu2::Input_ID save_load_menu_t::tab_input(menu2::CMenu2& menu, menu2::Input_ID id, bool repeat, bool by_mouse) {
    const auto swallow = menu2::Input_ID(-1);
    const bool tabs = &menu == widget_.get();
    const menu2::GridT kept = slot_cursor();
    switch (id) {
    case menu2::INPUT_UP:
    case menu2::INPUT_DOWN:
        if (!tabs) return menu2::INPUT_NONE;
        if (!repeat) {
            // Going up from the tabs enters the grid at its bottom row, going down at its top row,
            // in the column last used.
            if (menu2::CMenu2* shown = slot_menus_[size_t(page_)].get()) {
                (void)shown->SetCursor({kept.column, id == menu2::INPUT_UP ? kRows - 1 : 0}, !by_mouse);
                focus(shown);
            }
        }
        return swallow;
    case menu2::INPUT_LEFT:
    case menu2::INPUT_RIGHT:
        if (!tabs) return menu2::INPUT_NONE;
        // A fresh press wraps from the last page to the first, a held key stops there. step_page
        // gives the focus to the slots, so it is returned to the tabs afterwards.
        step_page(id == menu2::INPUT_LEFT ? -1 : 1, !repeat, kept);
        (void)widget_->SetCursor({page_, 0}, !by_mouse);
        focus(widget_.get());
        return swallow;
    case menu2::INPUT_PAGE_UP:
    case menu2::INPUT_PAGE_LEFT: step_page(-1, !repeat, kept); return swallow;
    case menu2::INPUT_PAGE_DOWN:
    case menu2::INPUT_PAGE_RIGHT: step_page(1, !repeat, kept); return swallow;
    case menu2::INPUT_FIRST_ROW:
    // A step of -page_ lands on page 0; without wrapping this is the first page from wherever it
    // starts.
    case menu2::INPUT_FIRST_COLUMN: step_page(-page_, false, kept); return swallow;
    case menu2::INPUT_LAST_ROW:
    case menu2::INPUT_LAST_COLUMN: step_page(pages_ - 1 - page_, false, kept); return swallow;
    // The wheel stops at both ends, even for a single notch.
    case menu2::INPUT_WHEEL_UP: step_page(-1, false, kept); return swallow;
    case menu2::INPUT_WHEEL_DOWN: step_page(1, false, kept); return swallow;
    // If one side menu does not exist, the other takes its place.
    case menu2::INPUT_PREV_MENU: focus(mode_menu_ ? mode_menu_.get() : action_menu_.get()); return swallow;
    case menu2::INPUT_NEXT_MENU: focus(action_menu_ ? action_menu_.get() : mode_menu_.get()); return swallow;
    default: return menu2::INPUT_NONE;
    }
}

menu2::Input_ID save_load_menu_t::slot_input(int page, menu2::CMenu2& menu, menu2::Input_ID id, bool repeat,
                                             bool by_mouse) {
    const auto swallow = menu2::Input_ID(-1);
    const menu2::GridT at = menu.cursor;
    (void)page;
    switch (id) {
    case menu2::INPUT_UP:
    case menu2::INPUT_DOWN: {
        // Inside the grid the menu moves its own cursor. At the top or bottom edge the focus goes
        // to the tabs, from where the same key comes in at the opposite edge.
        const bool edge = id == menu2::INPUT_UP ? at.row == 0 : at.row == kRows - 1;
        if (!edge) return menu2::INPUT_NONE;
        if (!repeat) {
            (void)widget_->SetCursor({page_, 0}, !by_mouse);
            focus(widget_.get());
        }
        return swallow;
    }
    case menu2::INPUT_LEFT:
        if (at.column != 0) return menu2::INPUT_NONE;
        // A held key turns pages but stops at the first one; a new press wraps to the last.
        if (page_ == 0 && repeat) return swallow;
        // Entering the page on the left at its right column, in the same row, makes the pages feel
        // like one wide grid.
        step_page(-1, true, {kColumns - 1, at.row});
        return swallow;
    case menu2::INPUT_RIGHT:
        if (at.column != kColumns - 1) return menu2::INPUT_NONE;
        if (page_ == pages_ - 1 && repeat) return swallow;
        step_page(1, true, {0, at.row});
        return swallow;
    default: return tab_input(menu, id, repeat, by_mouse);
    }
}

// Polls keys and pointer itself, apart from the menus' input ids, so a page key works whichever of
// these menus has the focus.
void save_load_menu_t::update(double) {
    toplevel_services_i& s = toplevel_services();
    for (size_t i = 0; i < 12; ++i) {
        const bool down = s.key_down(kWatchedKeys[i]);
        // A key counts once, at the moment it goes down. The stored state is updated before the
        // skip below, or a release would be missed.
        const bool pressed = down && !keys_down_[i];
        keys_down_[i] = down;
        if (!pressed) continue;
        // The last entry is Delete; for the others the place in the table is the page, so "1"
        // gives page 0 and "0" page 9.
        if (i == 11) {
            on_delete_key();
            continue;
        }
        const int page = int(i);
        // Keys beyond this menu's last page do nothing, and neither do page keys while the tabs
        // are disabled.
        if (page >= pages_ || !widget_ || !widget_->enabled) continue;
        const menu2::GridT kept = slot_cursor();
        menu2::CMenu2* shown = page == page_ ? slot_menus_[size_t(page_)].get() : select_page(page);
        if (shown) {
            (void)shown->SetCursor(kept, false);
            focus(shown);
        }
        play("se001");
    }
    // Dragging follows the pointer and the left button.
    POINT pointer{};
    // Without a pointer position the drag is left as it is until the next call.
    if (!GetCursorPos(&pointer)) return;
    (void)ScreenToClient(s.main_window(), &pointer);
    const float x = float(pointer.x), y = float(pointer.y);
    const bool button = s.key_down(VK_LBUTTON);
    if (button) {
        // The first call with the button down records the press and then moves on at once, with a
        // distance of zero.
        if (!drag_.button) drag_press(x, y);
        drag_move(x, y, s.key_down(VK_SHIFT), s.key_down(VK_CONTROL));
    } else if (drag_.button) {
        drag_release(x, y);
    }
}

// ---- the two menus ----

save_menu_t::save_menu_t(bool system_menu_flag, bool pass_through, bool switch_forced, int start_page,
                         int last_normal_page)
    : save_load_menu2_t(system_menu_flag, pass_through, 1, switch_forced, start_page, last_normal_page) {}

bool save_menu_t::get_slot_record(int slot, save_slot_t& record) const {
    // Beyond the table the record is set to its initial state. Inside it the record is filled even
    // when the slot is unused, as build_cell reads damaged from it to choose the text for an empty
    // cell.
    if (slot < 0 || slot >= kSaveSlotCount) {
        save_slot_record_init(record);
        return false;
    }
    record = SaveSlots()[size_t(slot)];
    return record.used;
}

// Used or not makes no difference here, since a save may replace what a Normal slot holds.
bool save_menu_t::is_slot_selectable(int slot, const save_slot_t&) const { return is_normal(slot); }

void save_menu_t::decide_slot(int slot) {
    // A negative slot comes from cancel.
    if (slot < 0) {
        close(false);
        return;
    }
    set_pending(slot);
    std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    // A save takes the running game's data, under the last save point's header.
    (void)SaveScriptData(nullptr, nullptr, false, true, 0);
    // The result arrives through a callback, so the menu is held weakly and may be gone by then.
    // On success a menu opened from the system menu closes that whole stack, and another closes
    // just itself. On failure the menu stays open and drops its mark, ready for another choice.
    SaveAndNotify(slot, 0, system_flag(), 0, 0, false, [self](SAVELOAD_RESULT result) {
        const auto live = std::dynamic_pointer_cast<save_menu_t>(self.lock());
        if (!live) return;
        if (result == 0) {
            if (live->system_flag()) (void)close_toplevel_menus(false);
            else live->close(false);
            return;
        }
        live->forget_pending();
    });
}

load_menu_t::load_menu_t(bool system_menu_flag, bool pass_through, bool switch_forced, int start_page,
                         int last_normal_page)
    : save_load_menu2_t(system_menu_flag, pass_through, 0, switch_forced, start_page, last_normal_page) {}

bool load_menu_t::get_slot_record(int slot, save_slot_t& record) const {
    if (slot < 0 || slot >= kSaveSlotCount) {
        save_slot_record_init(record);
        return false;
    }
    record = SaveSlots()[size_t(slot)];
    return record.used;
}

bool load_menu_t::is_slot_selectable(int slot, const save_slot_t& record) const {
    // Unlike saving, loading takes automatic slots and the interrupt slot too, as long as they are
    // used.
    return record.used && slot >= 0 && slot <= kInterruptSlot;
}

void load_menu_t::decide_slot(int slot) {
    if (slot < 0) {
        close(false);
        return;
    }
    set_pending_load(slot);
    std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    LoadAndNotify(slot, 0, system_flag(), 0, 0, false, [self](SAVELOAD_RESULT result) {
        // Success does not ask whether this menu still lives, because the stack is closed in
        // either case; a failure needs the menu to take its mark off.
        if (result == 0) {
            // A standalone load menu goes with the scene reset the load causes.
            (void)close_toplevel_menus(true);
            return;
        }
        if (const auto live = std::dynamic_pointer_cast<load_menu_t>(self.lock())) live->forget_pending_load();
    }, false);
}

// Mode 1 gives a save menu, other values a load menu. The result has no pages yet: as in
// switch_mode, build has to run before it is pushed.
std::shared_ptr<save_load_menu_t> make_save_load_menu(bool system_menu_flag, bool pass_through, int mode,
                                                      bool switch_forced, int start_page, int last_normal_page) {
    if (mode == 1)
        return std::make_shared<save_menu_t>(system_menu_flag, pass_through, switch_forced, start_page, last_normal_page);
    return std::make_shared<load_menu_t>(system_menu_flag, pass_through, switch_forced, start_page, last_normal_page);
}

}  // namespace dunvel::system_menu
