/*
 * Builds a message box as menu rows, follows the keys that can answer it, and reports the answer
 * through a callback. The constructor lays out text rows first and button rows after them, and
 * each button row carries its result as the item value. Answers arrive by way of on_message or
 * on_decide and, when accepted, end in finish, which closes the box before calling back. When the
 * system menu is disabled the constructor asks through the native box instead and posts a message
 * so that the answer takes the same way out.
 */
#include "system/messagebox.h"

#include "engine/log.h"
#include "engine/string.h"
#include "system/system_words.h"
#include "ui/draw_state.h"
#include "ui/frame_appearance.h"
#include "ui/grid_menu.h"

#include <algorithm>
#include <cstring>

namespace dunvel::system_menu {

namespace {

constexpr UINT kMessageNative = 1110;
constexpr UINT kMessageUpdate = 1104;
constexpr size_t kPieceLimit = 4095;

// Button texts are engine text (code page 932), like the question beside
// them; the literals are kept as UTF-16 and converted where the box is built.
// A box answers in the language of its question: English words unless the
// question is written in Japanese.
struct button_t {
    const char16_t* japanese;
    const char16_t* english;
    int result;
};

struct button_set_t {
    std::vector<button_t> buttons;
    bool has_cancel;
    bool has_no;
};

constexpr button_t kOk{u"ＯＫ", u"OK", 1}, kCancel{u"キャンセル", u"Cancel", 2}, kAbort{u"中止", u"Abort", 3},
    kRetry{u"再試行", u"Retry", 4}, kIgnore{u"無視", u"Ignore", 5}, kYesButton{u"はい", u"Yes", 6},
    kNoButton{u"いいえ", u"No", 7}, kTryAgain{u"再実行", u"Try again", 10}, kContinue{u"続行", u"Continue", 11};

// The low four bits pick the buttons in the order they are shown. Type 0 gives none, which is what
// makes a box text-only, and values from 7 to 15 fall back to a single OK. The two flags must
// match the list, because on_decide answers 2 or 7 from them without looking at the rows.
button_set_t button_set(UINT type) {
    switch (type & 0xF) {
    case 0: return {{}, false, false};
    case 1: return {{kOk, kCancel}, true, false};
    case 2: return {{kAbort, kRetry, kIgnore}, false, false};
    case 3: return {{kYesButton, kNoButton, kCancel}, true, true};
    case 4: return {{kYesButton, kNoButton}, false, true};
    case 5: return {{kRetry, kCancel}, true, false};
    case 6: return {{kCancel, kTryAgain, kContinue}, true, false};
    default: return {{kOk}, false, false};
    }
}

// Whether a text (code page 932) is written in Japanese: it holds kana, a
// kanji or a full-width form.
bool japanese_text(const std::string& text) {
    const std::u16string wide = to_wide(string_t(text));
    return std::any_of(wide.begin(), wide.end(), [](char16_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9F);
    });
}

// Black under the frame's body, where the box stands.
void draw_backing(const menu2::CMenu2& list) {
    IDirect3DDevice9* d = menu2::ui_device();
    if (!list.frame || !d) return;
    menu2::SAppearanceParam param = list.frame_param;
    const RECTF body = list.frame->GetBodyRect(param);
    if (!(body.right > body.left) || !(body.bottom > body.top)) return;
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    constexpr D3DCOLOR black = 0xFF000000u;
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift makes the quad's
    // edges run between pixels and lines the fill up with the body.
    const vertex_t quad[4] = {{body.left - 0.5f, body.top - 0.5f, 0.0f, 1.0f, black},
                              {body.right - 0.5f, body.top - 0.5f, 0.0f, 1.0f, black},
                              {body.right - 0.5f, body.bottom - 0.5f, 0.0f, 1.0f, black},
                              {body.left - 0.5f, body.bottom - 0.5f, 0.0f, 1.0f, black}};
    d->SetTexture(0, nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(vertex_t));
}

void log_dialog_mode(bool enable, HRESULT result) {
    if (result < 0) {
        DebugPrintA("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "error", GetErrorText(DWORD(result)));
    } else if (result == 1) {
        DebugPrintA("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "warning", GetErrorText(DWORD(result)));
    }
}

}  // namespace

std::array<shortcut_t, 9>& messagebox_shortcuts() {
    static std::array<shortcut_t, 9> table{{{3, 'A', 4},
                                            {4, 'R', 4},
                                            {5, 'I', 4},
                                            {6, 'Y', 4},
                                            {7, 'N', 4},
                                            {9, 'H', 4},
                                            {10, 'T', 4},
                                            {11, 'C', 4},
                                            {0, 32, 4}}};
    return table;
}

messagebox_t::messagebox_t(bool system_menu_flag, const char* text, const char* caption, UINT type,
                           const callback_t& callback)
    : toplevel_menu_ex(system_menu_flag), callback_(callback) {
    text_only_ = (type & 0xF) == 0;
    silent_ = (type & 0x10000000u) != 0;
    // The table is shared by all boxes. From state 4 a key that is already down goes to 1 and not
    // to 0, so a key held since before the box opened cannot answer it until it is released and
    // pressed again.
    for (auto& key : messagebox_shortcuts()) key.state = 4;

    toplevel_services_i& s = toplevel_services();
    if (s.system_menu_disabled()) {
        native_ = true;
        menu.items.clear();
        menu.active = false;
        menu.visible = false;
        log_dialog_mode(true, s.enable_dialog_box(true));
        const std::string notice = word(fixed_word::notice, u"お知らせ");
        native_result_ = s.message_box(s.main_window(), text ? text : "", caption ? caption : notice.c_str(), type);
        log_dialog_mode(false, s.enable_dialog_box(false));
        // finish cannot run here, since show_messagebox has not yet pushed the box; the posted
        // message brings the answer back through on_message.
        PostMessageA(s.main_window(), kMessageNative, 0, 0);
        return;
    }

    // A question stands over whatever screen asked it (the title, the
    // story's choice): its window is laid on a solid backing, so nothing of
    // that screen shows through the frame's translucent body.
    if (widget()) widget()->PreDraw = [](const menu2::CMenu2& list, bool mask_pass) {
        if (!mask_pass) draw_backing(list);
        return true;
    };

    menu.wrap_vertical = true;
    // A quarter of a character between the box's text and its frame.
    menu.text_inset = std::max(1, menu.font_size / 4);
    const std::string all = text ? text : " ";
    size_t start = 0;
    // Both CR and LF end a piece, and empty pieces are dropped, so blank lines disappear: a, CR LF
    // CR LF, b gives two rows. A null text became one space above and still gets a row; an empty
    // text gets none.
    while (start <= all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos) end = all.size();
        if (end > start) {
            const uint32_t colour = text_only_ ? 0xFFFFFFFFu : 0xFF7FF4FFu;
            menu_item_t item = text_item(text_only_ ? 2u : 26u, cut_cp932(all.substr(start, end - start), kPieceLimit),
                                         colour, 0);
            item.selectable = false;
            menu.items.push_back(std::move(item));
        }
        start = end + 1;
    }
    text_rows_ = int32_t(menu.items.size());

    if (text_only_) {
        menu.text_only = true;
        return;
    }

    const button_set_t set = button_set(type);
    const bool japanese = japanese_text(all);
    for (const button_t& b : set.buttons)
        menu.items.push_back(text_item(to_engine(japanese ? b.japanese : b.english).str(), b.result));
    has_cancel_ = set.has_cancel;
    has_no_ = set.has_no;

    const int32_t first = text_rows_;
    const int32_t last_button = first + int32_t(set.buttons.size()) - 1;
    const int32_t last_item = int32_t(menu.items.size()) - 1;
    int32_t row = last_button;
    // Without default bits the cursor starts on the last button. With one text row and type 0x103,
    // first is 1 and the row becomes 1 + 1 = 2, the No button; 0x303 would give 4 and is held to
    // 3, the last.
    if ((type & 0xF00) != 0) row = first + int32_t((type & 0xF00) >> 8);
    row = std::max(row, first);
    row = std::min({row, last_button, last_item});
    menu.cursor = row;
}

// A key tapped from rest runs 3, 0, 1, 2, 3 when it stays down for two updates. States 0 and 2
// last for one update, so each press and each release is seen once.
int32_t messagebox_t::update_state(int32_t state, bool down) {
    if (down) return (state == 2 || state == 3) ? 0 : 1;
    return (state == 0 || state == 1) ? 2 : 3;
}

bool messagebox_t::on_message(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == kMessageNative) {
        finish(native_result_);
        return false;
    }
    if (msg != kMessageUpdate) return true;

    auto& keys = messagebox_shortcuts();
    toplevel_services_i& s = toplevel_services();
    // The states of all eight letters move on before any is tested, because the next loop may
    // return early and later keys would otherwise miss this update.
    for (size_t i = 0; i < 8; ++i) keys[i].state = update_state(keys[i].state, s.key_down(keys[i].vk));
    for (size_t i = 0; i < 8; ++i) {
        if (keys[i].state != 0) continue;
        for (const menu_item_t& item : menu.items) {
            if (item.selectable && item.value == keys[i].result) {
                finish(item.value);
                return false;
            }
        }
    }
    shortcut_t& space = keys[8];
    space.state = update_state(space.state, s.key_down(space.vk));
    // Space answers on release, and only if the cursor is still on the row where it was pressed;
    // moving the cursor in between drops the answer.
    if (space.state == 0) {
        pressed_item_ = menu.cursor;
    } else if (space.state == 2) {
        const int32_t pressed = pressed_item_;
        pressed_item_ = -1;
        if (pressed == menu.cursor && pressed >= 0 && pressed < int32_t(menu.items.size())) {
            const menu_item_t& item = menu.items[size_t(pressed)];
            if (item.selectable && item.value != 0) {
                finish(item.value);
                return false;
            }
        }
    }
    return true;
}

void messagebox_t::on_decide(bool decided, const int32_t* row) {
    if (text_only_) {
        finish(1);
        return;
    }
    if (decided) {
        if (native_ || !row || *row < 0 || *row >= int32_t(menu.items.size())) return;
        const menu_item_t& item = menu.items[size_t(*row)];
        finish(item.selectable ? item.value : 0);
        return;
    }
    // Backing out prefers No over Cancel, so a Yes/No/Cancel box answers 7. With neither button
    // nothing happens and the box stays open.
    if (has_no_) {
        finish(7);
    } else if (has_cancel_) {
        finish(2);
    }
}

void messagebox_t::finish(int result) {
    // The menus must not end before the callback has run.
    const auto token = get_caller();
    toplevel_services_i& s = toplevel_services();
    s.refresh_key_state();
    discard_key_messages();
    discard_mouse_messages();
    if (!silent_ && (result == 2 || result == 7)) s.play_sound("se002");
    // The callback is copied to a local so that calling it after close does not depend on the
    // box's members.
    const callback_t callback = callback_;
    close(false);
    if (callback) callback(result);
}

std::shared_ptr<messagebox_t> show_messagebox(bool system_menu_flag, const char* text, const char* caption, UINT type,
                                              const messagebox_t::callback_t& callback) {
    auto box = std::make_shared<messagebox_t>(system_menu_flag, text, caption, type, callback);
    push_toplevel_menu(box);
    return box;
}

}  // namespace dunvel::system_menu
