// The framed panels of the camp's right side and their text helpers.
//
// `base_status_viewer_t` is a viewer whose root sits at the panel's top left
// with a standard frame of the panel's size; a panel of no size has neither
// (the money viewers, which show in the caption strip, are such).
//
// Main thread only.
#pragma once

#include "camp/balloon_viewer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::widget {
class font_text_t;
}

namespace dunvel::camp {

class base_status_viewer_t : public base_viewer_t {
public:
    static constexpr draw::priority_id layer = 0x7FFF8013;
    static constexpr uint32_t text_size = 20;

    base_status_viewer_t(system_t& system, float left, float top, float right, float bottom);
    ~base_status_viewer_t() override;

    using lines_t = std::vector<std::shared_ptr<widget::font_text_t>>;
    // A size-20 text at (x, y) under the root, outlined in black, appended to `lines`.
    widget::font_text_t& new_text(lines_t& lines, float x, float y);
    // Text {0, id}, left-aligned.
    widget::font_text_t& text_left(lines_t& lines, float x, float y, int32_t id);
    // "%d" of the value, right-aligned.
    widget::font_text_t& value_right(lines_t& lines, float x, float y, int32_t value);
    widget::font_text_t& string_left(lines_t& lines, float x, float y, const string_t& text);
    widget::font_text_t& format_left(lines_t& lines, float x, float y, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    widget::font_text_t& format_right(lines_t& lines, float x, float y, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    float width;
    bool framed = false;
};

}  // namespace dunvel::camp
