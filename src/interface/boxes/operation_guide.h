// The operation guide: a table of 4 columns and 14 rows, centred on the
// screen, whose rows name an input action (the battle text table's group 0,
// rows 300 to 314) and show the keyboard keys and pad buttons bound to it.
//
// The battle's guide panel (interface/boxes/click_wait.h) draws one table while it
// waits. Scripts show tables over the story scenes through
// `set_operation_guide`; those tables live in `operation_guide_drawers`,
// which the story scene walks every frame with `guide_time_update` (the
// program hands the walk to it), erasing null entries and finished tables.
// A table fades in and out at 1 / time per second (5 times faster while the
// fast-forward key is held); a time of 1/60 s or less shows or hides it at
// once.
//
// Cell texts come from the key configuration (battle/main/keycfg.h) as it
// stands when the cell is first drawn, and are kept per table. An empty cell
// shows "-".
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "engine/node.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class ID3DXLine;

namespace dunvel::Interface {

class manual_draw_t {
public:
    struct vertex_t {
        float x, y, z, rhw;
        uint32_t colour;
    };
    struct cell_text_t {
        std::string text;
        int32_t width = 0;
        int32_t height = 0;
    };
    // (font, row id, column).
    using cache_key_t = std::tuple<const D3DFont*, int32_t, int32_t>;

    static constexpr int32_t row_count = 14;
    static constexpr uint32_t header_colour = 0xB300000E;
    static constexpr uint32_t first_column_colour = 0xB3113172;
    static constexpr uint32_t body_colour = 0xB3222121;

    // `ratio` places the table vertically (not a number: 0.55); `time` is
    // the fade-in time in seconds.
    manual_draw_t(float ratio, double time);
    virtual ~manual_draw_t();
    manual_draw_t(const manual_draw_t&) = delete;
    manual_draw_t& operator=(const manual_draw_t&) = delete;

    // Draws the quads, the lines and the rows 300 to 314 without 309.
    void draw();
    // The vertex colours and the text colour from `alpha`.
    void apply_alpha();
    // Starts hiding over `time` seconds (at once for 1/60 s or less).
    void hide(double time);

    static void on_device_reset(int phase, int result, void* context);

    float c0 = 0.0f, c = 0.0f, h = 0.0f;
    float W = 0.0f, H = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    RECT rect{};
    ID3DXLine* thick_line = nullptr;
    ID3DXLine* thin_line = nullptr;
    std::shared_ptr<D3DFont> header_font;
    std::shared_ptr<D3DFont> body_font;
    std::vector<uint32_t> colours;
    std::vector<vertex_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<D3DXVECTOR2> border;
    std::vector<D3DXVECTOR2> vertical_separators;
    std::vector<D3DXVECTOR2> horizontal_separators;
    std::map<cache_key_t, cell_text_t> text_cache;
    uint8_t fading = 0;
    uint8_t shown = 1;
    double fade_rate = 0.0;
    double alpha = 0.0;
    double last_time;
    uint32_t text_colour = 0xFFFFFFFF;

private:
    void add_quad(float xa, float ya, float xb, float yb, uint32_t colour);
    void draw_row(D3DFont* font, int32_t row, float y);
    void draw_first_cell(D3DFont* font, int32_t row, float y);
    void draw_cell(D3DFont* font, int32_t row, int32_t column, float x, float width, float y);
};

// The scripted tables, oldest first.
std::deque<std::shared_ptr<manual_draw_t>>& operation_guide_drawers();

// Every shown table starts hiding over `time`; then, when `show`, a new
// table (ratio, time) is appended. Null entries are erased.
void set_operation_guide(bool show, float ratio, double time);
// Hides every table at once.
void hide_operation_guide();
// True when any table is shown; null entries met are erased.
[[nodiscard]] bool operation_guide_shown();
// One frame of a table: the fade, then the draw while it is visible. True
// when the table has finished (hidden and no longer fading).
bool guide_time_update(manual_draw_t& drawer);
// The same at a given reading of the application's clock.
bool guide_time_update(manual_draw_t& drawer, double now);
// Walks `operation_guide_drawers`, erasing null and finished tables.
void operation_guide_range();

// The text of the cell: "-" when empty. `combine` joins rows 306 to 308 with
// the movement keys of row 305 in columns 2 and 3 (1: row 305's first
// column text); `first_only` keeps the first binding only.
[[nodiscard]] std::string operation_guide_text(int32_t row, int32_t column, int32_t combine, bool first_only);
[[nodiscard]] std::string guide_cell_text(int32_t row, int32_t column, bool flag);
// The keys (device 1) or pad buttons (device 2) bound to an input action.
[[nodiscard]] std::string guide_key_text(int32_t action, int32_t device);
// Each non-empty text once, joined by "/"; in parentheses when `flag` and
// two or more were written.
[[nodiscard]] std::string join_key_texts(const std::string& a, const std::string& b, const std::string& c, bool flag);
[[nodiscard]] std::string join_key_pair(int32_t first, int32_t second, int32_t device, bool flag);
// The generic pad's button names replaced by the named pad's.
[[nodiscard]] std::string apply_pad_button_names(const std::string& text);

// The line object with an odd width of about n x 1.25 display pixels.
[[nodiscard]] ID3DXLine* make_guide_line(int n);
// The guide's font at 20 display pixels (weight 1: bold).
[[nodiscard]] std::shared_ptr<D3DFont> make_guide_font(int weight);

}  // namespace dunvel::Interface
