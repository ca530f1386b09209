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
#include <functional>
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


void WarnSaveFailed(bool system_menu_flag, uint32_t cause) {
    using dunvel::system_menu::word;
    using dunvel::btText::fixed_word;
    // The player is told what kept the save from the disk where the system
    // said so; otherwise what most often does.
    std::string text;
    switch (cause) {
    case ERROR_DISK_FULL:
        text = word(fixed_word::save_failed_disk_full,
                    u"ゲームデータの保存に失敗しました。\r\n \r\nディスクの空き容量が足りません。\r\n"
                    u"空き容量を増やしてから、もう一度セーブしてください。");
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        text = word(fixed_word::save_failed_unwritable,
                    u"ゲームデータの保存に失敗しました。\r\n \r\nセーブデータのフォルダに書き込めません。\r\n"
                    u"フォルダの書き込みを許可してから、もう一度セーブしてください。");
        break;
    default:
        text = word(fixed_word::save_failed,
                    u"ゲームデータの保存に失敗しました。\r\n \r\n"
                    u"セーブが出来ない原因としてセキュリティソフトの影響が考えられます。\r\n"
                    u"お手数ですが、一時的に機能を停止するか除外指定してみてください。\r\n"
                    u"詳しくはお使いのセキュリティソフトのマニュアルをご覧ください。");
        break;
    }
    save_flows_detail::warn(system_menu_flag, text, {});
}

namespace save_flows_detail {

// A save or load the player started, from the call to the answer: the copy
// in the question's callback keeps it alive. `Perform` does the save or the
// load once the answer is yes.
template <class Perform>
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
        Perform{}(*this);
    }
};

// Runs the flow at once when no question is due (the hook `<hook>_no_ask`),
// else asks `question` after the hook `<hook>` and runs it on the answer.
template <class Perform>
void start(process_t<Perform> process, bool due, const std::string& hook, const std::function<std::string()>& question) {
    if (!due) {
        (void)run_system_voice((hook + "_no_ask").c_str(), nullptr);
        process.state = -2;
        process(kYes);
        return;
    }
    (void)run_system_voice(hook.c_str(), nullptr);
    process.state = -1;
    play("se001");
    ask(process.system_menu_flag, question(), process);
}

struct save_t {
    template <class Process>
    void operator()(const Process& p) const {
        const int result = SaveGameData(key_for(p.slot, p.key, kSaveKeyBase), true);
        // What kept the save from the disk, before anything else can set another error.
        const DWORD cause = result == SAVE_DONE ? 0 : GetLastError();
        if (p.callback) p.callback(SAVELOAD_RESULT(result));
        if (result == SAVE_DONE) {
            (void)run_system_voice("post_save", "se001");
            if (p.notice >= 0) notice(p.system_menu_flag, word(fixed_word::saved, u"ゲームデータを保存しました。"));
            return;
        }
        WarnSaveFailed(p.system_menu_flag, cause);
    }
};

struct load_t {
    template <class Process>
    void operator()(const Process& p) const {
        const int result = LoadGameData(key_for(p.slot, p.key, kLoadKeyBase));
        // The game state was replaced, fully or partly.
        if (result == SAVE_DONE || result == SAVELOAD_REJECTED) dunvel::system_menu::set_caller_flag();
        if (p.callback) p.callback(SAVELOAD_RESULT(result));
        if (result == SAVE_DONE) {
            (void)run_system_voice("post_load", nullptr);
            if (p.notice >= 1) notice(p.system_menu_flag, word(fixed_word::loaded, u"ゲームデータをロードしました。"));
            return;
        }
        // What is left of the game may be incomplete: closing the warning
        // goes back to the title.
        warn(p.system_menu_flag, word(fixed_word::load_failed, u"ゲームデータのロードに失敗しました。"), [](int) {
            PostMessageA(toplevel_services().main_window(), WM_COMMAND, kBackToTitle, 0);
        });
    }
};

}  // namespace save_flows_detail

void SaveAndNotify(int slot, int key, bool system_menu_flag, int ask_level, int notice_level, bool flag,
                   const saveload_callback_t& callback) {
    using namespace save_flows_detail;
    scan_save_slots(false);
    const bool due = ask_level >= 0 && slot >= 0 && slot < kFirstAutoSlot && SaveSlots()[size_t(slot)].used;
    start(process_t<save_t>{slot, key, system_menu_flag, notice_level, flag, 0, callback}, due, "pre_save", [slot] {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", slot + 1);
        return word(fixed_word::overwrite_question, u"   『{0}』を\r\n{1}『{2}』に\r\n上書き保存します。よろしいですか？",
                    {field_text(NormalSaveImage().header.title), number, slot_title(slot)});
    });
}

void LoadAndNotify(int slot, int key, bool system_menu_flag, int ask_level, int notice_level, bool flag,
                   const saveload_callback_t& callback, bool) {
    using namespace save_flows_detail;
    scan_save_slots(false);
    const bool due = ask_level >= 0 && slot >= 0 && slot < kFirstAutoSlot;
    start(process_t<load_t>{slot, key, system_menu_flag, notice_level, flag, 0, callback}, due, "pre_load", [slot] {
        return word(fixed_word::load_question, u"『{0}』を\r\nロードします。よろしいですか？", {slot_title(slot)});
    });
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
