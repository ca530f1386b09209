// Every screen of the demo reads in one language: a play walks the floor
// with its HUD and battle log, the camp over the floor with its
// configuration and options, the camp visit's menus, its save menu and the
// saved message, its shop and its barn with its sheets, and the system menu
// with its quit question and the settings dialog its row opens, and reads
// every text the fonts draw on each (every control of the dialog). The
// demo speaks English: a screen with a Japanese text (kana, kanji or
// full-width forms) fails, with its texts listed, whether it mixes it with
// English (Latin letters in a text without Japanese) or is Japanese alone,
// as does a word of the launcher left in Japanese; so does an English text
// that spells a Japanese word in Latin letters where the game has an English
// one.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "app/config/config_dialog.h"
#include "app/net/upload_dialog.h"
#include "app/start/launcher_words.h"
#include "app/window/main_window.h"
#include "app/window/main_window_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/command_menu.h"
#include "camp/menus/config_menu.h"
#include "camp/menus/menu_widget.h"
#include "camp/menus/option_menu.h"
#include "camp/node.h"
#include "device/font.h"
#include "system/save_data.h"
#include "support/text_fit_recorder.h"
#include "ui/widget_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace screen_language_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;
using camp_menu_t = dunvel::camp::menu_node_t;

// The script of one drawn text: Japanese when any character is kana or a
// kanji, English when it has a Latin letter (full-width ones too: a pad's
// "Ａ" button) and no Japanese, neither for figures and marks.
enum class script_t { none, english, japanese };

script_t script_of(const std::string& cp932) {
    const int n = MultiByteToWideChar(932, 0, cp932.data(), int(cp932.size()), nullptr, 0);
    std::u16string wide(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(932, 0, cp932.data(), int(cp932.size()), reinterpret_cast<LPWSTR>(wide.data()), n);
    bool latin = false;
    for (const char16_t c : wide) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF66 && c <= 0xFF9F))
            return script_t::japanese;
        latin = latin || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xFF21 && c <= 0xFF3A) ||
                (c >= 0xFF41 && c <= 0xFF5A);
    }
    return latin ? script_t::english : script_t::none;
}

// Japanese words of the game spelt in Latin letters: an English screen says
// them in English.
constexpr const char* kRomanised[] = {"youkon", "youriki"};

bool romanised(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kRomanised), std::end(kRomanised),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

// The texts drawn while it lives, by script.
struct script_recorder {
    script_recorder() : previous(font_testing::SetDrawnTextObserver(&observe, this)) {}
    ~script_recorder() { font_testing::SetDrawnTextObserver(previous.first, previous.second); }
    script_recorder(const script_recorder&) = delete;
    script_recorder& operator=(const script_recorder&) = delete;

    static void observe(const DrawnTextInk& drawn, void* context) {
        auto& self = *static_cast<script_recorder*>(context);
        if (!drawn.has_ink || !text_fit_recorder_t::meets(drawn.ink, drawn.target)) return;
        const std::string text(drawn.begin, drawn.end);
        const script_t script = script_of(text);
        if (script != script_t::none) self.texts[script].insert(text_fit_recorder_t::utf8(drawn.begin, drawn.end));
        if (script == script_t::english && romanised(text)) self.romanised_texts.insert(text);
    }

    // The report of a screen with Japanese texts or Japanese words spelt in
    // Latin letters, else empty.
    [[nodiscard]] std::string mixed(const std::string& screen) const {
        std::string out;
        if (!romanised_texts.empty()) {
            out += screen + ":\n  romanised:";
            for (const std::string& t : romanised_texts) out += " \"" + t + "\"";
            out += "\n";
        }
        const auto english = texts.find(script_t::english), japanese = texts.find(script_t::japanese);
        if (japanese == texts.end()) return out;
        out += screen + ":\n  English:";
        if (english != texts.end())
            for (const std::string& t : english->second) out += " \"" + t + "\"";
        out += "\n  Japanese:";
        for (const std::string& t : japanese->second) out += " \"" + t + "\"";
        return out + "\n";
    }

    using text_fit_recorder_t = dunvel::testing_support::text_fit_recorder;
    std::map<script_t, std::set<std::string>> texts;
    std::set<std::string> romanised_texts;
    std::pair<DrawnTextObserver, void*> previous;
};

std::string g_mixed;
std::vector<std::string> g_screens;

// Reads the texts of `frames` frames as the screen `label`.
#define READ_SCREEN(d, label, frames)                                     \
    {                                                                     \
        script_recorder texts_;                                           \
        for (int f_ = 0; f_ < (frames); ++f_) co_await (d).frame();       \
        g_mixed += texts_.mixed(label);                                   \
        g_screens.push_back(label);                                       \
    }

camp_menu_t* front_camp_menu() {
    auto& stack = dunvel::camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp_menu_t*>(stack.back().lock().get());
}

void choose(camp_menu_t& menu, int64_t value) {
    dunvel::advance_info in;
    in.accept_input = 1;
    menu.decide(nullptr, any::CAny(value), in, false);
}

// The enabled commands of a camp menu, in their order.
std::vector<int64_t> enabled_commands(camp_menu_t& menu) {
    std::vector<int64_t> out;
    auto* widget = dynamic_cast<dunvel::camp::menu_widget_t*>(menu.widget.get());
    if (!widget) return out;
    widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (v.kind() == any::CAny::kInt64 && v.int64() > 0) out.push_back(v.int64());
        return true;
    });
    return out;
}

template <class Facility> bool visit_waits() {
    dunvel::camp::system_t* c = dunvel::camp::current_camp();
    return camp_waits() && c && dynamic_cast<Facility*>(c->facilitator_ref) != nullptr;
}

// Opens each of the front menu's commands but those that leave, reads its
// screen and closes it again with Escape.
#define READ_COMMANDS(d, label)                                                                          \
    {                                                                                                    \
        camp_menu_t* commands_ = front_camp_menu();                                                      \
        PLAY_ASSERT(commands_ != nullptr);                                                               \
        for (const int64_t command_ : enabled_commands(*commands_)) {                                    \
            if (std::find(std::begin(kLeaving), std::end(kLeaving), command_) != std::end(kLeaving))     \
                continue;                                                                                \
            choose(*commands_, command_);                                                                \
            co_await (d).frame();                                                                        \
            READ_SCREEN(d, std::string(label) + " " + std::to_string(command_), 20);                     \
            for (int e_ = 0; e_ < 4 && front_camp_menu() != commands_; ++e_) {                           \
                (d).tap(kEscape);                                                                        \
                for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                                    \
            }                                                                                            \
            PLAY_ASSERT(front_camp_menu() == commands_);                                                 \
        }                                                                                                \
    }

// Commands that end the visit, open a dialog of the system or leave the
// screen: not opened here.
constexpr int64_t kLeaving[] = {38, 39, 40, 41, 72, 80};

constexpr int kF6 = 0x3F;
// The system menu's settings and quit rows, and the save menu's empty slot
// the play saves in.
constexpr int kSettingsRow = 3, kQuitRow = 5;
constexpr int kSlot = 2;

// The screens the play reads, each by its name.
constexpr const char* kScreens[] = {"launcher", "floor", "system menu", "quit question", "settings dialog",
                                    "camp over the floor", "configuration",
                                    "options", "camp visit", "save menu", "saved message", "shop", "barn",
                                    "barn 52"};

std::string window_text(HWND window) {
    char text[4096] = {};
    (void)GetWindowTextA(window, text, int(sizeof text));
    return text;
}

// The Japanese texts (UTF-8, quoted) of the settings dialog: its caption,
// its tabs and button, and on each page every label, shown text and list
// item, the message font's name too: the page names the face the game
// draws with, not a Windows font's Japanese name.
std::string japanese_of_settings(HWND dialog) {
    std::vector<std::string> texts{window_text(dialog), window_text(GetDlgItem(dialog, IDOK))};
    const auto tabs = platform::dialog_control_items(GetDlgItem(dialog, dunvel::config::kTabControl));
    texts.insert(texts.end(), tabs.begin(), tabs.end());
    for (int tab = 0; tab < int(std::size(dunvel::config::ConfigPages())); ++tab) {
        EXPECT_TRUE(platform::dialog_choose(dialog, dunvel::config::kTabControl, tab)) << tab;
        HWND page = dunvel::config::CurrentConfigPage();
        EXPECT_NE(page, nullptr) << tab;
        for (const auto& item : platform::dialog_template_of(page).items) {
            if (item.id <= 0) {
                texts.push_back(item.text);
                continue;
            }
            HWND control = GetDlgItem(page, item.id);
            if (!control || !IsWindowVisible(control)) continue;
            texts.push_back(window_text(control));
            const auto rows = platform::dialog_control_items(control);
            texts.insert(texts.end(), rows.begin(), rows.end());
        }
    }
    std::string japanese;
    for (const std::string& text : texts)
        if (script_of(text) == script_t::japanese)
            japanese += " \"" + script_recorder::text_fit_recorder_t::utf8(text.data(), text.data() + text.size()) + "\"";
    return japanese;
}

play_t play_screens(driver_t& d) {
    // The launcher and the start-up's network question come before any
    // frame: their words as the program words them, the content read.
    {
        std::string japanese;
        for (const auto& word : dunvel::launcher_words::Words()) {
            const std::string text = dunvel::launcher_words::WordSjis(word.japanese);
            if (script_of(text) == script_t::japanese)
                japanese += " \"" + script_recorder::text_fit_recorder_t::utf8(text.data(), text.data() + text.size()) + "\"";
        }
        if (!japanese.empty()) g_mixed += "launcher:\n  Japanese:" + japanese + "\n";
        g_screens.push_back("launcher");
        // A posted screenshot's notice is captioned with the demo's word for
        // a notice, never with the launcher's news tab.
        EXPECT_EQ(dunvel::upload::UploadReport("100 Posted").caption, "Notice");
    }

    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    READ_SCREEN(d, "floor", 30);

    // The system menu over the floor and its quit question, answered No.
    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    READ_SCREEN(d, "system menu", 10);
    CLICK_UNTIL(d, row_centre(kQuitRow), front_is(sm::toplevel_menu_t::kind_t::quit_box));
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::quit_box), 120);
    READ_SCREEN(d, "quit question", 10);
    for (int e = 0; e < 4 && !sm::toplevel_menus().empty(); ++e) {
        d.tap(kEscape);
        for (int f = 0; f < 15 && !sm::toplevel_menus().empty(); ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty() && player_may_act(), 120);

    // The system menu's settings row opens the settings dialog; every page is
    // read, and the dialog closed.
    {
        // Kept outside the play's frame: the driver may outlive a failed play.
        static bool opened = false;
        static std::string japanese;
        opened = false;
        japanese.clear();
        platform::testing::set_dialog_driver([](HWND dialog, WORD id) {
            if (id != dunvel::config::kFrameTemplate) return;
            opened = true;
            japanese = japanese_of_settings(dialog);
            EXPECT_TRUE(platform::dialog_click(dialog, IDOK));
        });
        d.tap(kF6);
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
        CLICK_UNTIL(d, row_centre(kSettingsRow), opened);
        platform::testing::set_dialog_driver(nullptr);
        PLAY_ASSERT(opened);
        if (!japanese.empty()) g_mixed += "settings dialog:\n  Japanese:" + japanese + "\n";
        g_screens.push_back("settings dialog");
        PLAY_UNTIL(d, sm::toplevel_menus().empty() && player_may_act(), 120);
    }

    // The camp over the floor, its configuration and the options screen.
    for (int press = 0; press < 3 && !CProcess::IsTopProcess("Camp"); ++press) {
        d.tap(kEscape);
        for (int i = 0; i < 20 && !CProcess::IsTopProcess("Camp"); ++i) co_await d.frame();
    }
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp") && front_camp_menu() != nullptr, 120);
    READ_SCREEN(d, "camp over the floor", 20);
    camp_menu_t* commands = front_camp_menu();
    choose(*commands, dunvel::camp::config_menu_t::title_id);
    PLAY_UNTIL(d, dynamic_cast<dunvel::camp::config_menu_t*>(front_camp_menu()) != nullptr, 60);
    READ_SCREEN(d, "configuration", 20);
    choose(*front_camp_menu(), dunvel::camp::config_menu_t::options_id);
    PLAY_UNTIL(d, dynamic_cast<dunvel::camp::any_config_menu_t*>(front_camp_menu()) != nullptr, 60);
    READ_SCREEN(d, "options", 20);
    for (int e = 0; e < 6 && CProcess::IsTopProcess("Camp"); ++e) {
        d.tap(kEscape);
        for (int f = 0; f < 15; ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp") && player_may_act(), 600);

    // The camp visit after the first floor: its commands, its shop and its barn.
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::camp_t>() && front_camp_menu() != nullptr, 1800);
    READ_SCREEN(d, "camp visit", 20);
    READ_COMMANDS(d, "camp visit");

    // The camp's save command: the save menu, then the saved message.
    choose(*front_camp_menu(), dunvel::camp::command_menu_t::save_id);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
    READ_SCREEN(d, "save menu", 20);
    CLICK_UNTIL(d, cell_centre(0, kSlot), SaveSlots()[kSlot].used);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    READ_SCREEN(d, "saved message", 10);
    for (int e = 0; e < 4 && !sm::toplevel_menus().empty(); ++e) {
        d.tap(kEnter);
        for (int f = 0; f < 15 && !sm::toplevel_menus().empty(); ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::camp_t>() && front_camp_menu() != nullptr, 600);
    for (int f = 0; f < 20; ++f) co_await d.frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::shop_t>() && front_camp_menu() != nullptr, 1800);
    READ_SCREEN(d, "shop", 20);
    READ_COMMANDS(d, "shop");
    d.tap(kEscape);
    PLAY_UNTIL(d, visit_waits<dunvel::camp::barn_t>() && front_camp_menu() != nullptr, 1800);
    READ_SCREEN(d, "barn", 20);
    READ_COMMANDS(d, "barn");
}

// The rule itself, on texts as the fonts get them (code page 932).
TEST(ScreenLanguage, ATextIsJapaneseWhenAnyCharacterIs) {
    const struct {
        const char* text;
        script_t script;
    } cases[] = {
        {"Leave the camp", script_t::english},
        {"HP 120/120", script_t::english},
        {"120/120", script_t::none},
        {"", script_t::none},
        {"\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93", script_t::japanese},  // "オプション"
        {"Shift\x83\x4c\x81\x5b", script_t::japanese},                        // "Shiftキー"
        {"\xb5\xcc\xdf", script_t::japanese},                                 // half-width "ｵﾌﾟ"
        {"[67ff00]\x82\x60[] + Move", script_t::english},                     // a pad's full-width "Ａ"
        {"\x81\x79\x81\x7a", script_t::none},                                 // brackets "【】"
    };
    for (const auto& c : cases) EXPECT_EQ(script_of(c.text), c.script) << c.text;
}

// Every label of a menu and its submenus.
void menu_labels(HMENU menu, std::vector<std::string>& out) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        (void)GetMenuStringA(menu, UINT(i), text, int(sizeof text), MF_BYPOSITION);
        if (text[0]) out.push_back(text);
        if (HMENU sub = GetSubMenu(menu, i)) menu_labels(sub, out);
    }
}

class DemoScreenLanguage : public demo_program_test {
protected:
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoScreenLanguage, EveryScreenOfTheFloorAndTheCampReadsInOneLanguage) {
    g_mixed.clear();
    g_screens.clear();
    driver_t driver(&play_screens);
    run(driver, 60 * 60 * 10);
    EXPECT_TRUE(driver.finished());
    EXPECT_GE(g_screens.size(), 18u) << "the floor, the camp's screens, the shop's and the barn's were read";
    for (const char* screen : kScreens)
        EXPECT_NE(std::find(g_screens.begin(), g_screens.end(), screen), g_screens.end()) << screen << " was read";
    EXPECT_EQ(g_mixed, "");

    // The window's menu (Alt, or the pointer at the top of the full screen)
    // as the player opens it, its labels and their states set.
    dunvel::main_window::RegisterMainMenuResource();
    dunvel::main_window::build_popup_menu();
    ASSERT_NE(dunvel::main_window::PopupMenu(), nullptr);
    dunvel::main_window::init_menu_states(dunvel::main_window::PopupMenu());
    std::vector<std::string> labels;
    menu_labels(dunvel::main_window::PopupMenu(), labels);
    dunvel::main_window::destroy_popup_menu();
    EXPECT_GE(labels.size(), 30u);
    std::string japanese;
    for (const std::string& label : labels)
        if (script_of(label) == script_t::japanese && japanese.find(label + "\n") == std::string::npos)
            japanese += label + "\n";
    EXPECT_EQ(japanese, "") << "the window's menu reads in English";
}

}  // namespace screen_language_demo_test

#undef READ_SCREEN
#undef READ_COMMANDS
