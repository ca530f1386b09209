// The message windows at display scale 1 (a 1280 x 720 drawing area, base
// character size 25, so a cell of 27 and ruby of 12) with a fixed-pitch
// measure (13 pixels a single byte, 27 a double byte, tags free), a
// recording line-draw function and neighbours that make no font.
#pragma once

#include "app/settings.h"
#include "app/start/startup.h"
#include "engine/hook_slot.h"
#include "engine/string.h"
#include "script/message/char_queue.h"
#include "script/message/message_layout.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include <optional>
#include <string>
#include <vector>

namespace scripttest {

// UTF-16 test text as the Shift-JIS the story uses.
inline std::string sj(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }

struct drawn_line {
    int32_t x, y;
    D3DCOLOR colour;
    std::string text;
};

inline std::vector<drawn_line>& drawn() {
    static std::vector<drawn_line> lines;
    return lines;
}

inline void record_draw(int32_t x, int32_t y, D3DFont* font, D3DCOLOR colour, D3DCOLOR* colour_io,
                        std::string_view text) {
    (void)font;
    const D3DCOLOR shown = colour_io && *colour_io ? *colour_io : colour;
    drawn().push_back({x, y, shown, std::string(text)});
}

inline int32_t fixed_measure(D3DFont*, std::string_view text) {
    int32_t width = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        if (*p == '[') {
            while (p < end && *p != ']') ++p;
            if (p < end) ++p;
            continue;
        }
        const size_t n = MessageCharLength(p, end);
        width += n == 2 ? 27 : 13;
        p += n;
    }
    return width;
}

class test_neighbours final : public message_services::neighbours_i {
public:
    message_services::speaker_record FindSpeakerName(const std::string& name) override {
        names.push_back(name);
        return speaker;
    }
    void CreateMessageFont() override {}
    void LogFace(const std::string& face) override { faces.push_back(face); }
    bool LoadMessageFrame() override {
        const bool laid_out = neighbours_i::LoadMessageFrame();
        return frame_loads || laid_out;
    }

    message_services::speaker_record speaker;
    bool frame_loads = false;  // a frame sprite counts as loaded
    std::vector<std::string> names, faces;
};

// Sets the measures and the seams up and puts them back.
class message_environment {
public:
    explicit message_environment(double scale = 1.0) {
        auto& app = dunvel::startup::AppState();
        saved_scale_ = app.content_scale;
        saved_rect_ = app.content_rect;
        saved_size_ = app.message_font_size;
        app.content_scale = scale;
        app.content_rect = RECT{0, 0, static_cast<LONG>(1280 * scale), static_cast<LONG>(720 * scale)};
        app.message_font_size = static_cast<int32_t>(25 * scale);
        dunvel::settings::ResetSettings();
        ResetSystemFlags();
        neighbours_hook.emplace(&message_services::set_neighbours, &neighbours);
        ResetMessageWindows(true);
        drawn().clear();
    }
    ~message_environment() {
        ResetMessageWindows(true);
        measure_hook.reset();
        neighbours_hook.reset();
        ResetSystemFlags();
        dunvel::settings::ResetSettings();
        auto& app = dunvel::startup::AppState();
        app.content_scale = saved_scale_;
        app.content_rect = saved_rect_;
        app.message_font_size = saved_size_;
    }
    message_environment(const message_environment&) = delete;
    message_environment& operator=(const message_environment&) = delete;

    test_neighbours neighbours;

private:
    std::optional<dunvel::scoped_hook> measure_hook{std::in_place, &SetMessageMeasure, &fixed_measure};
    std::optional<dunvel::scoped_hook> neighbours_hook;
    double saved_scale_ = 0.0;
    RECT saved_rect_{};
    int32_t saved_size_ = 0;
};

// Lays a whole message out in the current window, line by line; the lines
// drawn whole (without the typewriter) come back.
inline std::vector<std::string> lay_out(const std::string& message, int* result = nullptr) {
    int32_t count = 0;
    int32_t first = 1;
    std::vector<std::string> lines;
    int r = 1;
    while (count < static_cast<int32_t>(message.size())) {
        const size_t before = drawn().size();
        r &= LayoutMessageLine(nullptr, message, &count, nullptr, &first, false, nullptr, lines.empty(),
                               &record_draw);
        first = 0;
        if (drawn().size() > before) lines.push_back(drawn().back().text);
        if (lines.size() > 64) break;
    }
    if (result) *result = r;
    return lines;
}

}  // namespace scripttest
