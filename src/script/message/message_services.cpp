/*
 * Supplies what the message windows fall back on and keeps the single registration that replaces
 * it. neighbours() answers with the registered object, or with a static plain one while the
 * registration is null, so its callers have an object to call either way. The default font and
 * layout fill in only what the window still lacks.
 */
#include "script/message/message_services.h"

#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "engine/hook_slot.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"

namespace message_services {
namespace {

class default_neighbours final : public neighbours_i {};

// The message log's neighbours unless a test puts its own in.
dunvel::hook_slot<neighbours_i*> g_registered{"script/message_services.neighbours", &MessageLogNeighbours()};

}  // namespace

speaker_record neighbours_i::FindSpeakerName(const std::string& name) {
    (void)name;
    return speaker_record{};
}

void neighbours_i::CreateMessageFont() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const D3DApp* app = D3DApp::instance();
    if (w.text_object.get() || !app || !app->device) return;
    D3DFont::SDesc desc = DefaultMessageFontDesc();
    desc.logfont.lfHeight = GetMessageMeasures().cell;
    desc.logfont.lfWidth = 0;
    D3DFont* font = nullptr;
    // A font handed back by a failed creation goes to the releaser, and the window stays without
    // one.
    if (SUCCEEDED(CreateD3DFont(&font, &desc, 0))) w.text_object.reset(font);
    else if (font) smart_ptr::releaser_t()(font);
}

bool neighbours_i::LoadMessageFrame() {
    const int index = CurrentMessageWindow();
    if (MessageWindowRecord(index).text_top_y == 0) SetDefaultWindowLayout(index);
    return false;
}

neighbours_i* set_neighbours(neighbours_i* neighbours) { return g_registered.set(neighbours); }

neighbours_i& neighbours() {
    if (g_registered.get()) return *g_registered.get();
    static default_neighbours fallback;
    return fallback;
}

void SetDefaultWindowLayout(int window) {
    MessageWindow& w = MessageWindowRecord(window);
    if (w.text_top_y != 0) return;
    const MessageMeasures m = GetMessageMeasures();
    const int32_t cell = m.cell, lh = m.line_height;
    const int32_t base_y = m.window_bottom(window);
    // Centres 28 cells: a width of 1280 and a cell of 27 give (1280 - 756) / 2 = 262, and the
    // cursor sits one cell past their end, at 1045.
    const int32_t x0 = (m.screen_width - 28 * cell) / 2;
    w.frame_x = m.area.left;
    w.face_y = base_y;
    w.cursor_x = x0 + 29 * cell;
    w.cursor_y = static_cast<int32_t>(base_y - lh / 2 + 2 * m.scale);
    w.name_centre_x = x0;
    w.window_top_y = base_y - 4 * lh - lh / 2 + cell / 2;
    w.text_x = x0;
    w.text_top_y = base_y - 3 * lh - lh / 2;
    w.name_shift = 0;
}

}  // namespace message_services
