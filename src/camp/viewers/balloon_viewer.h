// The camp's viewers and the balloon panel at the bottom of the screen.
//
// `base_viewer_t` owns a root draw node at a draw layer (inserted into the
// camp's draw container) and the draw nodes the viewer keeps; the root goes
// with the viewer.
//
// `balloon_viewer_t` shows pages of text in a speech balloon of 896 x 144
// units whose origin is (192, 560) of the 1280 x 720 screen:
//   - it is hidden until a show token lives (`show`), visible while one does
//     and the page on screen writes some text;
//   - `sheer` makes the box half transparent over a blurred backdrop while
//     its tokens live: the newest live sheer decides the box's target alpha
//     (configuration 218 + level), two sheers within 0.01 of each other share
//     one token, and without any the target is 1;
//   - `open_page` starts a page that lives while its handle lives; the panel
//     always shows the newest live page, rebuilt two advance steps after it
//     changed (a page opened, or the page above it released);
//   - `add_text` / `add_text_right` cut a text at "\r\n", "\r", "\n" and "/"
//     when asked: a lone LF advances one row unit, the others four (one text
//     line), and the text after the last separator is a piece of its own,
//     empty or not;
//   - the box's alpha moves toward its target at 2 per second and stops on it.
//
// Columns are 10 units wide and rows 7 units high, so a text line is four
// rows. Tokens and parts hold the viewer and the box weakly: one outliving
// the viewer does nothing when released.
//
// Main thread only.
#pragma once

#include "camp/camp_services.h"
#include "engine/draw_tree.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

struct D3DFont_UserIcon;

namespace dunvel::widget {
class balloon_box_t;
}

namespace dunvel::camp {

class system_t;

class base_viewer_t : public pre_shared::enable_pre_shared_from_this<base_viewer_t> {
public:
    base_viewer_t(system_t& system, draw::priority_id layer);
    virtual ~base_viewer_t();
    base_viewer_t(const base_viewer_t&) = delete;
    base_viewer_t& operator=(const base_viewer_t&) = delete;

    std::shared_ptr<draw::has_children_t> root;
    // The root first.
    std::vector<std::shared_ptr<draw::node_t>> nodes;
    system_t* system;
};

// One text piece of a split: the text and the rows it consumes.
struct text_piece_t {
    string_t text;
    int32_t advance = 4;
};
// Cuts at "\r\n", "\r", "\n" and "/"; a lone LF advances 1, the others 4;
// the rest after the last separator is a final piece of advance 4.
[[nodiscard]] std::vector<text_piece_t> split_balloon_text(const string_t& text);

// What a unit's status sheet hands back: (page handle, figure token); either
// may be null.
using unit_status_t = std::pair<std::shared_ptr<void>, std::shared_ptr<void>>;

class balloon_viewer_t final : public base_viewer_t, public advancer::node_t, public balloon_view_t {
public:
    class part_t {
    public:
        virtual ~part_t() = default;
        virtual void build(draw::has_children_t& root, std::vector<std::shared_ptr<draw::node_t>>& widgets,
                           balloon_viewer_t& viewer) = 0;
    };
    class text_part_t final : public part_t {
    public:
        void build(draw::has_children_t& root, std::vector<std::shared_ptr<draw::node_t>>& widgets,
                   balloon_viewer_t& viewer) override;

        double column = 0.0;
        int32_t row = 0;
        int32_t align = -1;  // -1 left edge at the column, +1 right edge
        string_t text;
        int32_t advance = 4;
        uint32_t colour = 0xFF000000;
        uint8_t raw_flag = 0;
        std::shared_ptr<D3DFont_UserIcon> icons;  // null: the viewer's
    };
    class under_line_part_t final : public part_t {
    public:
        void build(draw::has_children_t& root, std::vector<std::shared_ptr<draw::node_t>>& widgets,
                   balloon_viewer_t& viewer) override;

        double start = 0.0, end = 0.0;  // columns
        int32_t line = 0;               // row
        float thickness = 1.0f;
        uint32_t colour = under_line_colour;
    };
    struct page_t {
        std::weak_ptr<int> handle;
        int32_t serial = 0;
        std::vector<std::shared_ptr<part_t>> parts;
    };

    // Keeps the balloon visible while held.
    class show_t {
    public:
        explicit show_t(std::weak_ptr<balloon_viewer_t> viewer) : viewer(std::move(viewer)) {}
        ~show_t();
        show_t(const show_t&) = delete;
        show_t& operator=(const show_t&) = delete;
        std::weak_ptr<balloon_viewer_t> viewer;
    };
    class sheer_t {
    public:
        sheer_t(std::weak_ptr<balloon_viewer_t> viewer, double alpha) : viewer(std::move(viewer)), alpha(alpha) {}
        ~sheer_t();
        sheer_t(const sheer_t&) = delete;
        sheer_t& operator=(const sheer_t&) = delete;
        std::weak_ptr<balloon_viewer_t> viewer;
        double alpha;
    };
    class bokeh_t {
    public:
        explicit bokeh_t(std::weak_ptr<widget::balloon_box_t> box);
        ~bokeh_t();
        bokeh_t(const bokeh_t&) = delete;
        bokeh_t& operator=(const bokeh_t&) = delete;
        std::weak_ptr<widget::balloon_box_t> box;
    };

    static constexpr int advance_order = 0x7FFFFFFB;
    static constexpr draw::priority_id layer = 0x7FFF8010;
    static constexpr uint32_t under_line_colour = 0xFF4937EC;
    static constexpr int32_t icon_set_id = 1013;
    static constexpr float origin_x = 192.0f, origin_y = 560.0f;
    static constexpr float panel_width = 896.0f, panel_height = 144.0f;

    explicit balloon_viewer_t(system_t& system);
    ~balloon_viewer_t() override;

    // Registers the advancer part in the camp's advancer container (the
    // factory does it once the viewer is owned).
    void attach();

    [[nodiscard]] std::shared_ptr<void> show();
    // (sheer_t, bokeh_t).
    [[nodiscard]] std::shared_ptr<std::pair<std::shared_ptr<sheer_t>, std::shared_ptr<bokeh_t>>> sheer(uint8_t level);
    // The page lives while the handle does.
    [[nodiscard]] std::pair<std::shared_ptr<int>, page_t*> open_page();
    int32_t add_text(page_t* page, int32_t row, const string_t& text, bool split, bool raw_flag, double column);
    int32_t add_text_right(page_t* page, int32_t row, const string_t& text, bool split, double column);
    // Appends an under-line part to the page; nothing without a page.
    void add_under_line(page_t* page, int32_t row, float thickness, double start, double end);

    // The unit's status sheet (camp/viewers/unit_status.h) as the menus ask for it.
    // Every request keeps the unit's figure shown except the one without a
    // handle; what a request does not name stays at its neutral value (no
    // level preview, no row, no youkon or rank preview, no under-line).
    [[nodiscard]] unit_status_t show_status(int32_t unit, int32_t underline);
    [[nodiscard]] unit_status_t show_status_no_handle(int32_t unit);
    // The row's item or skill named on the first line.
    [[nodiscard]] unit_status_t show_row_status(int32_t unit, const std::pair<int32_t, int32_t>& row);
    // The sheet at the unit's effective level plus `level_offset`.
    [[nodiscard]] unit_status_t show_level_preview(int32_t unit, int32_t level_offset, int32_t underline);
    // The skills `*rank_gain` youriki ranks higher (null: none).
    [[nodiscard]] unit_status_t show_rank_preview(int32_t unit, const int32_t* rank_gain, int32_t underline);
    // `added` (may be null) on the unit's four youkon values and `reduction`
    // off youkon slot `slot` (1..3, else none), the youkon figures underlined.
    [[nodiscard]] unit_status_t show_youkon_change(int32_t unit, const std::array<int32_t, 4>* added, int32_t slot,
                                                   int32_t reduction);
    // The unit's youkon shown as 0 plus `added`.
    [[nodiscard]] unit_status_t show_youkon_reset(int32_t unit, const std::array<int32_t, 4>* added,
                                                  int32_t underline);
    void advance(const advance_info& info) override;

    // The target alpha from the newest live sheer (1 without one).
    void recompute_target();

    // balloon_view_t
    std::shared_ptr<void> show_token() override { return show(); }
    std::shared_ptr<void> blur_token(int32_t level) override { return sheer(uint8_t(level)); }
    std::shared_ptr<void> help(int32_t text_id) override;
    std::shared_ptr<void> item_status(const data::item_t& item, int32_t compare, int32_t hint,
                                      std::optional<int32_t> price = std::nullopt) override;

    // The icons a text part takes: the top of the icon stack, else null.
    [[nodiscard]] std::shared_ptr<D3DFont_UserIcon> current_icons() const {
        return icon_stack.empty() ? nullptr : icon_stack.back();
    }

    std::weak_ptr<show_t> show_token_ref;
    std::weak_ptr<bokeh_t> bokeh_token;
    std::vector<std::weak_ptr<sheer_t>> sheers;
    double target_alpha = 1.0;
    uint8_t just_shown = 1;
    std::shared_ptr<D3DFont_UserIcon> icons;
    int32_t serial_counter = 0;
    std::map<int32_t, page_t> pages;
    int32_t shown_serial = 0;
    std::vector<std::shared_ptr<draw::node_t>> widgets;
    int32_t countdown = 0;
    // The page on screen writes nothing (or there is none): the panel stays hidden.
    uint8_t blank = 1;
    std::shared_ptr<widget::balloon_box_t> box;
    uint8_t in_dungeon = 0;
    std::vector<std::shared_ptr<D3DFont_UserIcon>> icon_stack;

private:
    int32_t add_pieces(page_t* page, int32_t row, const string_t& text, bool split, bool raw_flag, double column,
                       int32_t align);
};

// The balloon viewer of a camp, made by the pre-shared factory and registered.
[[nodiscard]] std::shared_ptr<balloon_viewer_t> make_balloon_viewer(system_t& system);

// The camp's balloon viewer when it is the real one, else null.
[[nodiscard]] balloon_viewer_t* balloon_of(system_t* system);

}  // namespace dunvel::camp
