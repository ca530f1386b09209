// The save menu and the load menu: top-level menus that show the save slots
// ten to a page (two columns of five, filled column by column) and save or
// load the chosen slot, switch between saving and loading, and copy, move
// and delete saves.
//
// | menu | mode | pages                                 | a cell is selectable (action state 0) |
// |------|------|---------------------------------------|---------------------------------------|
// | save | 1    | 10 (Normal slots)                     | a Normal slot, used or empty          |
// | load | 0    | 12 (10 Normal, then Auto, Interrupt)  | a used Normal, Auto or Interrupt slot |
//
// An empty slot's title reads "データ無し"; a slot whose file holds no
// readable save reads "データ破損" instead, and like an empty slot it
// cannot be loaded but can be saved over.
//
// Action states and what a chosen cell does:
// | state | guide text                         | chosen cell                                   |
// |-------|------------------------------------|-----------------------------------------------|
// | 0     | (none)                             | saves or loads it                             |
// | 1     | "コピーするデータを選んでください" | becomes the copy source (state 4)             |
// | 2     | "移動するデータを選んでください"   | becomes the move source (state 5)             |
// | 3     | "削除するデータを選んでください"   | asks to delete it                             |
// | 4     | "コピー先を選んでください"         | copies the source there (asks when it is used)|
// | 5     | "移動先を選んでください"           | exchanges it with the source at once          |
//
// A clicked operation stays in its action for the next save; a dragged one
// or the Delete key returns to the state it started from. Cancel steps back
// (1-3 to 0, 4 to 1, 5 to 2, 0 closes). The Interrupt slot is never offered
// for copying, moving or deleting; only Normal slots are deleted.
//
// Dragging: the left button pressed on a used cell and moved 16 pixels
// starts a drag (copy for an Auto save, move otherwise; Shift and Ctrl swap
// the two); released over a cell it acts there, over the bin it asks to
// delete, anywhere else it does nothing.
//
// The menu opens on the start page, or on the page of the newest save
// (Normal or Interrupt; the Quick slot 0 does not count), clamped to the
// menu's pages. Keys held while it opens act only once released.
//
// Main thread only; always held by shared pointers.
#pragma once

#include "system/save_data.h"
#include "system/toplevel_menu.h"
#include "ui/appearances.h"
#include "ui/frame_appearance.h"
#include "ui/grid_menu.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::system_menu {

class raw_save_load_menu_t {
public:
    virtual ~raw_save_load_menu_t() = default;
};

// One slot cell's data.
struct save_slot_item_t {
    struct text_t {
        std::string text;
        float x = 0.0f, y = 0.0f;
    };
    bool used = false;
    bool selectable = false;
    uint16_t kind = 1;  // 1 plain, 4 Quick (slot 0), 5 New (a newest save)
    int slot = 0;
    text_t number, title, scene, date, label;
    menu2::texture_ptr thumbnail;
    bool snapshot = false;
    menu2::texture_ptr label_image;
    // Where the cell was drawn last (dragging).
    float last_x = 0.0f, last_y = 0.0f, last_width = 0.0f, last_height = 0.0f;
};

// The label texts of the kinds 1 to 5.
[[nodiscard]] std::string slot_kind_label(uint16_t kind);

// The layout in pixels, from the display scale.
struct save_load_metrics_t {
    float P = 1.25f;
    int cell_width = 0, cell_height = 0, grid_width = 0, grid_height = 0;
    int tab_height = 0, tab_gap = 0, tab_label_width = 0, panel_width = 0, panel_height = 0;
    float tab_width = 0.0f;
    int thumb_width = 0, thumb_height = 0;
    float margin = 0.0f;
    float panel_x = 0.0f, panel_y = 0.0f, grid_x = 0.0f, grid_y = 0.0f, tab_x = 0.0f, tab_y = 0.0f;
    [[nodiscard]] int units(float n) const;
    static save_load_metrics_t make(float display_scale, int pages);
};

class save_load_menu_t : public toplevel_menu_t, public raw_save_load_menu_t {
public:
    // The panel's frame with the separator lines of the rows and tabs.
    class frame_appearance_t : public menu2::CStandardFrameAppearance {
    public:
        frame_appearance_t(float width, float height, const save_load_metrics_t& metrics, int pages, bool save);
        void Draw(menu2::SAppearanceParam& param) override;
        struct line_t {
            float x0, y0, x1, y1;
        };
        std::vector<line_t> lines;
        D3DCOLOR colour;
    };
    // The standard cursor with its outline corners on pixel centres.
    class cursor_appearance_t : public menu2::CStandardCursorAppearance {
    public:
        void Update() override;
    };

    static constexpr int kSlotsPerPage = 10, kColumns = 2, kRows = 5, kNormalPages = 10;

    save_load_menu_t(bool system_menu_flag, bool pass_through, int mode, bool switch_forced, int start_page,
                     int last_normal_page);
    ~save_load_menu_t() override;

    void close(bool flag) override;
    void on_decide(bool decided, const int32_t* row) override;
    void sync_widget() override;
    virtual void build(const menu2::GridT* cursor);
    // A negative slot closes the menu.
    virtual void decide_slot(int slot) = 0;
    [[nodiscard]] virtual std::string guide_text() const { return {}; }
    virtual bool get_slot_record(int slot, save_slot_t& record) const = 0;
    [[nodiscard]] virtual bool is_slot_selectable(int slot, const save_slot_t& record) const = 0;

    // ---- what the widgets call
    void on_tab_decide(bool decided, const menu2::GridT* cell);
    void on_slot_decide(int page, bool decided, const menu2::GridT* cell);
    void on_mode_decide(bool decided, const menu2::GridT* cell);
    void on_action_decide(bool decided, const menu2::GridT* cell);
    // Input filters: the id to perform instead, 0 to go on, -1 to swallow.
    menu2::Input_ID slot_input(int page, menu2::CMenu2& menu, menu2::Input_ID id, bool repeat, bool by_mouse);
    menu2::Input_ID tab_input(menu2::CMenu2& menu, menu2::Input_ID id, bool repeat, bool by_mouse);
    menu2::Input_ID side_input(menu2::CMenu2& menu, menu2::Input_ID id, bool repeat, bool by_mouse);
    // The tab menu's per-frame update: page keys, the Delete key, dragging.
    void update(double dt);

    // ---- the operations
    // The page of the newest Normal-or-Interrupt save (0 when none).
    int find_newest_slots();
    // Shows the page (nothing for the current one or beyond the last).
    menu2::CMenu2* select_page(int page);
    void switch_mode(int target);
    void cancel();
    bool set_action_state(int state, bool rebuild, int source);
    void action_on_slot(int slot, int after);
    void on_delete_key();
    // Drag gestures in client pixels (the update feeds them from the pointer).
    void drag_press(float x, float y);
    void drag_move(float x, float y, bool shift, bool ctrl);
    void drag_release(float x, float y);

    // ---- state
    [[nodiscard]] int mode() const { return mode_; }
    [[nodiscard]] bool is_save() const { return is_save_; }
    [[nodiscard]] bool switchable() const { return switchable_; }
    [[nodiscard]] int page_count() const { return pages_; }
    [[nodiscard]] int current_page() const { return page_; }
    [[nodiscard]] int last_normal_page() const { return last_normal_page_; }
    [[nodiscard]] int action_state() const { return action_; }
    [[nodiscard]] int action_source() const { return source_; }
    [[nodiscard]] int pending_slot() const { return pending_; }
    [[nodiscard]] int pending_load_slot() const { return pending_load_; }
    [[nodiscard]] const std::string& guide() const { return guide_; }
    [[nodiscard]] int newest_slot() const { return newest_[0]; }
    [[nodiscard]] int newest_auto_slot() const { return newest_[1]; }
    [[nodiscard]] int dragged_slot() const { return drag_.slot; }
    [[nodiscard]] const save_load_metrics_t& metrics() const { return metrics_; }
    // The cell of a slot on a page that has been shown, or null.
    [[nodiscard]] const save_slot_item_t* cell(int slot) const;
    [[nodiscard]] const std::shared_ptr<menu2::CMenu2>& slot_menu(int page) const;
    [[nodiscard]] const std::shared_ptr<menu2::CMenu2>& mode_menu() const { return mode_menu_; }
    [[nodiscard]] const std::shared_ptr<menu2::CMenu2>& action_menu() const { return action_menu_; }
    [[nodiscard]] const std::shared_ptr<menu2::CMenu2>& label_menu() const { return label_menu_; }
    // The slot of a cell of a page.
    [[nodiscard]] static int slot_of(int page, menu2::GridT cell) { return page * kSlotsPerPage + cell.column * kRows + cell.row; }
    // The bin's rectangle in client pixels.
    [[nodiscard]] RECTF bin_rect() const;

    // The number of save and load menus alive.
    [[nodiscard]] static int open_count();

protected:
    bool system_flag() const { return system_menu_flag_; }
    void forget_pending() { pending_ = -1; }
    void forget_pending_load() { pending_load_ = -1; }
    void set_pending(int slot) { pending_ = slot; }
    void set_pending_load(int slot) { pending_load_ = slot; }

private:
    save_slot_item_t build_cell(int slot, uint16_t kind) const;
    std::shared_ptr<menu2::CMenu2> make_slot_menu(int page);
    void drop_slot_menus();
    void focus(menu2::CMenu2* menu);
    void step_page(int delta, bool wrap, menu2::GridT cell);
    [[nodiscard]] menu2::GridT slot_cursor() const;
    void confirm(const std::string& text, std::function<void(int)> answer);
    void colour_action_items();
    void end_drag();
    [[nodiscard]] int hovered_slot(float x, float y) const;
    void draw_cell(const menu2::CMenu2& menu, const menu2::SDrawParam& param);
    void draw_cell_at(const save_slot_item_t& item, float x, float y, float w, float h, int draw_state, bool dragged);
    void draw_tab(const menu2::CMenu2& menu, const menu2::SDrawParam& param);
    void draw_action(const menu2::CMenu2& menu, const menu2::SDrawParam& param);
    void draw_label(const menu2::CMenu2& menu, bool mask_pass);
    void draw_dragged(bool mask_pass);
    void bind(menu2::CMenu2& menu);

    int mode_;
    bool is_save_;
    bool pass_through_;
    int pages_;
    bool switch_forced_;
    bool switchable_ = false;
    int start_page_;
    int last_normal_page_;
    int page_ = -1;
    save_load_metrics_t metrics_;
    menu2::texture_ptr image_new_, image_quick_, image_heading_, image_bin_;
    mutable menu2::texture_ptr image_empty_;
    menu2::font_ptr font_number_, font_small_, font_scene_, font_label_, font_guide_;
    std::shared_ptr<menu2::CMenu2> label_menu_, mode_menu_, action_menu_;
    std::vector<std::shared_ptr<menu2::CMenu2>> slot_menus_;
    std::map<int, save_slot_item_t> cache_;
    std::array<int, 2> newest_{-1, -1};
    int action_ = 0;
    int source_ = -1;
    int pending_ = -1;
    int pending_load_ = -1;
    std::string guide_;
    struct drag_t {
        bool button = false;
        bool started = false;
        float press_x = 0.0f, press_y = 0.0f;
        int pressed_slot = -1;
        int mode = 0;
        int target = 0;
        float grab_x = 0.0f, grab_y = 0.0f;
        int slot = -1;
        bool over_bin = false;
        float x = 0.0f, y = 0.0f;
    } drag_;
    // The eleven page keys and Delete, down in the previous frame.
    std::array<bool, 12> keys_down_{};
};

class save_load_menu2_t : public save_load_menu_t {
public:
    using save_load_menu_t::save_load_menu_t;
};

class save_menu_t final : public save_load_menu2_t {
public:
    save_menu_t(bool system_menu_flag, bool pass_through, bool switch_forced, int start_page, int last_normal_page);
    kind_t kind() const override { return kind_t::save_menu; }
    void decide_slot(int slot) override;
    bool get_slot_record(int slot, save_slot_t& record) const override;
    bool is_slot_selectable(int slot, const save_slot_t& record) const override;
};

class load_menu_t final : public save_load_menu2_t {
public:
    load_menu_t(bool system_menu_flag, bool pass_through, bool switch_forced, int start_page, int last_normal_page);
    kind_t kind() const override { return kind_t::load_menu; }
    void decide_slot(int slot) override;
    bool get_slot_record(int slot, save_slot_t& record) const override;
    bool is_slot_selectable(int slot, const save_slot_t& record) const override;
};

// A save menu (mode 1) or a load menu (mode 0), not yet built.
[[nodiscard]] std::shared_ptr<save_load_menu_t> make_save_load_menu(bool system_menu_flag, bool pass_through, int mode,
                                                                   bool switch_forced, int start_page,
                                                                   int last_normal_page);

}  // namespace dunvel::system_menu
