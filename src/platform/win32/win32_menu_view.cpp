// The menus' window while a display exists: SDL has no native menus, so a
// pop-up menu (and the menu bar opened by Alt) is drawn by Dear ImGui in a
// small borderless window of its own, with its own OpenGL context, and runs
// its own loop until an item is chosen or the menu is closed (Escape, a
// click outside, the window losing focus).
#include "platform/win32/win32_menu.h"

#include "platform/gdi/gdi_face.h"
#include "platform/win32/win32_window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <string>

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

UINT RunMenuWindow(HMENU menu, int x, int y, bool bar) {
    if (!menu || headless_windows() || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
    SDL_Window* window =
        SDL_CreateWindow("menu", x, y, 360, bar ? 420 : 320,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                             SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_INPUT_FOCUS);
    if (!window) return 0;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        if (previous_window) SDL_GL_MakeCurrent(previous_window, previous_context);
        return 0;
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

    UINT chosen = 0;
    bool open = true, focused_once = false;
    const Uint32 id = SDL_GetWindowID(window);
    while (open && !chosen) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT) {
                // The application's own close: the menu closes and the event stays for it.
                SDL_PushEvent(&e);
                open = false;
                break;
            }
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) open = false;
            if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused_once = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && focused_once) open = false;
            }
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID != id) open = false;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("menu", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        draw_items(menu, chosen);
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
    return chosen;
}

}  // namespace platform
