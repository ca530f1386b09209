#include "system/save_flows.h"

#include "engine/string.h"
#include "engine/system.h"
#include "platform/win32.h"
#include "system/messagebox.h"
#include "system/save_data.h"
#include "system/system_voice.h"
#include "system/system_words.h"
#include "system/toplevel_menu.h"

#include <cstdio>
#include <string>

namespace save_flows_detail {

using dunvel::system_menu::show_messagebox;
using dunvel::system_menu::toplevel_services;
using dunvel::system_menu::word;
using dunvel::btText::fixed_word;

constexpr int kYes = 6;
// MB_YESNO with the silent bit: the flow plays the sounds of its answers.
constexpr UINT kQuestionType = 0x10000004;
constexpr UINT kBackToTitle = 41036;

void play(const char* name) { toplevel_services().play_sound(name); }

void notice(bool system_menu_flag, const std::string& body) {
    const std::string caption = word(fixed_word::notice, u"お知らせ");
    (void)show_messagebox(system_menu_flag, body.c_str(), caption.c_str(), MB_OK, {});
}

void warn(bool system_menu_flag, const std::string& body, const dunvel::system_menu::messagebox_t::callback_t& closed) {
    play("se003");
    const std::string caption = word(fixed_word::warning, u"警告！");
    (void)show_messagebox(system_menu_flag, body.c_str(), caption.c_str(), MB_OK, closed);
}

std::string slot_title(int slot) {
    if (slot < 0 || slot >= kSaveSlotCount) return {};
    const save_slot_t& record = SaveSlots()[size_t(slot)];
    return record.used ? field_text(record.header.title) : std::string();
}

int key_for(int slot, int key, int base) {
    if (key != 0) return key;
    return slot >= 0 && slot <= kInterruptSlot ? base + slot : 0;
}

void ask(bool system_menu_flag, const std::string& text, const dunvel::system_menu::messagebox_t::callback_t& answer) {
    (void)show_messagebox(system_menu_flag, text.c_str(), GetFileDescription(), kQuestionType, answer);
}

}  // namespace save_flows_detail


void WarnSaveFailed(bool system_menu_flag) {
    using dunvel::system_menu::word;
    save_flows_detail::warn(system_menu_flag,
                            word(dunvel::btText::fixed_word::save_failed,
                                 u"ゲームデータの保存に失敗しました。\r\n \r\n"
                                 u"セーブが出来ない原因としてセキュリティソフトの影響が考えられます。\r\n"
                                 u"お手数ですが、一時的に機能を停止するか除外指定してみてください。\r\n"
                                 u"詳しくはお使いのセキュリティソフトのマニュアルをご覧ください。"),
                            {});
}

void SaveAndNotify(int slot, int key, bool system_menu_flag, int ask_level, int notice_level, bool flag,
                   const saveload_callback_t& callback) {
    using namespace save_flows_detail;
    // The pending save, alive in the question's callback until answered.
    struct process_t {
        int slot;
        int key;
        bool system_menu_flag;
        int notice;
        bool carried;
        int state;
        saveload_callback_t callback;

        void operator()(int answer) const {
            if (answer != kYes) {
                if (callback) callback(SAVELOAD_DECLINED);
                play("se002");
                return;
            }
            const int result = SaveGameData(key_for(slot, key, kSaveKeyBase), true);
            if (callback) callback(SAVELOAD_RESULT(result));
            if (result == SAVE_DONE) {
                (void)run_system_voice("post_save", "se001");
                if (notice >= 0) save_flows_detail::notice(system_menu_flag, word(fixed_word::saved, u"ゲームデータを保存しました。"));
                return;
            }
            WarnSaveFailed(system_menu_flag);
        }
    };

    scan_save_slots(false);
    const bool due = ask_level >= 0 && slot >= 0 && slot < kFirstAutoSlot && SaveSlots()[size_t(slot)].used;
    if (!due) {
        (void)run_system_voice("pre_save_no_ask", nullptr);
        const process_t process{slot, key, system_menu_flag, notice_level, flag, -2, callback};
        process(kYes);
        return;
    }
    (void)run_system_voice("pre_save", nullptr);
    const process_t process{slot, key, system_menu_flag, notice_level, flag, -1, callback};
    play("se001");
    char number[16];
    std::snprintf(number, sizeof number, "%03d", slot + 1);
    const std::string text = word(fixed_word::overwrite_question, u"   『{0}』を\r\n{1}『{2}』に\r\n上書き保存します。よろしいですか？",
                                  {field_text(NormalSaveImage().header.title), number, slot_title(slot)});
    ask(system_menu_flag, text, process);
}

void LoadAndNotify(int slot, int key, bool system_menu_flag, int ask_level, int notice_level, bool flag,
                   const saveload_callback_t& callback, bool) {
    using namespace save_flows_detail;
    struct process_t {
        int slot;
        int key;
        bool system_menu_flag;
        int notice;
        bool carried;
        int state;
        saveload_callback_t callback;

        void operator()(int answer) const {
            if (answer != kYes) {
                if (callback) callback(SAVELOAD_DECLINED);
                play("se002");
                return;
            }
            const int result = LoadGameData(key_for(slot, key, kLoadKeyBase));
            // The game state was replaced, fully or partly.
            if (result == SAVE_DONE || result == SAVELOAD_REJECTED) dunvel::system_menu::set_caller_flag();
            if (callback) callback(SAVELOAD_RESULT(result));
            if (result == SAVE_DONE) {
                (void)run_system_voice("post_load", nullptr);
                if (notice >= 1) save_flows_detail::notice(system_menu_flag, word(fixed_word::loaded, u"ゲームデータをロードしました。"));
                return;
            }
            // What is left of the game may be incomplete: closing the warning
            // goes back to the title.
            warn(system_menu_flag, word(fixed_word::load_failed, u"ゲームデータのロードに失敗しました。"), [](int) {
                PostMessageA(toplevel_services().main_window(), WM_COMMAND, kBackToTitle, 0);
            });
        }
    };

    scan_save_slots(false);
    const bool due = ask_level >= 0 && slot >= 0 && slot < kFirstAutoSlot;
    if (!due) {
        (void)run_system_voice("pre_load_no_ask", nullptr);
        const process_t process{slot, key, system_menu_flag, notice_level, flag, -2, callback};
        process(kYes);
        return;
    }
    (void)run_system_voice("pre_load", nullptr);
    const process_t process{slot, key, system_menu_flag, notice_level, flag, -1, callback};
    play("se001");
    const std::string text = word(fixed_word::load_question, u"『{0}』を\r\nロードします。よろしいですか？", {slot_title(slot)});
    ask(system_menu_flag, text, process);
}

bool run_save_load_command(int key, int ask, int notice) {
    using namespace save_flows_detail;
    if (const auto save = SaveKeyMap().find(key); save != SaveKeyMap().end()) {
        SaveAndNotify(save->second, key, false, ask, notice, true, {});
        return false;
    }
    if (const auto load = LoadKeyMap().find(key); load != LoadKeyMap().end()) {
        LoadAndNotify(load->second, key, false, ask, notice, true, {}, false);
        return true;
    }
    play("se003");
    return false;
}
