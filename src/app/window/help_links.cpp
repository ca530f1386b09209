// The Help menu's web links: their menu texts and the pages they open.

#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "app/shell_state.h"
#include "app/net/web_sites.h"
#include "app/start/launcher_words.h"
#include "engine/path.h"
#include "engine/string.h"
#include "engine/system.h"

#include <cstdio>
#include <string>

namespace dunvel::main_window {
namespace {

struct link_t {
    UINT command;
    int page;  // the web page kind; 0: none
};

// The pages of the maker and of the shops that sell its games.
constexpr link_t kLinks[] = {
    {41021, 1}, {41022, 2}, {41023, 3}, {41025, 5}, {41037, 6}, {41038, 7}, {41039, 8}, {41040, 9},
    {41028, 0},  // the manual: a file, not a page
};

}  // namespace

const char* HelpLinkTarget(UINT command) {
    for (const link_t& link : kLinks)
        if (link.command == command) return web_sites::WebPage(link.page).c_str();
    return "";
}

void HelpLinkMenuText(HMENU menu) {
    if (!menu) return;
    RemoveMenu(menu, 41028, MF_BYCOMMAND);
    RemoveMenu(menu, 41037, MF_BYCOMMAND);
    const std::string company = launcher_words::WordSjis("{0}へ移動(&O)", {std::string(GetCompanyName())});
    ModifyMenuA(menu, 41021, MF_BYCOMMAND | MF_STRING, 41021, company.c_str());
    const std::string product = launcher_words::WordSjis("{0}のページへ移動(&P)", {std::string(GetProductName())});
    ModifyMenuA(menu, 41022, MF_BYCOMMAND | MF_STRING, 41022, product.c_str());
    RemoveMenu(menu, 41023, MF_BYCOMMAND);
}

bool HelpLinksMenu(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    const UINT id = LOWORD(wparam);
    const link_t* link = nullptr;
    for (const link_t& l : kLinks)
        if (l.command == id) link = &l;
    if (!link) return false;
    std::string target = web_sites::WebPage(link->page);
    if (id == 41028) target = MakePathA(3, "manual.pdf");
    bool open = !hooks().disguise_active();
    if (open && RunState().windowed == 0) open = AskLeaveFullScreen(window);
    if (open && !target.empty()) {
        ShellExecuteA(window, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (result) *result = 0;
    } else if (result) {
        *result = DefWindowProcA(window, message, wparam, lparam);
    }
    return true;
}

}  // namespace dunvel::main_window
