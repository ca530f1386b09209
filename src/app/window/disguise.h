// Window disguises: F1 (command 41027) hides the game behind a harmless
// screen and asks before bringing it back.
//
// Kinds (WindowDisguiseType in a window, FullScreenDisguiseType in full
// screen): 0 none, 1 black, 2 a look-alike of the system's text editor with a
// working memo, 3 a notification-area icon with the window hidden. Any other
// value is black; a look-alike page or a tray icon that cannot be made falls
// back to black.
//
// While a disguise lives, every sound is silenced (the sound master limit at
// -10000), the music is paused under a ceiling of 0, the main window's
// caption (when the kind has a title) and class icon are replaced; the
// disguise's end restores them in the reverse order. The main window offers
// every message to the active disguise first; the frame step presents only
// when the disguise's BeforePresent allows it.
//
// Questions ("戻しますか？", "終了しますか？") answer 1 for No (stay) and 0
// otherwise; a disguise that cannot confirm answers 0 without asking.
//
// The memo ("memo.txt" in the user data folder) is UTF-16LE with its
// signature and CR LF line ends; it is read through the registered memo
// reader (the save layer's, which knows UTF-32, UTF-8, UTF-16 either way and
// the ANSI code page), its line ends made CR LF. A memo that cannot be
// written stays pending in memory for the rest of the
// process and is shown by the next look-alike; a read-only memo file is not
// replaced.
//
// Main thread only (the full-screen look-alike runs its own message loop).
#pragma once

#include "platform/win32.h"
#include "platform/win32/win32_shell_window.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dunvel::disguise {

inline constexpr UINT kToggleCommand = 41027, kQuitCommand = 41003, kRestoreCommand = 41032;
inline constexpr UINT kTrayRestore = 41030, kTrayQuit = 41031;
inline constexpr UINT kTrayMessage = 1035, kQuitNow = 1034, kClearSelection = 1039, kRefit = 1040;
inline constexpr WORD kNotepadMenu = 135, kTrayMenu = 136, kHelpAccelerators = 104;
inline constexpr WORD kQuestionTemplate = 120, kQuestionTemplateOld = 121;
inline constexpr WORD kFullscreenTemplate = 122, kPageTemplate = 123;
inline constexpr int kMemoEdit = 1300, kQuestionText = 1298;
inline constexpr WORD kNotepadIcon = 101, kDisguiseIcon = 102;

class _TDISGUISE {
public:
    virtual ~_TDISGUISE() = default;
};

class TDISGUISE : public _TDISGUISE {
public:
    // `title` null: the caption is kept; icon 0: 102.
    TDISGUISE(const char* title, WORD icon);
    ~TDISGUISE() override;
    TDISGUISE(const TDISGUISE&) = delete;
    TDISGUISE& operator=(const TDISGUISE&) = delete;

    virtual bool CanConfirm() { return true; }
    // Deletes the active disguise (this one) and clears it.
    virtual bool End();
    // Titles are UTF-8 (null: the disguise's own or the file description).
    virtual int ConfirmRestore(HWND owner, const char* title, WORD icon, bool taskbar);
    virtual int ConfirmQuit(HWND owner, const char* title, WORD icon, bool taskbar);
    virtual int GetShowCommand(int command) { return command; }
    virtual void OnResize() {}
    // Clears the back buffer to opaque black; true: present.
    virtual bool BeforePresent();
    // 0 ends the message's handling, 1 passes it on.
    virtual LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    [[nodiscard]] const std::optional<std::string>& title() const { return title_; }

protected:
    int confirm(const char* text, HWND owner, const char* title, WORD icon, bool taskbar);

private:
    int32_t sound_limit_before_ = 0;
    int32_t music_ceiling_before_ = 0;
    std::optional<std::string> title_;
    HWND caption_window_ = nullptr;
    std::string saved_caption_;
    HWND icon_window_ = nullptr;
    LONG_PTR saved_icon_ = 0;
};

class TDISGUISE_BLACK final : public TDISGUISE {
public:
    TDISGUISE_BLACK() : TDISGUISE("", kDisguiseIcon) {}
};

class TDISGUISE_HIDE final : public TDISGUISE {
public:
    explicit TDISGUISE_HIDE(bool full_screen);
    ~TDISGUISE_HIDE() override;
    // Hides the main window and adds the tray icon; false when no icon could be added.
    bool Show();
    bool CanConfirm() override { return !(window_hidden_ && full_screen_); }
    int GetShowCommand(int) override { return 0; }
    LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    bool valid = true;

private:
    // Takes the tray icon away when one was added.
    void remove_tray_icon();

    int reentry_ = 0;
    bool tray_added_ = false;
    bool window_hidden_ = false;
    bool full_screen_ = false;
};

class TDISGUISE_NOTEPAD : public TDISGUISE {
public:
    TDISGUISE_NOTEPAD() : TDISGUISE("無題 - メモ帳", kNotepadIcon) {}
    [[nodiscard]] HWND dialog() const { return dialog_; }
    void set_dialog(HWND dialog) { dialog_ = dialog; }

protected:
    WORD icon_id_ = kNotepadIcon;
    HWND dialog_ = nullptr;
};

class TDISGUISE_NOTEPAD_WINDOW final : public TDISGUISE_NOTEPAD {
public:
    TDISGUISE_NOTEPAD_WINDOW() = default;
    ~TDISGUISE_NOTEPAD_WINDOW() override;
    // Makes the page in the main window and puts menu 135 on it; false when
    // the page could not be made.
    bool Show();
    int ConfirmRestore(HWND owner, const char* title, WORD icon, bool taskbar) override;
    int ConfirmQuit(HWND owner, const char* title, WORD icon, bool taskbar) override;
    void OnResize() override;
    bool BeforePresent() override { return false; }
    LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    bool dialog_mode = false;

private:
    int ask_over_page(const char* text, const char* title, WORD icon, bool taskbar);
    HWND main_window_ = nullptr;
    HMENU saved_menu_ = nullptr;
};

class TDISGUISE_NOTEPAD_FULLSCREEN final : public TDISGUISE_NOTEPAD {
public:
    TDISGUISE_NOTEPAD_FULLSCREEN() = default;
    int ConfirmRestore(HWND owner, const char* title, WORD icon, bool taskbar) override;
    int ConfirmQuit(HWND owner, const char* title, WORD icon, bool taskbar) override;
    LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    bool closed = false;
    RECT main_rect{};
    HWND icon_dialog = nullptr;
    LONG_PTR saved_dialog_icon = 0;

private:
    int ask_over_dialog(const char* text, const char* title, WORD icon, bool taskbar);
};

// The active disguise (null: none) and the one being made.
TDISGUISE* Active();
TDISGUISE* UnderConstruction();

// The toggle of command 41027: true when a disguise was switched on or off.
bool CreateDisguise();
// 6 (Yes) or 7 (No); texts UTF-8. Owner null: the main window; title null:
// the disguise's own, else the file description; icon 0: 102.
int AskDisguiseQuestion(const char* text, HWND owner, const char* title, WORD icon, bool taskbar);
INT_PTR DisguiseQuestionDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR NotepadPageDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR NotepadFullscreenDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The full-screen look-alike, run to its end; false when it cannot run
// (in a window, or with a disguise active).
bool RunNotepadFullscreen();

struct memo_state_t {
    bool pending = false;
    std::u16string text;  // the file's units, signature first
};
memo_state_t& MemoState();
// The text of the memo file at a path, whatever it was saved in; empty when
// it cannot be read. Without a reader the look-alike shows an empty memo.
using memo_reader_fn = std::u16string (*)(const char16_t* path);
memo_reader_fn set_memo_reader(memo_reader_fn reader);
void LoadMemo(HWND dialog);
void SaveMemo(HWND dialog);
bool WriteMemo(memo_state_t& memo);

// Templates 120 to 123 and menus 135 and 136 as resources.
void RegisterDisguiseResources();
// For tests: ends any disguise without asking and forgets the memo state.
void ResetDisguises();

}  // namespace dunvel::disguise
