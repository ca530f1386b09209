/*
 * Picks the mouse cursor from a table of records and shows it through the device or as a texture
 * for the program to draw. LoadCursorTable fills the table and SetCursorKind notes the wanted
 * kind. UpdateCursor, called with the elapsed seconds, compares that with what was last applied
 * and copies a new cell from the cursor sheet only when image, kind or animation frame differ. The
 * applied and pending values in one shared state drive this, and ReleaseCursorResources resets
 * them to force a rebuild. A small link object also puts this cursor code in front of the input
 * services' shell.
 */
#include "app/frame/cursor.h"

#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/plane.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunvel::cursor {
namespace {

constexpr DWORD kColourCursor = 1;  // the device's cursor capability for colour cursors

std::vector<CursorRecord> g_table;
cursor_state_t g_state;
// The sheet with all kinds and frames, then the single cell copied out of it for software or
// hardware use. All are owned here, created on demand by UpdateCursor and dropped together by
// ReleaseCursorResources.
D3DTexture* g_source = nullptr;
D3DTexture* g_software = nullptr;
D3DPlane* g_hardware = nullptr;

// Builds the number from little-endian bytes, so the position needs no alignment. The bytes are
// widened to unsigned first because shifting a high byte into the sign of an int is to be avoided.
int32_t read_i32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void write_i32(uint8_t* p, int32_t v) {
    // Shifts the unsigned form, so negative values come back unchanged through read_i32.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

std::string read_text(const uint8_t* p, size_t size) {
    // The search is limited to the field, so a name that fills it without a terminator does not
    // run on into the next field.
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, size));
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<size_t>(end - p) : size);
}

// Kinds outside the table's 16 columns show kind 0.
int32_t column(int32_t kind) { return kind == 4 || kind < 0 || kind >= kKinds ? 0 : kind; }

// An image name of "*" marks a record that uses the window system's cursor instead of a sheet.
bool no_image(const CursorRecord* record) { return !record || record->image == "*"; }

int32_t current_image() { return static_cast<int32_t>(settings::Settings().CursorImage); }

void log_failure(const char* what, HRESULT hr) { DebugPrintA("%s: %s", what, GetErrorText(static_cast<DWORD>(hr))); }

// Copies one cell of the source image into the top-left corner of `dest`.
HRESULT copy_cell(IDirect3DTexture9* source, const RECT& cell, void* dest_bits, INT dest_pitch, UINT bytes_per_pixel) {
    D3DLOCKED_RECT from{};
    // Locking just the cell makes pBits point at its top-left pixel, so the loop below counts from
    // zero.
    HRESULT hr = source->LockRect(0, &from, &cell, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    // Rows are copied one at a time because the two pitches may differ. A cell 32 pixels wide at 4
    // bytes each copies 128 bytes per row. Both sides must use the same pixel format, and the
    // caller must have locked a target at least as large as the cell.
    const size_t row = static_cast<size_t>(cell.right - cell.left) * bytes_per_pixel;
    for (LONG y = 0; y < cell.bottom - cell.top; ++y)
        std::memcpy(static_cast<uint8_t*>(dest_bits) + static_cast<size_t>(y) * static_cast<size_t>(dest_pitch),
                    static_cast<const uint8_t*>(from.pBits) + static_cast<size_t>(y) * static_cast<size_t>(from.Pitch),
                    row);
    return source->UnlockRect(0);
}

// Showing the device cursor takes more than the request: the current record needs an image, and
// the applied kind must not be 0, which stands for a hidden pointer.
bool effective_visibility(bool requested) {
    return requested && !g_table.empty() && !no_image(CurrentCursorRecord()) && g_state.applied_kind != 0;
}

}  // namespace

// Reads fixed-size records until less than a whole one is left; a partial tail is ignored and null
// gives an empty table. Numbers are taken as they come, and UpdateCursor checks the cell against
// the sheet before copying.
std::vector<CursorRecord> ParseCursorTable(const uint8_t* bytes, size_t size) {
    std::vector<CursorRecord> out;
    if (!bytes) return out;
    for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
        const uint8_t* p = bytes + at;
        CursorRecord r;
        r.display_name = read_text(p, 64);
        r.image = read_text(p + 64, 32);
        r.cell_width = read_i32(p + 96);
        r.cell_height = read_i32(p + 100);
        // Hot spots and frame data are two separate arrays of 8-byte pairs. Kind 2 has its hot
        // spot at 120 and 124, and its frame count and interval at 248 and 252.
        for (int k = 0; k < kKinds; ++k) {
            r.hot_spot[k].x = read_i32(p + 104 + 8 * k);
            r.hot_spot[k].y = read_i32(p + 108 + 8 * k);
            r.frames[k].count = read_i32(p + 232 + 8 * k);
            r.frames[k].interval_ms = read_i32(p + 236 + 8 * k);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<uint8_t> SerializeCursorRecord(const CursorRecord& r) {
    std::vector<uint8_t> out(kRecordSize, 0);
    // The buffer starts zeroed and the copy stops one byte short of the field, so a terminator
    // always remains; longer names are cut. The image name below follows the same rule with 31
    // bytes.
    std::memcpy(out.data(), r.display_name.data(), std::min<size_t>(r.display_name.size(), 63));
    std::memcpy(out.data() + 64, r.image.data(), std::min<size_t>(r.image.size(), 31));
    write_i32(out.data() + 96, r.cell_width);
    write_i32(out.data() + 100, r.cell_height);
    for (int k = 0; k < kKinds; ++k) {
        write_i32(out.data() + 104 + 8 * k, r.hot_spot[k].x);
        write_i32(out.data() + 108 + 8 * k, r.hot_spot[k].y);
        write_i32(out.data() + 232 + 8 * k, r.frames[k].count);
        write_i32(out.data() + 236 + 8 * k, r.frames[k].interval_ms);
    }
    return out;
}

std::vector<CursorRecord>& CursorTable() { return g_table; }

void LoadCursorTable() {
    // Cleared first, so a missing or unreadable file leaves an empty table and not the old one.
    // Pointers from CurrentCursorRecord do not survive this call.
    g_table.clear();
    const char* path = MakePathA(4, "mainCursor");
    if (path) {
        const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
        DWORD size = 0;
        if (void* data = LoadFile(wide.c_str(), &size, 0)) {
            g_table = ParseCursorTable(static_cast<const uint8_t*>(data), size);
            LocalFree(data);
        }
    }
    settings::settings_t& s = settings::Settings();
    // Pulls a saved choice back into the table: with five records, a stored 9 becomes 4. An empty
    // table gives 0.
    const DWORD last = g_table.empty() ? 0 : static_cast<DWORD>(g_table.size() - 1);
    if (s.CursorImage > last) s.CursorImage = last;
}

// Turns a running time into a frame number that wraps round. With 4 frames of 100 ms, 0.75 seconds
// is 7 whole steps, and 7 % 4 gives frame 3.
int32_t CursorFrameAt(const CursorRecord& record, int32_t kind, double seconds) {
    const auto& f = record.frames[column(kind)];
    // Two or more frames without an interval stay on the first one.
    if (f.count < 2 || f.interval_ms <= 0) return 0;
    const double steps = std::floor(seconds / (f.interval_ms / 1000.0));
    // Written as a negation so that NaN is caught together with negative times. The upper limit
    // keeps the conversion to an integer in range.
    if (!(steps >= 0.0) || steps > 2147483647.0) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(steps) % f.count);
}

const CursorRecord* CurrentCursorRecord() {
    if (g_table.empty()) return nullptr;
    // Clamped again here because the setting can change after loading. The result points into the
    // table and is not owned by the caller.
    const int32_t i = std::clamp<int32_t>(current_image(), 0, static_cast<int32_t>(g_table.size()) - 1);
    return &g_table[static_cast<size_t>(i)];
}

cursor_state_t& CursorState() { return g_state; }

// Kind 4 is a request to apply the pending kind again at once, not a kind to show: marking it as
// applied defeats the early return in UpdateCursor, and a step of 0.0 leaves the animation where
// it is. Other kinds just wait for the next update.
void SetCursorKind(int32_t kind) {
    if (kind == 4) {
        g_state.applied_kind = 4;
        (void)UpdateCursor(0.0);
        return;
    }
    g_state.pending_kind = kind;
}

bool IsHardwareCursor() {
    D3DApp* app = D3DApp::instance();
    return settings::Settings().HWCursor != 0 && app && (app->caps.CursorCaps & kColourCursor) != 0;
}

void ShowHardwareCursor(bool show, bool force) {
    // The request is remembered apart from the visible state, so UpdateCursor can work out
    // visibility again when the kind or record changes.
    g_state.hw_requested = show;
    const bool visible = effective_visibility(show);
    // Without force the device is called only on a change.
    if (!force && visible == g_state.hw_visible) return;
    g_state.hw_visible = visible;
    if (D3DApp* app = D3DApp::instance(); app && app->device) app->device->ShowCursor(visible ? TRUE : FALSE);
}

void ReleaseCursorResources() {
    if (g_software) g_software->Release();
    if (g_hardware) g_hardware->Release();
    if (g_source) g_source->Release();
    g_software = nullptr;
    g_hardware = nullptr;
    g_source = nullptr;
    // Both kinds become 4, so the next update cannot return early and loads everything afresh. The
    // wanted kind is lost here; a caller that needs it has to save it, as UpdateCursor does.
    g_state.pending_kind = 4;
    g_state.applied_kind = 4;
    g_state.applied_frame = -1;
    g_state.hw_visible = false;
    g_state.time = 0.0;
    SetCursor(nullptr);
}

// Brings the shown cursor up to date. It returns false when the pointer is outside the window, no
// device exists or a step fails, and true when the cursor is current or was applied.
bool UpdateCursor(double dt) {
    HWND window = startup::AppState().main_window;
    // In windowed mode a pointer outside the window belongs to something else, so it is left alone
    // and the animation time stands still.
    if (RunState().windowed && window) {
        POINT p{};
        RECT r{};
        if (GetCursorPos(&p) && GetWindowRect(window, &r) &&
            (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom))
            return false;
    }
    // The loaded sheet belongs to the earlier record and must go. The pending kind is carried
    // across, since the release would overwrite it.
    if (g_state.applied_image != current_image()) {
        const int32_t pending = g_state.pending_kind;
        ReleaseCursorResources();
        g_state.pending_kind = pending;
    }
    // The disguise overrides the kind without changing the pending one, so that kind returns when
    // the disguise ends.
    const int32_t kind = main_window::hooks().disguise_active() ? 0 : g_state.pending_kind;
    const int32_t k = column(kind);
    const CursorRecord* record = CurrentCursorRecord();
    int32_t frame_before = 0, frame_after = 0;
    if (!no_image(record)) {
        if (record->frames[k].count < 2) {
            g_state.time += dt;
        } else {
            // Comparing the frames on both sides of the time step shows whether the picture has to
            // change. With 100 ms frames, going from 0.19 to 0.21 seconds moves from frame 1 to
            // frame 2.
            frame_before = CursorFrameAt(*record, k, g_state.time);
            g_state.time += dt;
            frame_after = CursorFrameAt(*record, k, g_state.time);
        }
    }
    // The applied frame is tested too, because an earlier call may have advanced the time and then
    // returned before applying its frame.
    if (g_state.applied_image == current_image() && g_state.applied_kind != 4 && g_state.applied_kind == kind &&
        frame_before == frame_after && g_state.applied_frame == frame_after)
        return true;

    HRESULT hr = S_OK;
    if (no_image(record)) {
        SetCursor(kind == 0 || kind == 4 ? nullptr : LoadCursorA(nullptr, IDC_ARROW));
    } else {
        D3DApp* app = D3DApp::instance();
        // The applied values stay as they were, so the next call tries again.
        if (!app || !app->device) return false;
        const bool hardware = IsHardwareCursor();
        // The sheet, the copy target and the byte count below have to agree on this format: 4
        // bytes per pixel for the device cursor, 2 for the software one.
        const D3DFORMAT format = hardware ? D3DFMT_A8R8G8B8 : D3DFMT_A1R5G5B5;
        if (!g_source) {
            hr = D3DTexture::CreateFromFile(MakePathA(17, record->image.c_str()), D3DTexture::flag_unshared, 0,
                                            format, D3DPOOL_MANAGED, &g_source);
            if (FAILED(hr) || !g_source) {
                // Falls back to the first record, which the next update will try.
                settings::Settings().CursorImage = 0;
                return false;
            }
        }
        const LONG w = record->cell_width, h = record->cell_height;
        // Kinds are columns and frames are rows. With cells of 32 by 32, kind 2 at frame 3 is the
        // rectangle from (64, 96) to (96, 128).
        const RECT cell{w * k, h * frame_after, w * k + w, h * frame_after + h};
        auto* source = static_cast<IDirect3DTexture9*>(g_source->texture);
        const UINT bytes = hardware ? 4 : 2;
        // Checked before locking, so a bad cell size or a sheet too small for the kind or frame
        // goes to the common failure path instead of being copied.
        if (w <= 0 || h <= 0 || !source || cell.right > static_cast<LONG>(g_source->texture_width) ||
            cell.bottom > static_cast<LONG>(g_source->texture_height)) {
            hr = D3DERR_INVALIDCALL;
        } else if (!hardware) {
            // Created once per loaded image and then overwritten in place for later kinds and
            // frames.
            if (!g_software) {
                g_software = D3DTexture::New();
                hr = g_software->Create(static_cast<UINT>(w), static_cast<UINT>(h), 0, format, D3DPOOL_MANAGED);
                if (SUCCEEDED(hr)) hr = g_software->SetName("SW Cursor");
            }
            D3DLOCKED_RECT to{};
            auto* dest = g_software ? static_cast<IDirect3DTexture9*>(g_software->texture) : nullptr;
            if (SUCCEEDED(hr) && dest && SUCCEEDED(hr = dest->LockRect(0, &to, nullptr, 0))) {
                hr = copy_cell(source, cell, to.pBits, to.Pitch, bytes);
                (void)dest->UnlockRect(0);
            }
        } else {
            // The surface is made together with its plane. If that fails, the release below drops
            // the plane too, so a later call does not find one without a surface.
            if (!g_hardware) {
                g_hardware = new D3DPlane;
                hr = g_hardware->SetName("HW Cursor");
                if (SUCCEEDED(hr))
                    hr = g_hardware->CreateSurface(static_cast<UINT>(w), static_cast<UINT>(h), format,
                                                   D3DPOOL_SCRATCH, "HW Cursor");
            }
            D3DLOCKED_RECT to{};
            if (SUCCEEDED(hr) && SUCCEEDED(hr = g_hardware->surface->LockRect(&to, nullptr, 0))) {
                hr = copy_cell(source, cell, to.pBits, to.Pitch, bytes);
                (void)g_hardware->surface->UnlockRect();
            }
            // The device is given the surface anew after each copy, with the hot spot of the
            // column being shown.
            if (SUCCEEDED(hr))
                hr = app->device->SetCursorProperties(static_cast<UINT>(record->hot_spot[k].x),
                                                      static_cast<UINT>(record->hot_spot[k].y), g_hardware->surface);
        }
        if (FAILED(hr)) {
            log_failure("UpdateCursor", hr);
            // Dropping everything makes the next call start from a clean load instead of half-made
            // resources.
            ReleaseCursorResources();
            return false;
        }
    }
    // Recorded only once the cursor has really been applied. Visibility is worked out after that
    // because it depends on the applied kind: a change to kind 0, for instance, hides the device
    // cursor.
    g_state.applied_image = current_image();
    g_state.applied_kind = kind;
    g_state.applied_frame = frame_after;
    const bool visible = effective_visibility(g_state.hw_requested);
    if (visible != g_state.hw_visible) ShowHardwareCursor(g_state.hw_requested, true);
    return SUCCEEDED(hr);
}

namespace {

// The input shell's answers from the program's own window, settings and
// process stack: the pointer where the window system puts it, in the main
// window's client coordinates; the game's picture as the viewport.
class window_input_shell final : public input_services::shell_i {
public:
    input_services::viewport_rect_t viewport_rect() override {
        const RECT r = startup::AppState().content_rect;
        // Stands in while the content rectangle is still empty, so callers never get a viewport
        // without area.
        if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 1280, 720};
        return {r.left, r.top, r.right, r.bottom};
    }
    bool wheel_enabled() override { return settings::Settings().WheelEnable != 0; }
    // This program has no skip item on the window's menu.
    bool skip_mode() override { return false; }
    std::string_view top_process_name() override {
        const CProcess* top = CProcess::GetTopProcess();
        // The view borrows the process's name and is good only while that name exists. With no
        // process it is empty.
        return top ? std::string_view(top->name) : std::string_view();
    }
    input_services::client_point_t cursor_client_position() override {
        POINT p{};
        const HWND window = startup::AppState().main_window;
        // Failure also gives (0, 0), which a caller cannot tell from the real top-left corner.
        if (!window || !GetCursorPos(&p) || !ScreenToClient(window, &p)) return {0, 0};
        return {p.x, p.y};
    }
    // The qualified name is needed: a plain SetCursorKind would find this method and call itself
    // without end.
    void SetCursorKind(int kind) override { cursor::SetCursorKind(kind); }
};

// Stands in front of the shell that was registered before and passes the questions on to it.
// Cursor kinds are the exception: they go to this namespace and do not reach the inner shell.
class cursor_forwarder final : public input_services::shell_i {
public:
    explicit cursor_forwarder(input_services::shell_i* inner) : inner_(inner) {}
    input_services::viewport_rect_t viewport_rect() override { return inner().viewport_rect(); }
    bool wheel_enabled() override { return inner().wheel_enabled(); }
    bool skip_mode() override { return inner().skip_mode(); }
    std::string_view top_process_name() override { return inner().top_process_name(); }
    input_services::client_point_t cursor_client_position() override { return inner().cursor_client_position(); }
    void SetCursorKind(int kind) override { cursor::SetCursorKind(kind); }
    input_services::shell_i* inner_;

private:
    input_services::shell_i& inner() {
        if (inner_) return *inner_;
        // The program's own answers when nothing was registered before.
        static window_input_shell window;
        return window;
    }
};

}  // namespace

engine_cursor_link::engine_cursor_link() {
    // Starts with no inner shell because set_shell returns the earlier one only on registering the
    // new one. Until it is stored, inner() answers from the program's own window.
    auto* f = new cursor_forwarder(nullptr);
    f->inner_ = input_services::set_shell(f);
    forwarder_ = f;
}

engine_cursor_link::~engine_cursor_link() {
    auto* f = static_cast<cursor_forwarder*>(forwarder_);
    // The earlier shell goes back before the forwarder is deleted, so the services do not keep a
    // dangling pointer. Links have to end in reverse order, or a shell set later would be
    // replaced.
    input_services::set_shell(f->inner_);
    delete f;
}

// Null tells the caller there is nothing to draw, either because no cell has been copied yet or
// because the device shows the cursor. The texture stays owned here.
D3DTexture* SoftwareCursor() { return g_software && !IsHardwareCursor() ? g_software : nullptr; }

POINT SoftwareCursorHotSpot() {
    const CursorRecord* r = CurrentCursorRecord();
    if (!r) return POINT{0, 0};
    // Uses the applied kind, not the pending one, so the hot spot matches the picture now in the
    // texture.
    const int32_t k = column(g_state.applied_kind);
    return POINT{r->hot_spot[k].x, r->hot_spot[k].y};
}

}  // namespace dunvel::cursor
