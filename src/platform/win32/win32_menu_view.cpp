// Menus and dialogs while a display exists: SDL has no native menus or
// dialogs, so a pop-up menu (and the menu bar opened by Alt) and a dialog's
// controls are drawn by Dear ImGui in a small borderless window of their
// own, with its own OpenGL context, which runs its own loop until an item is
// chosen, the dialog ends, or the window is closed (Escape; for menus also a
// click outside or the window losing focus).
#include "platform/win32/win32_menu.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_text.h"

#include "platform/gdi/gdi_face.h"
#include "platform/win32/win32_window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <functional>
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

// The items of `menu`; the chosen command goes to `chosen`.
void draw_items(HMENU menu, UINT& chosen) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            ImGui::Separator();
            continue;
        }
        char raw[512] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), raw, sizeof raw, MF_BYPOSITION);
        std::string label, shortcut;
        split_label(platform::gdi::cp932_to_utf8(raw), label, shortcut);
        label += "##" + std::to_string(i);
        const bool enabled = !(state & (MF_GRAYED | MF_DISABLED));
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (ImGui::BeginMenu(label.c_str(), enabled)) {
                draw_items(sub, chosen);
                ImGui::EndMenu();
            }
        } else if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                                   (state & MF_CHECKED) != 0, enabled)) {
            chosen = GetMenuItemID(menu, i);
        }
    }
}

}  // namespace

namespace platform {

namespace {

// A small borderless window of its own with an OpenGL context and Dear ImGui,
// running `frame` (which draws one frame's widgets and answers whether the
// window stays) until it answers false or the window closes (Escape, a click
// outside, focus lost, the application's own close). False when no window
// could be made.
template <class Frame> bool run_imgui_window(int x, int y, int width, int height, bool popup, Frame&& frame) {
    if (headless_windows() || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
    const Uint32 kind = popup ? SDL_WINDOW_POPUP_MENU : SDL_WINDOW_UTILITY;
    SDL_Window* window = SDL_CreateWindow("", x, y, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                              SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_INPUT_FOCUS | kind);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        if (previous_window) SDL_GL_MakeCurrent(previous_window, previous_context);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_RaiseWindow(window);

    IMGUI_CHECKVERSION();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (const std::string file = menu_font_file(); !file.empty())
        io.Fonts->AddFontFromFileTTF(file.c_str(), 16.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330");

    bool open = true, focused_once = false;
    const Uint32 id = SDL_GetWindowID(window);
    while (open) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT) {
                // The application's own close: the window closes and the event stays for it.
                SDL_PushEvent(&e);
                open = false;
                break;
            }
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) open = false;
            if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused_once = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && focused_once && popup) open = false;
            }
            if (popup && e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID != id) open = false;
        }
        if (!open) break;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("view", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        open = frame();
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
        glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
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

UINT RunMenuWindow(HMENU menu, int x, int y, bool bar) {
    if (!menu) return 0;
    UINT chosen = 0;
    run_imgui_window(x, y, 360, bar ? 420 : 320, true, [&] {
        draw_items(menu, chosen);
        return chosen == 0;
    });
    return chosen;
}

bool RunDialogWindow(HWND dialog, const dialog_template& tmpl, const std::function<bool()>& ended) {
    constexpr int u = kDialogUnitPixels;
    // The edit controls' texts as ImGui edits them (UTF-8), by item.
    std::vector<std::string> edits(tmpl.items.size());
    for (size_t i = 0; i < tmpl.items.size(); ++i) {
        if (tmpl.items[i].klass != "edit") continue;
        char text[4096] = {};
        GetDlgItemTextA(dialog, tmpl.items[i].id, text, sizeof text);
        edits[i] = gdi::cp932_to_utf8(text);
    }
    const bool shown = run_imgui_window(tmpl.x * u, tmpl.y * u, tmpl.cx * u, tmpl.cy * u, false, [&] {
        for (size_t i = 0; i < tmpl.items.size(); ++i) {
            const dialog_item_template& item = tmpl.items[i];
            ImGui::SetCursorPos(ImVec2(static_cast<float>(item.x * u), static_cast<float>(item.y * u)));
            const std::string label = gdi::cp932_to_utf8(item.text.c_str()) + "##" + std::to_string(i);
            if (item.klass == "edit") {
                char buffer[4096] = {};
                edits[i].copy(buffer, sizeof buffer - 1);
                ImGui::SetNextItemWidth(static_cast<float>(item.cx * u));
                if (ImGui::InputText(("##edit" + std::to_string(i)).c_str(), buffer, sizeof buffer)) {
                    edits[i] = buffer;
                    SetDlgItemTextA(dialog, item.id, utf8_to_cp932(edits[i]).c_str());
                }
            } else if (item.klass == "button") {
                if (ImGui::Button(label.c_str(), ImVec2(static_cast<float>(item.cx * u), static_cast<float>(item.cy * u))))
                    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(item.id), 0),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, item.id)));
            } else {
                ImGui::TextUnformatted(gdi::cp932_to_utf8(item.text.c_str()).c_str());
            }
        }
        return !ended();
    });
    return shown;
}

}  // namespace platform
