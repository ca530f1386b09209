/*
 * Plays a scrolling credits sequence as a process. BeginStaffroll creates the process and one
 * roll, whose constructor makes the fonts and notes the starting time; the parser then uses both
 * to turn fixed-size records into lines and pictures with start and end times in milliseconds.
 * Draw moves entries from pending to active, draws them where the current time puts them and
 * records in g_state whether the rolls are done. Update reacts to that flag or to a skip, runs the
 * closing fade and gives the process up. Timing follows the music while it plays, and the system's
 * millisecond clock otherwise.
 */
#include "system/staffroll.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_helpers.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "device/music.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "platform/win32/win32_input.h"
#include "script/scene/scene_objects.h"
#include "system/title_data.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Holds the rolls as owning raw pointers, next to the running process and its skip, fade and
// colour settings. The entry points, the process and the roll's drawing all share it.
staffroll_state_t g_state;
staffroll_clock_t g_clock = nullptr;

constexpr double kLogicalHeight = 720.0;
constexpr int32_t kFontHeights[5] = {60, 48, 28, 20, 16};
constexpr UINT kFontTextures[5] = {256, 256, 256, 128, 128};

// An empty result means no music is running, which is not the same as 0, a piece at its very
// start. The roll's clock changes its source on that difference.
std::optional<uint32_t> music_clock() {
    HWND music = GetMusicWindow();
    if (!music || !dunvel::music::running()) return std::nullopt;
    return uint32_t(SendMessageA(music, WM_MUSIC_ELAPSED, 0, 0));
}
std::optional<uint32_t> music_now() { return g_clock ? g_clock() : music_clock(); }

double display_scale() {
    const double s = dunvel::startup::AppState().content_scale;
    return s > 0.0 ? s : 1.0;
}

// Tests content_scale the same way as display_scale, so the fallback scale of 1.0 goes together
// with the full back buffer, or with 1280 x 720 where its size is 0.
RECT game_area() {
    const dunvel::startup::app_state_t& app = dunvel::startup::AppState();
    if (app.content_scale > 0.0) return app.content_rect;
    const D3DApplication& d3d = dunvel::graphic_services::d3d();
    return RECT{0, 0, LONG(d3d.back_buffer_width ? d3d.back_buffer_width : 1280),
                LONG(d3d.back_buffer_height ? d3d.back_buffer_height : 720)};
}

// Reads little-endian bytes one at a time, so the data needs no alignment. The shifts are done
// unsigned to keep a set top bit out of signed arithmetic.
int32_t read_i32(std::span<const uint8_t> b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// One decoded record: code at byte 0, value at 4, align at 8, text from 9. The code decides what
// value means: a music time for 0, a duration for 1, a height for 100 and 101, a fade time for 23
// to 26.
struct record_t {
    int32_t code, value;
    char align;
    std::string text;
};

record_t record_at(std::span<const uint8_t> bytes, size_t index) {
    const std::span<const uint8_t> r = bytes.subspan(index * kStaffrollRecordSize, kStaffrollRecordSize);
    record_t out{read_i32(r, 0), read_i32(r, 4), char(r[8]), {}};
    const uint8_t* text = r.data() + 9;
    // Text that fills its field without a NUL ends after 256 bytes.
    const size_t length = size_t(std::find(text, text + 256, uint8_t(0)) - text);
    out.text.assign(reinterpret_cast<const char*>(text), length);
    return out;
}

bool held(BYTE state) { return (state & 0x80) != 0; }
bool skip_held() {
    const auto& d = dunvel::input_services::devices();
    return held(d.keys[VK_ESCAPE]) || held(d.mouse_buttons[1]);
}

D3DTexture* load_picture(const std::string& name, std::string& path) {
    const char* made = MakePathA(17, name.c_str());
    if (!made) return nullptr;
    // The path stays as first built even when the .jpg is what loads, because an end record (code
    // 26) finds its picture by building the same path from the same name.
    path = made;
    D3DTexture* texture = nullptr;
    if (SUCCEEDED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)) && texture)
        return texture;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::string jpg = path.substr(0, dot) + ".jpg";
    texture = nullptr;
    if (SUCCEEDED(D3DTexture::CreateFromFile(jpg.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)) && texture)
        return texture;
    return nullptr;
}

// Falls back to the texture's own size when no image size is recorded; the two can differ, as a
// texture may be larger than the picture on it.
UINT image_width(const D3DTexture* t) { return t->image_width ? t->image_width : t->texture_width; }
UINT image_height(const D3DTexture* t) { return t->image_height ? t->image_height : t->texture_height; }

// Where an entry spanning start..end stands at time t: H at its start, -H at its end.
double rise(double t, double start, double end) {
    // With start 1000 and end 3000, time 2000 gives 0.5 * 1440 - 720 = 0, the top edge. Equal
    // times count as already ended, which avoids dividing by zero.
    return start == end ? -kLogicalHeight : (t - end) / (start - end) * 2.0 * kLogicalHeight - kLogicalHeight;
}

void release_rolls() {
    for (CStaffRoll* roll : g_state.rolls) delete roll;
    g_state.rolls.clear();
}

void set_2d_state() {
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The pictures' fades ride on the vertex colour's alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // At scale 1.0 one texel covers one pixel and point sampling keeps it sharp; other scales need
    // interpolation.
    const DWORD filter = display_scale() == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

}  // namespace

// ---- the roll ----

CStaffRoll::CStaffRoll() {
    const std::optional<uint32_t> music = music_now();
    // The same reading sets the start position and the clock's reference, so the file's music
    // times and the elapsed time count from one moment. Without music the start is 0.
    start_position = int32_t(music.value_or(0));
    clock_.music = music;
    clock_.tick = timeGetTime();
    const double scale = display_scale();
    const D3DFont::SDesc* base = DefaultFontDesc();
    for (int f = 0; f < 5; ++f) {
        const int32_t height = int32_t(kFontHeights[f] * scale);
        // Stored before the font is attempted, because the parser adds up these heights even for a
        // font that could not be made. Fractions are dropped: 28 at scale 0.8 gives 22.
        font_heights[f] = height;
        if (!base) continue;
        D3DFont::SDesc desc = *base;
        desc.logfont.lfHeight = height;
        desc.logfont.lfWidth = 0;
        D3DFont* font = nullptr;
        if (FAILED(CreateD3DFont(&font, &desc, kFontTextures[f]))) {
            if (font) smart_ptr::releaser_t{}(font);
            font = nullptr;
        }
        fonts[f] = font;
    }
}

CStaffRoll::~CStaffRoll() {
    for (D3DFont*& font : fonts)
        if (font) {
            smart_ptr::releaser_t{}(font);
            font = nullptr;
        }
    // A texture reference travels with its entry from pending to active, so it sits in one list at
    // a time and is released once, here or when the entry expires.
    for (auto* list : {&pending_visuals, &active_visuals})
        for (staff_visual_t& v : *list)
            if (v.texture) v.texture->Release();
}

double CStaffRoll::roll_clock_t::read() {
    const std::optional<uint32_t> now = music_now();
    // The difference of two such ticks is taken in 32-bit unsigned arithmetic, so it stays right
    // when the counter wraps after about 49.7 days.
    const uint32_t tick_now = timeGetTime();
    // The music's own time while it plays on; the millisecond clock over
    // any reading without music (no sound device, the music stopped or
    // over, a new piece begun), so that the roll runs on to its end.
    if (now && music && *now >= *music)
        elapsed += double(*now - *music);
    else
        elapsed += double(tick_now - tick);
    // Both references move on at each reading, whichever one was used, so a change of source adds
    // just the time since the last reading and the roll does not jump.
    music = now;
    tick = tick_now;
    return elapsed;
}

// Each call advances the clock. The cap at end_time keeps fast-forwarding from running past the
// end and makes the closing comparison in step_and_draw come true exactly there.
double CStaffRoll::roll_time() const { return std::min(clock_.read() + time_offset, end_time); }

bool CStaffRoll::step_and_draw() {
    const double t = roll_time();
    const double scale = display_scale();
    const RECT area = game_area();

    auto due = [t](const auto& e) { return e.start <= t; };
    // Entries are taken over in file order, and several can fall due in one frame after a slow
    // frame or a fast-forward.
    for (auto it = pending_visuals.begin(); it != pending_visuals.end();) {
        if (due(*it)) {
            active_visuals.push_back(*it);
            it = pending_visuals.erase(it);
        } else {
            ++it;
        }
    }
    while (!active_visuals.empty() && active_visuals.front().end <= t) {
        if (active_visuals.front().texture) active_visuals.front().texture->Release();
        active_visuals.erase(active_visuals.begin());
    }
    for (const staff_visual_t& v : active_visuals) {
        if (!v.texture) continue;
        const float w = float(image_width(v.texture)), h = float(image_height(v.texture));
        if (v.kind >= 23) {
            // With a fade_in of 1000, 250 ms after the start gives alpha 63. Past the end the
            // fade-out value turns negative and the clamp makes it 0.
            double alpha = 255.0;
            if (t - v.start < v.fade_in)
                alpha = (t - v.start) / v.fade_in * 255.0;
            else if (v.end - t < v.fade_out)
                alpha = (v.end - t) / v.fade_out * 255.0;
            const D3DCOLOR colour = (DWORD(std::clamp(alpha, 0.0, 255.0)) << 24) | 0x00FFFFFFu;
            // One pixel is left out along each edge of the picture, and the target rectangle is
            // drawn in by one pixel to match.
            const RECTF source{1.0f, 1.0f, w - 1.0f, h - 1.0f};
            const RECTF dest{float(v.x + 1), float(area.top + 1), float(v.x + scale * w - 1.0),
                             float(area.top + scale * h - 1.0)};
            (void)D3DTexture::DrawF(v.texture, &dest, &source, colour, 0.0f);
        } else {
            const float y = float(rise(t, v.start, v.end));
            const RECTF dest{float(v.x), y, float(v.x + scale * w), float(y + scale * h)};
            (void)D3DTexture::DrawF(v.texture, &dest, nullptr, 0xFFFFFFFFu, 0.0f);
        }
    }

    for (auto it = pending_lines.begin(); it != pending_lines.end();) {
        if (due(*it)) {
            active_lines.push_back(*it);
            it = pending_lines.erase(it);
        } else {
            ++it;
        }
    }
    while (!active_lines.empty() && active_lines.front().end <= t) active_lines.erase(active_lines.begin());
    const D3DCOLOR text_colour = g_state.dark ? 0xFFFFFFFFu : 0xFF000000u;
    for (const staff_line_t& line : active_lines) {
        const double y = rise(t, line.start, line.end);
        // The tallest font is 60 * scale, so a line this far up has left the screen. It stays in
        // the list until its end time.
        if (y < -100.0 * scale) continue;
        D3DFont* font = line.font >= 0 && line.font < 5 ? fonts[line.font] : nullptr;
        if (!font) continue;
        const char* begin = line.text.data();
        const char* end = begin + line.text.size();
        // The grey copy, one pixel right and down, goes first so that the text proper lies over
        // its shadow.
        for (const auto& [dx, colour] : {std::pair{1, 0xFF808080u}, std::pair{0, text_colour}})
            (void)D3DFont::Draw(font->shared.get(), line.x + dx, int32_t(y) + dx, nullptr, 0, begin, end,
                                font->scale_x, font->scale_y, font->draw_flags, colour, &font->pending_colour,
                                &font->current_colour, &font->user_icons);
    }
    return t >= end_time;
}

// ---- loading ----

bool ParseStaffrollData(CStaffRoll& roll, std::span<const uint8_t> bytes) {
    // An empty buffer is an error too, which is how a file that could not be read arrives here.
    if (bytes.empty() || bytes.size() % kStaffrollRecordSize != 0) {
        DebugPrintA("SSRData load error(size:%lu %lu)", (unsigned long)bytes.size(),
                    (unsigned long)kStaffrollRecordSize);
        return false;
    }
    const size_t count = bytes.size() / kStaffrollRecordSize;
    const double scale = display_scale();
    const double H = kLogicalHeight;
    const RECT area = game_area();
    const int32_t margin = int32_t(10.0 * scale);

    // A first pass measures the whole roll, because an entry's time depends on its share of the
    // total height. Text lines and the spacing records 100 and 101 add height; pictures add none.
    double total = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const record_t r = record_at(bytes, i);
        if (r.code >= 10 && r.code <= 14) total += roll.font_heights[r.code - 10];
        if (r.code == 100 || r.code == 101) total += scale * r.value;
        if (r.code == 101) break;
    }
    // A length of 0 would put every entry at a division by zero.
    if (!(total > 0.0)) {
        DebugPrintA("SSRData load error(size:%lu %lu)", (unsigned long)bytes.size(),
                    (unsigned long)kStaffrollRecordSize);
        return false;
    }

    double o = 0.0, m = 0.0, t = 0.0;
    bool ended = false;
    // Turns a height into a time. With o = 0, m = 60000 and total = 7200, height 1440 falls at
    // 12000 ms. It sees o and m as they stand at the call, so records 0 and 1 must come before the
    // entries they time.
    auto at = [&](double position) { return o + m * position / total; };
    for (size_t i = 0; i < count; ++i) {
        const record_t r = record_at(bytes, i);
        switch (r.code) {
        case 0: o = double(r.value) - roll.start_position; break;
        case 1:
            m = r.value;
            // The music is already past the planned start, so the roll begins at once and is
            // shortened to keep its end. Planned at 5000 with the music at 8000, o is -3000; a
            // duration of 60000 becomes 57000, and both ways the end is music time 65000.
            if (o < 0.0) {
                m += o;
                o = 0.0;
            }
            break;
        case 10: case 11: case 12: case 13: case 14: {
            const int32_t f = r.code - 10;
            // The span covers 2 * H of height, the same distance rise() moves an entry, so
            // successive lines keep the spacing that their heights give them.
            staff_line_t line{at(t), at(t + 2.0 * H), f, 0, r.text};
            if (D3DFont* font = roll.fonts[f]) {
                const char* b = r.text.data();
                const int32_t width =
                    D3DFont::MeasureText(font->shared.get(), b, b + r.text.size(), font->draw_flags, nullptr,
                                         &font->user_icons)
                        .first;
                // In an area from 0 to 1280 with margin 10, a text 400 wide starts at 440 for C,
                // 10 for L and 870 for R. An unknown letter is logged and x stays 0.
                switch (r.align) {
                case 'C': line.x = area.left + (area.right - area.left - width) / 2; break;
                case 'L': line.x = area.left + margin; break;
                case 'R': line.x = area.right - width - margin; break;
                default: DebugPrintA("font pos err(%c)", r.align); break;
                }
            }
            roll.pending_lines.push_back(std::move(line));
            t += roll.font_heights[f];
            break;
        }
        case 20: case 21: case 22: case 23: case 24: case 25: {
            staff_visual_t v;
            v.texture = load_picture(r.text, v.path);
            if (!v.texture) {
                // This leaves the switch, not the loop: the roll goes on without the picture, and
                // the layout is unchanged because pictures take no height.
                DebugPrintA("staffroll visual load error(%s)", r.text.c_str());
                break;
            }
            v.kind = r.code;
            const int32_t w = int32_t(scale * image_width(v.texture));
            // Codes 20 to 22 rise with the text, and 23 to 25 stand still and fade. Of the side
            // positions, 21 and 22 keep the margin while 24 and 25 touch the edge.
            switch (r.code) {
            case 20: case 23: v.x = area.left + (area.right - w - area.left) / 2; break;
            case 21: v.x = area.left + margin; break;
            case 24: v.x = area.left; break;
            case 22: v.x = area.right - w - margin; break;
            default: v.x = area.right - w; break;
            }
            v.start = at(t);
            if (r.code <= 22) {
                v.end = at(t + 2.0 * H);
            } else {
                v.fade_in = r.value;
                v.end = std::numeric_limits<double>::max();  // until its end record, else the roll's end
            }
            roll.pending_visuals.push_back(std::move(v));
            break;
        }
        case 26: {
            const char* made = MakePathA(17, r.text.c_str());
            const std::string path = made ? made : "";
            // Nothing has been drawn yet, so each picture is still in the pending list. The end
            // record has to come after its picture's record to find it.
            for (staff_visual_t& v : roll.pending_visuals)
                if (v.kind >= 23 && v.kind <= 25 && lstrcmpiA(v.path.c_str(), path.c_str()) == 0) {
                    v.end = at(t);
                    v.fade_out = r.value;
                    break;
                }
            break;
        }
        case 100: t += scale * r.value; break;
        case 101:
            t += scale * r.value;
            // The exact comparison holds at the first 101 record because t has gone through the
            // same additions in the same order as total. Records after it still run, so a later
            // 101 reached with more height is logged and leaves end_time alone.
            if (t == total) {
                roll.end_time = at(t);
                ended = true;
            } else {
                DebugPrintA("font time error(%f - %f)", t, total);
            }
            break;
        default: DebugPrintA("EndingData Error!"); break;
        }
    }
    // Without a valid end the roll would never complete, and the first roll
    // of an installation cannot be skipped: it ends with its duration.
    if (!ended) roll.end_time = o + m;
    return true;
}

bool LoadStaffrollData(CStaffRoll& roll, const char* name) {
    std::vector<uint8_t> bytes;
    // A missing name and a failed read both become an empty buffer, so the parser reports either
    // as a load error.
    if (!name || !ReadTitleDataFile(name, bytes)) bytes.clear();
    return ParseStaffrollData(roll, bytes);
}

// ---- the process ----

CStaffProcess::CStaffProcess() : CProcess("Staffroll") {}

// Puts the shared state back to idle. The pointer is cleared just when it still names this
// process, so a successor's entry survives.
CStaffProcess::~CStaffProcess() {
    release_rolls();
    g_state.finished = false;
    g_state.fade_timer = std::numeric_limits<double>::max();
    if (g_state.process == this) g_state.process = nullptr;
}

int CStaffProcess::Draw() {
    set_2d_state();
    const RECT area = game_area();
    const D3DCOLOR background = g_state.dark ? 0xFF000000u : 0xFFFFFFFFu;
    (void)D3D_ColorFill(nullptr, 0xFF000000u);
    (void)D3D_ColorFillRect(&area, background);
    // Starts as true and is cleared by any roll still running, so with no rolls, as after a failed
    // load, the sequence counts as finished. Each roll is drawn whatever the others return.
    g_state.finished = true;
    for (CStaffRoll* roll : g_state.rolls)
        if (!roll->step_and_draw()) g_state.finished = false;
    if (g_state.fade_timer != std::numeric_limits<double>::max()) {
        // The cover in the background colour grows over four units of the timer: at 2.0 alpha is
        // 127, at 4.0 it is 255.
        const DWORD alpha = DWORD(std::clamp(g_state.fade_timer * 255.0 * 0.25, 0.0, 255.0));
        (void)D3D_ColorFillRect(&area, (alpha << 24) | (background & 0x00FFFFFFu));
    }
    if (g_state.skip_permitted && skip_held()) g_state.finished = true;
    return 1;
}

int CStaffProcess::Update(double dt) {
    const bool fast = g_state.skip_permitted && dunvel::input_info::is_control_held();
    // Time is added on top of the clock's own progress: a dt of 0.016 moves the roll 160 ms
    // further. The control key also speeds up the closing fade tenfold.
    if (fast)
        for (CStaffRoll* roll : g_state.rolls) roll->time_offset += dt * 10000.0;
    const bool skip = g_state.skip_permitted && skip_held();
    // The largest double stands for "no fade yet". Once set to 0 the timer runs on by itself, so
    // letting go of the skip key does not stop the fade.
    if (g_state.fade_timer == std::numeric_limits<double>::max()) {
        if (!skip && !g_state.finished) return 1;
        g_state.fade_timer = 0.0;
    }
    g_state.fade_timer += fast ? dt * 10.0 : dt;
    if (g_state.fade_timer >= 4.0) {
        (void)CaptureToLayer(nullptr, nullptr, 1.0f, 0);
        // A process that is no longer the current one has had its reference given up elsewhere,
        // and must not release it again. The object may be gone after Release, so no member is
        // used past this point.
        if (g_state.process == this) {
            g_state.process = nullptr;
            (void)Release();
        }
    }
    return 1;
}

staffroll_state_t& StaffrollState() { return g_state; }

void SetStaffrollClock(staffroll_clock_t clock) { g_clock = clock; }

bool BeginStaffroll(const char* name, bool dark) {
    // The old process goes first, because its destructor deletes the rolls and resets the finished
    // flag and the fade timer, all of which are set up anew below.
    if (g_state.process) {
        CStaffProcess* old = g_state.process;
        g_state.process = nullptr;
        old->Release();
    }
    g_state.process = new CStaffProcess();
    g_state.finished = false;
    g_state.fade_timer = std::numeric_limits<double>::max();
    g_state.dark = dark;
    release_rolls();

    DWORD skip = 0;
    // The value is read before it is written, so the first roll cannot be skipped and later ones
    // can. A failed read counts as 0.
    if (!GetRegistryValue(HKEY_CURRENT_USER, u"main", "StaffSkip", &skip, sizeof skip)) skip = 0;
    g_state.skip_permitted = skip != 0;
    if (skip == 0) (void)SetRegistryDword(1, u"main", "StaffSkip");
    dunvel::settings::Settings().StaffSkip = 1;

    // Made before the file is read because the parser needs its fonts and start position. Its
    // clock is already running, so loading time counts as elapsed.
    auto* roll = new CStaffRoll();
    if (LoadStaffrollData(*roll, name)) {
        g_state.rolls.push_back(roll);
        return true;
    }
    delete roll;
    DebugPrintA("staffroll begin error(new CStaffRoll)");
    // The process stays in place with no rolls, so its next Draw reports the sequence finished.
    return false;
}

void ResetStaffrollState() {
    if (CStaffProcess* process = g_state.process) {
        g_state.process = nullptr;
        if (process->Release() > 0) delete process;
    }
    // Must come before g_state is overwritten, which would drop the raw roll pointers without
    // deleting them.
    release_rolls();
    g_clock = nullptr;
    g_state = staffroll_state_t{};
}
