/*
 * Builds a viewer panel with an optional frame and fills it with outlined lines of text. The
 * helpers all go through new_text, which hangs the text under the root and adds it to the caller's
 * list, and then set its string and alignment. Positions are therefore relative to the root, which
 * the constructor moves to the panel's top left only when there is a frame.
 */
#include "camp/status_viewer.h"

#include "data/bt_text.h"
#include "ui/font_text.h"
#include "ui/widget.h"

#include <cstdarg>
#include <cstdio>

namespace dunvel::camp {

namespace {

// Text beyond 4095 characters is cut off, not refused: vsnprintf then returns the full length, and
// only a negative result counts as failure and gives an empty string. The argument list is used up
// by the call.
std::string vformat(const char* format, va_list args) {
    char buffer[4096];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    return n < 0 ? std::string() : std::string(buffer);
}

}  // namespace

base_status_viewer_t::base_status_viewer_t(system_t& system, float left, float top, float right, float bottom)
    : base_viewer_t(system, layer), width(right - left) {
    const float height = bottom - top;
    // One positive side is enough, so a panel 200 wide and 0 high still gets its frame.
    if (width > 0.0f || height > 0.0f) {
        root->transform = draw::make_translation(left, top);
        auto frame = std::make_shared<widget::frame_box_t>(widget::rect_t{0.0f, 0.0f, width, height});
        nodes.push_back(frame);
        (void)root->push(frame);
        framed = true;
    }
}

base_status_viewer_t::~base_status_viewer_t() = default;

widget::font_text_t& base_status_viewer_t::new_text(lines_t& lines, float x, float y) {
    auto text = std::make_shared<widget::font_text_t>(text_size, D3DXVECTOR2(x, y), 0xFFFFFFFFu, 1.0);
    text->edge_mode = 2;
    text->edge_colour = 0xFF000000u;
    (void)root->push(text);
    // The root and the list share the text, so clearing the list alone does not take it off the
    // panel.
    lines.push_back(text);
    return *text;
}

widget::font_text_t& base_status_viewer_t::text_left(lines_t& lines, float x, float y, int32_t id) {
    auto& t = new_text(lines, x, y);
    t.set_text_copy(btText::text(0, id));
    t.set_align(-1, 1);
    return t;
}

widget::font_text_t& base_status_viewer_t::value_right(lines_t& lines, float x, float y, int32_t value) {
    auto& t = new_text(lines, x, y);
    t.set_text_format("%d", value);
    t.set_align(1, 1);
    return t;
}

widget::font_text_t& base_status_viewer_t::string_left(lines_t& lines, float x, float y, const string_t& text) {
    auto& t = new_text(lines, x, y);
    t.set_text_copy(text);
    t.set_align(-1, 1);
    return t;
}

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
