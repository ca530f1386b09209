// The widget menu: a grid menu (menu2::CMenu2) living in the widget world.
// It is a draw node and an input node at once; it lays its grid menu out
// from its position, alignment, font size, row pitch, width and visible-row
// count under its draw node's transform, keeps one value per row, and turns
// the grid menu's decide and cancel notifications into calls of its own
// callbacks. It can carry a caption, a lead symbol in front of rows (the
// part of a label before a backquote), a right-hand value column, inline
// icons and three mouse buttons drawn on its frame (close, page left, page
// right).
//
// Rows are identified by number: every item of row n (1-based) carries n as
// its user value, and the row's value is element n - 1 of `rows`.
//
// Input reaches it in two halves: the registry hands events to the grid
// menu, whose capture filter queues them; the core's input dispatch then
// calls `input`, which performs them and dispatches the notifications with
// the core's input record, so a callback can consume the input.
//
// Main thread only.
#pragma once

#include "engine/advance_info.h"
#include "engine/any.h"
#include "engine/graphic.h"
#include "engine/node.h"
#include "engine/string.h"
#include "ui/grid_menu.h"
#include "ui/image_table.h"
#include "ui/widget.h"
#include "ui/widget_draw.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct D3DFont_UserIcon;

namespace dunvel::widget::menu {

// What the menu's buttons and capture filter need of the input devices and
// the pointer. The stand-in reads the registered input devices and the
// registry's pointer.
class menu_services_i {
public:
    virtual ~menu_services_i() = default;
    // The pointer in the menus' coordinates.
    [[nodiscard]] virtual D3DXVECTOR2 pointer();
    [[nodiscard]] virtual bool left_down();
    // Negative while a press must not start (a press the shell swallowed).
    [[nodiscard]] virtual int32_t press_indicator() { return 0; }
    // Seconds of the engine clock.
    [[nodiscard]] virtual double now();
    [[nodiscard]] virtual double repeat_delay();
    [[nodiscard]] virtual double repeat_interval();
    [[nodiscard]] virtual bool pad_in_use() { return false; }
    [[nodiscard]] virtual bool pad_down(int button);
    // Shows a mouse-cursor shape while the token lives.
    [[nodiscard]] virtual std::shared_ptr<void> request_cursor_shape(int32_t shape);
};
menu_services_i* set_menu_services(menu_services_i* services);
[[nodiscard]] menu_services_i& menu_services();

// Input ids the scripted queue uses.
inline constexpr int32_t input_decide = 19, input_cancel = 20;

class menu_t : public draw::node_t,
               public inputter::node_t,
               public std::enable_shared_from_this<menu_t>,
               public writable_position_t<menu_t, D3DXVECTOR2>,
               public writable_align_t<menu_t> {
public:
    using item_t = menu2::CMenu2Item;
    using choice_t = std::function<bool(advance_info& input, const item_t* item, const any::CAny* value, bool by_mouse)>;
    using page_t = std::function<bool(advance_info& input, const item_t* item, const any::CAny* value, bool repeat,
                                      bool flag)>;
    using input_hook_t = std::function<bool(advance_info& input, menu2::CMenu2& list, int32_t& id, uint16_t& flags,
                                            bool& handled)>;
    using layout_hook_t = std::function<void(menu2::CMenu2& list)>;
    using cursor_placer_t = std::function<void(menu2::CMenu2& list, int32_t& column, int32_t& row)>;
    // (row value, label item, value item or null); false stops the walk.
    using visitor_t = std::function<bool(const any::CAny& value, item_t& label, item_t* value_item)>;

    static constexpr int32_t no_row = INT32_MIN;

    struct rich_row_t {
        std::string label, value;
        any::CAny data;
        D3DCOLOR colour = 0xFFFFFFFF;
        uint32_t label_flags = 0, value_flags = 0;
    };

    // ------------------------------------------------------------ buttons
    class aux_button_t;
    using action_t = page_t;

    struct storage_t {
        virtual ~storage_t() = default;
        int32_t saved_state = -1;
        double next_time = HUGE_VAL;
        bool repeating = false;
    };

    // When a press on a button fires.
    struct traits_t {
        virtual ~traits_t() = default;
        virtual D3DXVECTOR2 anchor(menu2::CMenu2& list, const RECTF& cells) = 0;
        virtual bool on_press() { return false; }
        // (fires, was repeating)
        virtual std::pair<bool, bool> on_hold(bool inside) {
            (void)inside;
            return {false, false};
        }
        virtual bool on_release(bool inside) = 0;
        virtual void reset() {}
        virtual void save_state(int32_t state) { (void)state; }
        [[nodiscard]] virtual int32_t saved_state() const { return -1; }
        [[nodiscard]] virtual std::shared_ptr<storage_t> storage() const { return nullptr; }
    };
    // Fires once, when released over the button.
    struct single_traits_t : traits_t {
        bool on_release(bool inside) override { return inside; }
    };
    // Fires on a click and at the key-repeat rate while held; the pressed
    // state lives in a storage shared with the button of a rebuilt menu.
    struct repeatable_traits_t : traits_t {
        explicit repeatable_traits_t(std::shared_ptr<storage_t> storage);
        bool on_press() override;
        std::pair<bool, bool> on_hold(bool inside) override;
        bool on_release(bool inside) override;
        void reset() override;
        void save_state(int32_t state) override { shared->saved_state = state; }
        [[nodiscard]] int32_t saved_state() const override { return shared->saved_state; }
        [[nodiscard]] std::shared_ptr<storage_t> storage() const override { return shared; }

        std::shared_ptr<storage_t> shared;
    };
    struct close_traits_t : single_traits_t {
        D3DXVECTOR2 anchor(menu2::CMenu2& list, const RECTF& cells) override;
    };
    struct left_traits_t : repeatable_traits_t {
        using repeatable_traits_t::repeatable_traits_t;
        D3DXVECTOR2 anchor(menu2::CMenu2& list, const RECTF& cells) override;
    };
    struct right_traits_t : repeatable_traits_t {
        using repeatable_traits_t::repeatable_traits_t;
        D3DXVECTOR2 anchor(menu2::CMenu2& list, const RECTF& cells) override;
    };

    struct image_t {
        int32_t id = 0;
        imageinf_t record;
        std::shared_ptr<graphic::file_texture_t> texture;
    };
    // A relative rectangle beside the button that also counts as the button.
    struct extra_area_t {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        bool use_right = false, use_bottom = false, by_rows = false;
        float area[4] = {NAN, NAN, NAN, NAN};
    };

    class aux_button_t : dunvel::noncopyable {
    public:
        aux_button_t(std::unique_ptr<traits_t> behaviour, const std::array<image_t, 3>& images,
                     std::unique_ptr<extra_area_t> extra, any::CAny value,
                     std::weak_ptr<inputter::node_t>* capture, const std::weak_ptr<inputter::node_t>& owner);

        bool input(menu_t& menu, advance_info& info, const action_t& action, bool enabled);
        void draw(menu_t& menu, menu2::CMenu2& list, bool visible);
        // Back to the normal state (a queued input takes over).
        void settle();

        std::unique_ptr<traits_t> behaviour;
        any::CAny value;
        std::array<image_t, 4> images;
        const image_t* shown = nullptr;
        int32_t state = 0;
        int32_t shown_state = -1;
        std::shared_ptr<void> cursor_request;
        float hit[4] = {NAN, NAN, NAN, NAN};
        image_quad_t quad;
        std::unique_ptr<extra_area_t> extra;
        D3DXVECTOR2 cached_anchor{FLT_MAX, FLT_MAX};
        std::array<tex_vertex_t, 4> vertices{};

    private:
        bool inside(D3DXVECTOR2 pointer, bool left) const;
        void forget();
    };

    enum slot_t { close_slot = 0, left_slot = 1, right_slot = 2 };

    // ------------------------------------------------------------ the menu
    menu_t(int32_t input_order, int32_t font_size, bool two_columns, D3DXVECTOR2 position, float width,
           int32_t visible_rows, int32_t align_h = 0, int32_t align_v = 0);
    ~menu_t() override;

    // Takes (or creates) the process-wide activation token and puts the grid
    // menu into a registry group of its own on the first call; every call
    // brings its group to the front.
    void activate();
    menu_t& set_caption(const std::string& text, D3DCOLOR colour);
    void place_caption_items(std::unique_ptr<item_t> caption);
    menu_t& add_row(std::unique_ptr<item_t> label, std::unique_ptr<item_t> value, any::CAny row_value);
    menu_t& add_pair_row(int32_t mode, const std::string& text, any::CAny row_value, D3DCOLOR colour,
                         uint32_t item_flags);
    menu_t& add_rich_row(rich_row_t row);
    menu_t& add_placeholder_row(const std::string& text, any::CAny row_value);
    void for_each_row(const visitor_t& visitor);
    [[nodiscard]] const any::CAny* row_data_at(int32_t row) const;
    [[nodiscard]] const any::CAny* row_data_of(const item_t* item) const;
    [[nodiscard]] int32_t current_group_key() const;
    [[nodiscard]] int32_t cursor_row_on_screen();
    [[nodiscard]] float scroll_target_y();
    void notify_cursor();
    void set_icon_strip(const std::string& name);
    void queue_decide_first_row();
    void queue_cancel();
    // An input served by the next input steps (a row to move to first, when given).
    void queue_scripted(int32_t id, uint16_t flags, int32_t row = no_row);
    menu_t& set_row_pitch(int32_t percent);

    // Buttons.
    void make_button(slot_t slot, int32_t normal, int32_t hover, int32_t pressed, std::unique_ptr<extra_area_t> extra,
                     any::CAny value, std::weak_ptr<inputter::node_t>* capture, std::unique_ptr<traits_t> behaviour);
    [[nodiscard]] image_t button_image_for(int32_t id);
    // The shared storage of page buttons kept in the owner's weak holder.
    [[nodiscard]] static std::shared_ptr<storage_t> repeat_storage(std::weak_ptr<storage_t>& holder);

    // The update steps now, with the transform last seen (the identity
    // before the first update): layout, pending scroll and cursor.
    void refresh();

    void prepare(const draw::draw_context& context) override;
    void draw(const draw::draw_context& context) override;
    void input(advance_info& info) override;

    [[nodiscard]] menu2::CMenu2& list() const { return *grid; }
    [[nodiscard]] bool two_columns() const { return value_column != nullptr; }

    // Grid menu callbacks of two-column menus.
    static menu2::Input_ID remap_page_keys(menu2::Input_ID id, bool last);
    static void keep_cursor_in_value_column(menu2::CMenu2& list);

    struct value_column_t {
        std::shared_ptr<D3DFont> font;
        D3DXVECTOR2 offset{0.0f, 0.0f};
    };
    struct queued_t {
        int32_t id;
        bool repeat, by_mouse;
    };
    struct notification_t {
        bool decided;
        int32_t column, row;
        bool by_mouse;
    };
    struct scripted_t {
        int32_t id;
        uint16_t flags;
        int32_t row;
    };

    D3DXVECTOR2 requested_position;
    float requested_width;
    float actual_width;
    int32_t visible_rows;
    int32_t font_size;
    int32_t row_pitch = 120;
    int32_t row_height_unscaled;
    int32_t shape_cache = stale(0);
    int32_t pending_cursor_row = no_row;
    float pending_scroll = NAN;
    int32_t cursor_follow = 0;
    bool first_update = true;
    uint8_t tag_flag = 0;
    int32_t pixel_font_size = 0;
    D3DXVECTOR3 cached_translation{0.0f, 0.0f, 0.0f}, cached_scale{0.0f, 0.0f, 0.0f};
    std::unique_ptr<value_column_t> value_column;
    std::deque<queued_t> inputs;
    std::deque<notification_t> notifications;
    std::deque<scripted_t> scripted;
    std::shared_ptr<int> activation;
    std::string prefix = "  ";
    std::string icon_strip_name;
    int32_t icon_width = 0;
    std::vector<any::CAny> rows;
    std::shared_ptr<menu2::CMenu2> grid;
    D3DCOLOR shadow_colour;
    std::array<std::unique_ptr<aux_button_t>, 3> buttons;

    input_hook_t input_hook;
    layout_hook_t layout_hook;
    // Called once the grid menu has been placed (it may move it).
    layout_hook_t after_layout;
    cursor_placer_t cursor_placer;
    choice_t on_decide, on_cancel;
    page_t on_page_left, on_page_right;

protected:
    // The menu's cancel path as the close button fires it.
    bool cancel_by_button(advance_info& info, const any::CAny* value, bool repeat);
    bool dispatch_notifications(advance_info& info);
    void update_steps(const draw::matrix_ptr& transform);
    void settle_buttons();

private:
    void build_fonts(int32_t size);
    void draw_item(const menu2::SDrawParam& param) const;
    void draw_value_item(const menu2::SDrawParam& param) const;
    void place_cursor(int32_t column, int32_t row);
    draw::matrix_ptr last_transform_;
    std::vector<image_t> image_cache_;
};

// How many widget menus are alive.
[[nodiscard]] int32_t live_widget_menus();
// The outline colour new widget menus give their rows (0: none).
D3DCOLOR& default_widget_colour();
// True while some widget menu holds the activation token: the registry's
// draw pass then draws every widget menu.
[[nodiscard]] bool activation_token_alive();

// The close button (images 1021 normal, 1022 hover, 1023 pressed) carrying
// `value`.
void add_close_row(menu_t& menu, any::CAny value);
// The page buttons (1026-1028 left, 1029-1031 right) sharing the storage
// kept in `holder`.
void add_page_buttons(menu_t& menu, std::weak_ptr<menu_t::storage_t>& holder);

}  // namespace dunvel::widget::menu
