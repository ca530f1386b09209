// Menus and dialogs while a display exists: SDL has no native menus or
// dialogs, so a pop-up menu (and the menu bar opened by Alt) and a dialog's
// controls are drawn by Dear ImGui in a small borderless window of their
// own, with its own OpenGL context, which runs its own loop until an item is
// chosen, the dialog ends, or the window is closed (Escape; for menus also a
// click outside or the window losing focus). A modeless dialog made over a
// game window gets such a window too, kept while the dialog shows; it has no
// loop of its own: the message pump draws it between the game's frames.
#include "platform/win32/win32_menu.h"
#include "platform/win32/menu_walk.h"
#include "platform/win32/win32_dialog.h"
#include "platform/commctrl.h"
#include "platform/win32/win32_dialog_driver.h"
#include "platform/win32/win32_text.h"

#include "platform/gdi/gdi_colour.h"
#include "platform/win32/win32_display.h"
#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdiplus.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/window_internal.h"
#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/testing.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A face with Japanese glyphs for the menu texts, or empty.
std::string menu_font_file() {
    std::string file;
    if (!FcInit()) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    if (!pattern) return file;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// "&File\tAlt+F4" as ImGui shows it: the label without its '&' marks, and the
// shortcut text after the tab.
void split_label(const std::string& text, std::string& label, std::string& shortcut) {
    label.clear();
    shortcut.clear();
    const size_t tab = text.find('\t');
    const std::string head = text.substr(0, tab);
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '&' && i + 1 < head.size() && head[i + 1] != '&') continue;
        label += head[i];
    }
    if (tab != std::string::npos) shortcut = text.substr(tab + 1);
}

}  // namespace

namespace platform {

namespace {

// The view's ImGui settings: nothing saved to a file, and the texts in a face
// with Japanese glyphs where one is installed (ImGui's own face has none).
void set_up_view(ImGuiIO& io) {
    io.IniFilename = nullptr;
    if (const std::string file = menu_font_file(); !file.empty())
        io.Fonts->AddFontFromFileTTF(file.c_str(), 16.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
}

// One frame of the view into the framebuffer bound now, over the whole
// display size: `frame` draws the widgets and answers whether the view
// stays, which is returned. The backends' own frame starts come first.
// A view that is not `whole` places windows of its own (a menu's columns).
template <class Frame> bool render_view_frame(ImGuiIO& io, Frame&& frame, bool whole = true) {
    ImGui::NewFrame();
    bool open = true;
    if (whole) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("view", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        open = frame();
        ImGui::End();
    } else {
        open = frame();
    }
    ImGui::Render();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return open;
}

// The keys a menu walks by, as virtual keys; 0 for others.
UINT menu_key_of(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: break;
    }
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    return 0;
}

// Whether the window system shows its windows to a person: SDL's dummy and
// offscreen drivers draw where nobody looks, and a question asked there
// could never be answered.
bool video_seen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// A small borderless window of its own with an OpenGL context and Dear ImGui,
// running `frame` (which draws one frame's widgets and answers whether the
// window stays) until it answers false or the window closes (Escape, a click
// outside, focus lost, the application's own close). False when no window
// could be made. A dialog may come before the program's first window, so the
// window system's video is started here when nothing has started it yet.
// A menu reads the keys itself (`keys` gets each key pressed, as a virtual
// key); other windows close on Escape, once no drop-down list is open. Once the program is asked to end
// (end_modal_loops) the window closes, or none is opened; that counts as
// shown and closed.
// Why the last window could not be made.
std::string& window_failure() {
    static std::string why;
    return why;
}

template <class Frame>
bool run_imgui_window(int x, int y, int width, int height, bool popup, Frame&& frame,
                      const std::function<void(UINT)>& keys = nullptr) {
    window_failure().clear();
    if (headless_windows()) {
        window_failure() = "no display (headless)";
        return false;
    }
    if (!windowing::sdl_video() || !video_seen()) {
        const char* driver = windowing::sdl_video() ? SDL_GetCurrentVideoDriver() : nullptr;
        if (const std::string display = windowing::display_failure(); !display.empty())
            window_failure() = display;
        else
            window_failure() = driver ? std::string("the video driver \"") + driver + "\" shows nobody a window"
                                      : std::string("the window system cannot be reached: ") + SDL_GetError();
        return false;
    }
    if (modal_loops_ended()) return true;
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
    const Uint32 kind = popup ? SDL_WINDOW_POPUP_MENU : SDL_WINDOW_UTILITY;
    SDL_Window* window = SDL_CreateWindow("", x, y, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                              SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_INPUT_FOCUS | kind);
    if (!window) {
        window_failure() = std::string("no window could be made: ") + SDL_GetError();
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        window_failure() = std::string("no OpenGL context could be made for its window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        if (previous_window) SDL_GL_MakeCurrent(previous_window, previous_context);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_RaiseWindow(window);

    IMGUI_CHECKVERSION();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    set_up_view(io);
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330");

    bool open = true, focused_once = false;
    const Uint32 id = SDL_GetWindowID(window);
    while (open && !modal_loops_ended()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED && e.window.windowID != id)
                windowing::post_repaint(e.window.windowID);
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
                windowing::deliver_modal_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
            if (e.type == SDL_QUIT) {
                // The application's own close: the window closes and the event stays for it.
                SDL_PushEvent(&e);
                open = false;
                break;
            }
            if (e.type == SDL_KEYDOWN && keys) {
                if (const UINT vk = menu_key_of(e.key.keysym.sym)) keys(vk);
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
                // Escape closes an open drop-down list first, as every
                // list does; only with none open does it close the window.
                if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::ClosePopupToLevel(0, true);
                else open = false;
            }
            if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused_once = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && focused_once && popup) open = false;
            }
            if (popup && e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID != id) open = false;
        }
        if (!open) break;
        // What a closed box uncovered is drawn again by its owner (the game
        // draws its frame), in the owner's own context; then this window's
        // context is made current again.
        windowing::dispatch_repaints();
        if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        open = render_view_frame(io, frame, !keys);
        SDL_GL_SwapWindow(window);
        SDL_Delay(10);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(gui);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    if (previous_window) SDL_GL_MakeCurrent(previous_window, previous_context);
    return true;
}

// UTF-8 (as ImGui edits it) to code page 932.
std::string utf8_to_cp932(const std::string& text) {
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (wide <= 0) return std::string();
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), wide);
    const int narrow = WideCharToMultiByte(932, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return std::string();
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(932, 0, w.c_str(), -1, out.data(), narrow, nullptr, nullptr);
    out.resize(static_cast<size_t>(narrow - 1));
    return out;
}

}  // namespace

UINT RunMenuWindow(HMENU menu, int x, int y, bool) {
    if (!menu) return 0;
    menu_walk walk(menu);
    if (walk.done()) return 0;
    int shown_width = 1, shown_height = 1;
    run_imgui_window(
        x, y, shown_width, shown_height, true,
        [&] {
            // Each column is a window of its own, beside the row that opened
            // it; the SDL window grows and shrinks to hold them all.
            const ImGuiStyle& style = ImGui::GetStyle();
            const float row_height = ImGui::GetTextLineHeight() + 2 * style.FramePadding.y;
            const float separator_height = style.ItemSpacing.y + 1;
            float left = 0, top = 0, right = 1, bottom = 1;
            const std::vector<menu_walk::column> columns = walk.columns();
            std::vector<float> row_tops;
            for (size_t c = 0; c < columns.size() && !walk.done(); ++c) {
                const menu_walk::column& column = columns[c];
                const int count = GetMenuItemCount(column.menu);
                // The width of the longest label and shortcut.
                float label_width = 0, shortcut_width = 0;
                std::vector<std::pair<std::string, std::string>> texts(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) {
                    char raw[512] = {};
                    GetMenuStringA(column.menu, static_cast<UINT>(i), raw, sizeof raw, MF_BYPOSITION);
                    split_label(platform::gdi::cp932_to_utf8(raw), texts[i].first, texts[i].second);
                    if (GetSubMenu(column.menu, i)) texts[i].second = ">";
                    label_width = std::max(label_width, ImGui::CalcTextSize(texts[i].first.c_str()).x);
                    shortcut_width = std::max(shortcut_width, ImGui::CalcTextSize(texts[i].second.c_str()).x);
                }
                const float check_width = ImGui::GetTextLineHeight();
                const float width = check_width + label_width + (shortcut_width > 0 ? 24 + shortcut_width : 0) +
                                    2 * style.WindowPadding.x + 2 * style.FramePadding.x;
                if (c > 0 && column.opener >= 0 && static_cast<size_t>(column.opener) < row_tops.size())
                    top += row_tops[static_cast<size_t>(column.opener)];
                row_tops.assign(static_cast<size_t>(count), 0.0f);
                float height = style.WindowPadding.y;
                for (int i = 0; i < count; ++i) {
                    row_tops[static_cast<size_t>(i)] = height - style.WindowPadding.y;
                    height += (GetMenuState(column.menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
                                  ? separator_height
                                  : row_height;
                }
                height += style.WindowPadding.y;
                ImGui::SetNextWindowPos(ImVec2(left, top));
                ImGui::SetNextWindowSize(ImVec2(width, height));
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
                ImGui::Begin(("menu" + std::to_string(c)).c_str(), nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing);
                for (int i = 0; i < count && !walk.done(); ++i) {
                    const UINT state = GetMenuState(column.menu, static_cast<UINT>(i), MF_BYPOSITION);
                    if (state & MF_SEPARATOR) {
                        ImGui::Dummy(ImVec2(1, style.ItemSpacing.y / 2));
                        ImGui::Separator();
                        ImGui::Dummy(ImVec2(1, separator_height - style.ItemSpacing.y / 2 - 1));
                        continue;
                    }
                    const bool enabled = !(state & (MF_GRAYED | MF_DISABLED));
                    if (!enabled) ImGui::BeginDisabled();
                    const std::string tag = "##" + std::to_string(c) + "_" + std::to_string(i);
                    const ImVec2 at = ImGui::GetCursorPos();
                    if (ImGui::Selectable(tag.c_str(), column.row == i, 0, ImVec2(width - 2 * style.WindowPadding.x, row_height)))
                        walk.click(c, i);
                    else if (ImGui::IsItemHovered() && (ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0))
                        walk.hover(c, i);
                    if (state & MF_CHECKED) {
                        const ImVec2 corner = ImGui::GetItemRectMin();
                        ImGui::GetWindowDrawList()->AddCircleFilled(
                            ImVec2(corner.x + check_width / 2, corner.y + row_height / 2), check_width / 5,
                            ImGui::GetColorU32(ImGuiCol_Text));
                    }
                    const float text_top = at.y + style.FramePadding.y;
                    ImGui::SetCursorPos(ImVec2(at.x + check_width, text_top));
                    ImGui::TextUnformatted(texts[i].first.c_str());
                    if (!texts[i].second.empty()) {
                        ImGui::SetCursorPos(ImVec2(width - style.WindowPadding.x - style.FramePadding.x -
                                                       ImGui::CalcTextSize(texts[i].second.c_str()).x,
                                                   text_top));
                        ImGui::TextUnformatted(texts[i].second.c_str());
                    }
                    ImGui::SetCursorPos(ImVec2(at.x, at.y + row_height));
                    if (!enabled) ImGui::EndDisabled();
                }
                ImGui::End();
                ImGui::PopStyleVar();
                right = std::max(right, left + width);
                bottom = std::max(bottom, top + height);
                left += width;
            }
            const int w = static_cast<int>(right + 0.5f), h = static_cast<int>(bottom + 0.5f);
            if ((w != shown_width || h != shown_height) && SDL_GL_GetCurrentWindow()) {
                SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), w, h);
                shown_width = w;
                shown_height = h;
            }
            return !walk.done();
        },
        [&](UINT vk) { walk.key(vk); });
    return walk.chosen();
}

namespace {

// The pixel rectangle of a window inside the dialog's client area.
RECT rect_in(HWND dialog, HWND window) {
    RECT d{}, r{};
    (void)GetWindowRect(dialog, &d);
    (void)GetWindowRect(window, &r);
    return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
}

// What a dialog's view keeps between frames: the texts being typed, and the
// textures of the owner-drawn pictures of the frame last drawn, which live
// until that frame has been rendered.
struct dialog_view_state {
    std::vector<std::string> edits;
    std::vector<GLuint> pictures;

    void release_pictures() {
        if (!pictures.empty()) glDeleteTextures(static_cast<GLsizei>(pictures.size()), pictures.data());
        pictures.clear();
    }
};

// An owner-drawn picture: its dialog draws it (WM_DRAWITEM) on a surface of
// the control's size, shown as an image. Without a surface (nothing to draw
// with) the place stays empty.
void draw_owner_picture(HWND d, int id, HWND control, int width, int height, dialog_view_state& view) {
    const ImVec2 size(static_cast<float>(width), static_cast<float>(height));
    if (!control || width <= 0 || height <= 0) {
        ImGui::Dummy(size);
        return;
    }
    Gdiplus::Bitmap surface(width, height, Gdiplus::PixelFormat16bppRGB565);
    if (surface.GetLastStatus() != Gdiplus::Ok) {
        ImGui::Dummy(size);
        return;
    }
    HDC dc = GetDC(control);
    gdi::bind_surface(dc, &surface);
    DRAWITEMSTRUCT item{};
    item.CtlType = 3;  // a static control
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = 1;  // the whole picture
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, width, height};
    (void)SendMessageA(d, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
    gdi::bind_surface(dc, nullptr);
    (void)ReleaseDC(control, dc);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    for (int y = 0; y < height; ++y) {
        const uint16_t* row = surface.row(y);
        for (int x = 0; x < width; ++x) {
            const uint16_t p = row[x];
            uint8_t* out = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u;
            out[0] = static_cast<uint8_t>(((p >> 11) & 0x1F) * 255 / 31);
            out[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) * 255 / 63);
            out[2] = static_cast<uint8_t>((p & 0x1F) * 255 / 31);
            out[3] = 255;
        }
    }
    GLint bound = 0, row_length = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    view.pictures.push_back(texture);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), size);
}

// A list view: its columns' headers over its rows, scrolled when they do
// not fit. A column's width is kept; one of width 0 stays hidden.
void draw_list_view(HWND control, const std::string& tag, ImVec2 size) {
    const list_view_state list = dialog_list_view(control);
    int shown = 0;
    for (const list_view_state::column& c : list.columns) shown += c.width > 0;
    if (shown == 0 || shown > 64) {
        ImGui::Dummy(size);
        return;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX |
                                  ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg;
    if (!ImGui::BeginTable(tag.c_str(), shown, flags, size)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const list_view_state::column& c : list.columns)
        if (c.width > 0)
            ImGui::TableSetupColumn(gdi::cp932_to_utf8(c.text.c_str()).c_str(), ImGuiTableColumnFlags_WidthFixed,
                                    static_cast<float>(c.width));
    ImGui::TableHeadersRow();
    for (const std::vector<std::string>& row : list.rows) {
        ImGui::TableNextRow();
        int at = 0;
        for (size_t k = 0; k < list.columns.size(); ++k) {
            if (list.columns[k].width <= 0) continue;
            ImGui::TableSetColumnIndex(at++);
            if (k < row.size()) ImGui::TextUnformatted(gdi::cp932_to_utf8(row[k].c_str()).c_str());
        }
    }
    ImGui::EndTable();
}

// The one-line read-only fields and the labels of the frame last drawn, for
// the tests (see platform/testing.h).
std::vector<testing::drawn_field>& drawn_fields() {
    static std::vector<testing::drawn_field> fields;
    return fields;
}

// What a one-line read-only field shows of `text` in `room` pixels: the
// whole text when it fits, else its longest head that fits followed by
// "...", so that the field never ends in half a word cut by its frame.
std::string fitted_field_text(const std::string& text, float room) {
    if (ImGui::CalcTextSize(text.c_str()).x <= room) return text;
    const std::string dots = "...";
    size_t end = text.size();
    while (end > 0) {
        // Back to the start of the UTF-8 character before `end`.
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        const std::string head = text.substr(0, end) + dots;
        if (ImGui::CalcTextSize(head.c_str()).x <= room) return head;
    }
    return dots;
}

// One frame of a dialog's controls and those of the pages made over it. The
// pointer over a control reaches the control model, whose help balloons
// show as tooltips.
// An edit control: its text (a read-only one in its dialog's colours, a
// one-line one too narrow for its text ending in "..."), what the player types
// into it, and the focus it takes and gives back.
void draw_edit_control(HWND d, HWND control, const dialog_item_template& item, const std::string& text,
                       const std::string& tag, ImVec2 size, std::string& shown_text) {
    const float w = size.x, h = size.y;
    const bool multi_line = item.cy > 20;
    // A one-line read-only field too narrow for its text (a long
    // system name) ends it with "..." and shows it whole on hover.
    const bool fitted = (item.style & 0x0800) && !multi_line;
    const float room = w - 2.0f * ImGui::GetStyle().FramePadding.x;
    const std::string field_text = fitted ? fitted_field_text(text, room) : text;
    if (fitted)
        drawn_fields().push_back({item.id, text, field_text,
                                  ImGui::CalcTextSize(field_text.c_str()).x <= room});
    // Room for a long read-only text (a log) as well as for typing.
    std::vector<char> buffer(std::max<size_t>(4096, field_text.size() + 1), '\0');
    std::copy(field_text.begin(), field_text.end(), buffer.begin());
    ImGui::SetNextItemWidth(w);
    ImGuiInputTextFlags flags = (item.style & 0x0800) ? ImGuiInputTextFlags_ReadOnly : 0;
    if (item.style & 0x0020) flags |= ImGuiInputTextFlags_Password;
    // A read-only edit takes the colours its dialog answers for it.
    int colours_pushed = 0;
    if ((item.style & 0x0800) && control) {
        HDC dc = GetDC(control);
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
        COLORREF back = 0;
        if (brush_colour(brush, &back)) {
            const auto rgb = [](COLORREF c) {
                return ImVec4((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f);
            };
            ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(back));
            ImGui::PushStyleColor(ImGuiCol_Text, rgb(colours_of(dc).text));
            colours_pushed = 2;
        }
        (void)ReleaseDC(control, dc);
    }
    const bool typed = multi_line
                           ? ImGui::InputTextMultiline(tag.c_str(), buffer.data(), buffer.size(), ImVec2(w, h), flags)
                           : ImGui::InputText(tag.c_str(), buffer.data(), buffer.size(), flags);
    const bool activated = ImGui::IsItemActivated(), deactivated = ImGui::IsItemDeactivated();
    if (colours_pushed) ImGui::PopStyleColor(colours_pushed);
    if (field_text != text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
    if (typed && !(item.style & 0x0800)) {
        shown_text = buffer.data();
        dialog_type(d, item.id, utf8_to_cp932(shown_text));
    }
    // Clicking into an edit gives it the focus; leaving it takes
    // the focus away, which the dialog hears as EN_KILLFOCUS.
    if (activated && control) (void)SetFocus(control);
    if (deactivated && control && GetFocus() == control) (void)SetFocus(nullptr);
}

void draw_dialog_controls(HWND dialog, dialog_view_state& view) {
    drawn_fields().clear();
    std::vector<std::string>& edits = view.edits;
    std::vector<HWND> shown{dialog};
    for (HWND d : dialog_windows())
        if (d != dialog && IsWindowVisible(d) && (GetParent(d) == dialog || GetParent(GetParent(d)) == dialog))
            shown.push_back(d);
    size_t edit_index = 0;
    bool hovered_any = false;
    POINT pointer{};
    for (HWND d : shown) {
        const dialog_template tmpl = dialog_template_of(d);
        for (size_t i = 0; i < tmpl.items.size(); ++i) {
            const dialog_item_template& item = tmpl.items[i];
            HWND control = item.id == -1 ? nullptr : GetDlgItem(d, item.id);
            if (control && !IsWindowVisible(control)) continue;
            RECT r{};
            if (control) {
                r = rect_in(dialog, control);
            } else {
                RECT page = d == dialog ? RECT{0, 0, 0, 0} : rect_in(dialog, d);
                r = RECT{page.left + item.x * kDialogUnitPixels, page.top + item.y * kDialogUnitPixels,
                         page.left + (item.x + item.cx) * kDialogUnitPixels, page.top + (item.y + item.cy) * kDialogUnitPixels};
            }
            const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
            ImGui::SetCursorPos(ImVec2(static_cast<float>(r.left), static_cast<float>(r.top)));
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const std::string tag = "##" + std::to_string(reinterpret_cast<uintptr_t>(d)) + "_" + std::to_string(i);
            char raw[4096] = {};
            if (control) GetWindowTextA(control, raw, sizeof raw);
            else std::snprintf(raw, sizeof raw, "%s", item.text.c_str());
            const std::string text = gdi::cp932_to_utf8(raw);
            const std::string label = label_without_mnemonic(text);
            const bool disabled = control && !IsWindowEnabled(control);
            if (disabled) ImGui::BeginDisabled();
            const std::string& kind = item.klass;
            if (kind == "edit") {
                if (edits.size() <= edit_index) edits.resize(edit_index + 1);
                draw_edit_control(d, control, item, text, tag, ImVec2(w, h), edits[edit_index++]);
            } else if (kind == "button") {
                drawn_fields().push_back({item.id, text, "", true, true, r.left, r.top, r.right, r.bottom});
                if (ImGui::Button((label + tag).c_str(), ImVec2(w, h))) dialog_click(d, item.id);
            } else if (kind == "check") {
                bool on = IsDlgButtonChecked(d, item.id) == BST_CHECKED;
                // A check box's label is drawn on one line after its box: one
                // wider than the control runs out of the page.
                if (!label.empty()) {
                    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
                    drawn_fields().push_back({item.id, text, label, box + ImGui::CalcTextSize(label.c_str()).x <= w});
                }
                drawn_fields().push_back({item.id, text, "", true, true, r.left, r.top, r.right, r.bottom});
                if (ImGui::Checkbox((label + tag).c_str(), &on)) dialog_click(d, item.id);
            } else if (kind == "combo" || kind == "tab") {
                const std::vector<std::string> items = dialog_control_items(control);
                const int selected = dialog_control_selection(control);
                if (kind == "tab") {
                    if (ImGui::BeginTabBar(tag.c_str())) {
                        for (size_t k = 0; k < items.size(); ++k) {
                            const ImGuiTabItemFlags f = static_cast<int>(k) == selected ? ImGuiTabItemFlags_SetSelected : 0;
                            if (ImGui::BeginTabItem((label_without_mnemonic(gdi::cp932_to_utf8(items[k].c_str())) + tag + "_" + std::to_string(k)).c_str(),
                                                    nullptr, f))
                                ImGui::EndTabItem();
                            if (ImGui::IsItemClicked() && static_cast<int>(k) != selected)
                                dialog_choose(d, item.id, static_cast<int>(k));
                        }
                        ImGui::EndTabBar();
                    }
                } else {
                    ImGui::SetNextItemWidth(w);
                    const std::string preview =
                        selected >= 0 && selected < static_cast<int>(items.size()) ? gdi::cp932_to_utf8(items[selected].c_str()) : "";
                    if (ImGui::BeginCombo(tag.c_str(), preview.c_str())) {
                        for (size_t k = 0; k < items.size(); ++k)
                            if (ImGui::Selectable((gdi::cp932_to_utf8(items[k].c_str()) + tag + "_" + std::to_string(k)).c_str(),
                                                  static_cast<int>(k) == selected))
                                dialog_choose(d, item.id, static_cast<int>(k));
                        ImGui::EndCombo();
                    }
                }
            } else if (kind == "trackbar") {
                slider_state s = dialog_slider(control);
                int position = s.position;
                ImGui::SetNextItemWidth(w);
                // Held: the thumb tracks; let go: its final position.
                if (ImGui::SliderInt(tag.c_str(), &position, s.low, s.high)) dialog_track(d, item.id, position);
                if (ImGui::IsItemDeactivated()) dialog_slide(d, item.id, position);
            } else if (kind == "progress") {
                const slider_state s = dialog_slider(control);
                const float span = static_cast<float>(std::max(1, s.high - s.low));
                ImGui::ProgressBar(static_cast<float>(s.position - s.low) / span, ImVec2(w, 0.0f), "");
            } else if (kind == "static" || kind == "group") {
                // A label is drawn whole: one wider than its control runs
                // into the control beside it.
                if (!label.empty()) {
                    const ImVec2 ink = ImGui::CalcTextSize(label.c_str());
                    drawn_fields().push_back({item.id, text, label, ink.x <= w, false, r.left, r.top,
                                              r.left + static_cast<int>(std::ceil(ink.x)),
                                              r.top + static_cast<int>(std::ceil(ink.y))});
                }
                ImGui::TextUnformatted(label.c_str());
            } else if (kind == "frame") {
                draw_owner_picture(d, item.id, control, r.right - r.left, r.bottom - r.top, view);
            } else if (kind == "listview") {
                draw_list_view(control, tag, ImVec2(w, h));
            } else if (kind == "AtlAxWin140") {
                // A hosted browser shows its text, wrapped to the control
                // and scrolled inside it when longer.
                if (ImGui::BeginChild(tag.c_str(), ImVec2(w, h), true)) ImGui::TextWrapped("%s", text.c_str());
                ImGui::EndChild();
            }
            if (disabled) ImGui::EndDisabled();
            if (control && kind != "group" && !hovered_any &&
                ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                // Where the pointer really is, on the screen of the control
                // model: a tab bar's item stands for the whole tab control,
                // whose middle lies on the page's controls, not on the tab.
                RECT screen{};
                (void)GetWindowRect(control, &screen);
                const ImVec2 mouse = ImGui::GetMousePos();
                pointer = POINT{screen.left + static_cast<LONG>(std::lround(mouse.x - origin.x)),
                                screen.top + static_cast<LONG>(std::lround(mouse.y - origin.y))};
                hovered_any = true;
            }
        }
    }
    if (!hovered_any) {
        RECT screen{};
        (void)GetWindowRect(dialog, &screen);
        pointer = POINT{screen.left - 1000, screen.top - 1000};
    }
    dialog_pointer_moved(pointer);
    // A help text shows only while the pointer is over a control, next to
    // the pointer, never left over the controls after it moved away.
    if (hovered_any)
        for (const std::string& tip : shown_tooltips()) ImGui::SetTooltip("%s", gdi::cp932_to_utf8(tip.c_str()).c_str());
}

// One frame of a dialog's view: the messages waiting for its windows are
// handled first, so that the controls show their state of now. The pictures
// of the frame before have been rendered by now.
void draw_dialog_frame(HWND dialog, dialog_view_state& view) {
    dialog_pump();
    view.release_pictures();
    draw_dialog_controls(dialog, view);
}

}  // namespace

std::string dialog_window_failure() { return window_failure(); }

bool RunDialogWindow(HWND dialog, const dialog_template& tmpl, const std::function<bool()>& ended) {
    dialog_view_state view;
    (void)tmpl;
    RECT at{};
    (void)GetWindowRect(dialog, &at);
    const bool shown = run_imgui_window(at.left, at.top, std::max<int>(1, at.right - at.left),
                                        std::max<int>(1, at.bottom - at.top), false, [&] {
        draw_dialog_frame(dialog, view);
        return !ended();
    });
    // The last frame's pictures went with the window's own context.
    return shown;
}

namespace {

// A modeless dialog's window: its own SDL window, OpenGL context and ImGui
// context, drawn from the message pump.
struct modeless_view {
    HWND dialog = nullptr;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* gui = nullptr;
    Uint32 id = 0;
    bool page = false;
    RECT placed{};
    dialog_view_state view;
};

std::vector<std::unique_ptr<modeless_view>>& modeless_views() {
    static std::vector<std::unique_ptr<modeless_view>> views;
    return views;
}

// The screen rectangle a modeless dialog's window takes: a page covers its
// place over its parent; a tool window's own position counts on the screen.
RECT modeless_place(HWND dialog, const dialog_template& tmpl) {
    RECT r{};
    (void)GetWindowRect(dialog, &r);
    if (!(tmpl.style & WS_CHILD)) {
        POINT origin{0, 0};
        if (HWND parent = GetParent(dialog); parent && ClientToScreen(parent, &origin))
            r = RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }
    return r;
}

std::unique_ptr<modeless_view> make_modeless_view(HWND dialog, SDL_Window* game) {
    const dialog_template tmpl = dialog_template_of(dialog);
    const RECT r = modeless_place(dialog, tmpl);
    const int width = std::max(1, static_cast<int>(r.right - r.left)), height = std::max(1, static_cast<int>(r.bottom - r.top));
    const bool page = (tmpl.style & WS_CHILD) != 0;
    char caption[256] = {};
    (void)GetWindowTextA(dialog, caption, sizeof caption);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;
    if (page) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* window = SDL_CreateWindow(gdi::cp932_to_utf8(caption).c_str(), static_cast<int>(r.left),
                                          static_cast<int>(r.top), width, height, flags);
    if (!window) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        return nullptr;
    }
    auto v = std::make_unique<modeless_view>();
    v->dialog = dialog;
    v->window = window;
    v->context = context;
    v->id = SDL_GetWindowID(window);
    v->page = page;
    v->placed = r;
    SDL_GL_MakeCurrent(window, context);
    ImGuiContext* previous_gui = ImGui::GetCurrentContext();
    v->gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(v->gui);
    set_up_view(ImGui::GetIO());
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui::SetCurrentContext(previous_gui);
    // A page takes the keyboard in its game window's place; a tool window
    // leaves the activation with the game.
    if (page) SDL_RaiseWindow(window);
    else if (game) SDL_RaiseWindow(game);
    return v;
}

void drop_modeless_view(modeless_view& v) {
    SDL_GL_MakeCurrent(v.window, v.context);
    ImGuiContext* previous_gui = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(v.gui);
    v.view.release_pictures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(v.gui);
    ImGui::SetCurrentContext(previous_gui == v.gui ? nullptr : previous_gui);
    SDL_GL_DeleteContext(v.context);
    SDL_DestroyWindow(v.window);
}

// The window an event is for (0: none of one).
Uint32 event_window(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
    }
}

}  // namespace

bool dialog_view_event(const SDL_Event& e, HWND* keys_to) {
    const Uint32 id = event_window(e);
    if (id == 0) return false;
    for (const std::unique_ptr<modeless_view>& v : modeless_views()) {
        if (v->id != id) continue;
        ImGuiContext* previous_gui = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(v->gui);
        ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui::SetCurrentContext(previous_gui);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)
            (void)PostMessageA(v->dialog, WM_CLOSE, 0, 0);
        if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && v->page && keys_to) {
            HWND top = v->dialog;
            while ((GetWindowLongPtrA(top, GWL_STYLE) & WS_CHILD) && GetParent(top)) top = GetParent(top);
            if (top != v->dialog) {
                *keys_to = top;
                return false;
            }
        }
        return true;
    }
    return false;
}

void draw_modeless_dialogs() {
    static bool drawing = false;
    static Uint32 last = 0;
    if (drawing || headless_windows() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    std::vector<std::unique_ptr<modeless_view>>& views = modeless_views();
    const std::vector<HWND> wanted = modeless_dialog_windows();
    if (views.empty() && wanted.empty()) return;
    const Uint32 now = SDL_GetTicks();
    if (now - last < 16) return;
    last = now;
    drawing = true;
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
    ImGuiContext* previous_gui = ImGui::GetCurrentContext();
    for (auto it = views.begin(); it != views.end();) {
        if (std::find(wanted.begin(), wanted.end(), (*it)->dialog) == wanted.end()) {
            drop_modeless_view(**it);
            it = views.erase(it);
        } else {
            ++it;
        }
    }
    for (HWND d : wanted) {
        const bool known = std::any_of(views.begin(), views.end(), [d](const auto& v) { return v->dialog == d; });
        if (!known)
            if (std::unique_ptr<modeless_view> v = make_modeless_view(d, previous_window)) views.push_back(std::move(v));
    }
    // A dialog may end while its controls are drawn: the views of the
    // dialogs still there are drawn, the others dropped next time.
    for (const std::unique_ptr<modeless_view>& v : views) {
        if (!IsWindow(v->dialog)) continue;
        const RECT r = modeless_place(v->dialog, dialog_template_of(v->dialog));
        if (r.left != v->placed.left || r.top != v->placed.top || r.right != v->placed.right || r.bottom != v->placed.bottom) {
            SDL_SetWindowPosition(v->window, static_cast<int>(r.left), static_cast<int>(r.top));
            SDL_SetWindowSize(v->window, std::max(1, static_cast<int>(r.right - r.left)),
                              std::max(1, static_cast<int>(r.bottom - r.top)));
            v->placed = r;
        }
        SDL_GL_MakeCurrent(v->window, v->context);
        ImGui::SetCurrentContext(v->gui);
        ImGuiIO& io = ImGui::GetIO();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        v->view.release_pictures();
        (void)render_view_frame(io, [&] {
            draw_dialog_controls(v->dialog, v->view);
            return true;
        });
        SDL_GL_SwapWindow(v->window);
    }
    ImGui::SetCurrentContext(previous_gui);
    if (previous_window) SDL_GL_MakeCurrent(previous_window, previous_context);
    drawing = false;
}

}  // namespace platform

namespace platform::testing {

std::vector<drawn_field> take_drawn_fields() {
    std::vector<drawn_field> out;
    out.swap(drawn_fields());
    return out;
}

rgba_image render_dialog_window(HWND dialog) {
    rgba_image image;
    if (!dialog || !IsWindow(dialog)) return image;
    const dialog_template tmpl = dialog_template_of(dialog);
    const int width = tmpl.cx * kDialogUnitPixels, height = tmpl.cy * kDialogUnitPixels;
    if (width <= 0 || height <= 0) return image;
    const std::shared_ptr<d3d9::gl::gl_context> context = d3d9::gl::headless_context(nullptr);
    if (!context || !context->make_current()) return image;
    // Devices share the context: their waiting draws go out first, and the
    // bindings and pixel-store settings they rely on are put back after.
    context->flush();
    GLint draw_fbo = 0, read_fbo = 0, renderbuffer = 0, unpack_row = 0, unpack_align = 4, pack_align = 4;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_align);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_align);
    GLuint colour = 0, fbo = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        ImGuiContext* previous_gui = ImGui::GetCurrentContext();
        ImGuiContext* gui = ImGui::CreateContext();
        ImGui::SetCurrentContext(gui);
        ImGuiIO& io = ImGui::GetIO();
        set_up_view(io);
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        io.DeltaTime = 1.0f / 60.0f;
        if (ImGui_ImplOpenGL3_Init("#version 330")) {
            // A few frames: tab bars and windows settle their layout over the
            // first frames after they appear.
            dialog_view_state view;
            for (int i = 0; i < 3; ++i) {
                ImGui_ImplOpenGL3_NewFrame();
                render_view_frame(io, [&] {
                    draw_dialog_frame(dialog, view);
                    return true;
                });
            }
            view.release_pictures();
            std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
            // GL's rows run bottom-up.
            image.width = static_cast<unsigned>(width);
            image.height = static_cast<unsigned>(height);
            image.pixels.resize(rows.size());
            const size_t stride = static_cast<size_t>(width) * 4u;
            for (int y = 0; y < height; ++y)
                std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride,
                            image.pixels.data() + static_cast<size_t>(y) * stride);
            ImGui_ImplOpenGL3_Shutdown();
        }
        ImGui::DestroyContext(gui);
        ImGui::SetCurrentContext(previous_gui);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_align);
    glPixelStorei(GL_PACK_ALIGNMENT, pack_align);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    // The viewport and clear colour changed behind the record of the
    // context's state.
    context->bound_fbo = ~0u;
    context->fixed_valid = false;
    context->active_unit = -1;
    return image;
}

}  // namespace platform::testing
