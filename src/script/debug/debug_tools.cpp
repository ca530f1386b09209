/*
 * Writes debug messages and a dump of the script state to the log, and runs the modal dialog in
 * which the player types text. The logging half does nothing unless the debug message flag is set.
 * For the dialog, ShowTextInputDialog keeps the request alive, registers the template and passes a
 * plain pointer to TextInputDlgProc, which files it under the window handle and writes the typed
 * text back into it. The request's state goes from 1 before the dialog to 2 once it is set up and
 * 3 after it closes, while its accepted field tells whether OK was used.
 */
#include "script/debug/debug_tools.h"

#include "app/window/main_window.h"
#include "app/start/startup.h"
#include "engine/log.h"
#include "engine/process.h"
#include "engine/system.h"
#include "script/host/LuaScript.h"
#include "script/scene/story_services.h"
#include "script/host/system_flags.h"

#include <map>
#include <memory>

namespace {

bool log_on() { return GetSystemFlagValue(DebugMsgFlag); }

const std::string kSeparator(44, '-');

// The requests of the open text-input dialogs.
std::map<HWND, INPUTTEXTINFO*>& open_requests() {
    // The pointers do not own the requests; the shared pointer held in ShowTextInputDialog keeps
    // each one alive while its dialog is open. An entry is removed before its dialog ends.
    static std::map<HWND, INPUTTEXTINFO*> requests;
    return requests;
}

}  // namespace

void DispDebugMsg(const char* text) {
    if (!log_on()) return;
    // The whole text goes out, however long, with its line end.
    std::string line = text ? text : "";
    // A null text still produces an empty line.
    line += "\r\n";
    WideLogText(line.c_str());
}

// The header is fetched first, then come the flags, the process stack with its scripts, and last
// the message log and any open menu. It only reads and prints.
void DumpScriptState() {
    if (!log_on()) return;
    auto& scene = story_services::scene();
    const story_services::save_header_info header = scene.CurrentSaveHeader();
    DebugPrintA("%s", "");
    DebugPrintA("AutoSave   : %s", header.title.c_str());
    DebugPrintA("%s", kSeparator.c_str());
    DebugPrintA("size       : %u", header.size);
    DebugPrintA("version    : %u", header.version);
    DebugPrintA("ProductVer : %u.%u.%u", 0u, 0u, static_cast<unsigned>(header.program_version));
    DebugPrintA("ProductName: %s", header.product_name.c_str());
    DebugPrintA("filename   : %s", header.file_name.c_str());
    DebugPrintA("label      : %s", header.label.c_str());
    WideLogText("Flags      :");
    for (int32_t type = 0; type < kSystemFlagCount; ++type) {
        const char* name = SystemFlagName(type);
        // Only flags that are set and have a name are listed.
        if (!name || !GetSystemFlagValue(type)) continue;
        WideLogText((std::string(" ") + name).c_str());
    }
    // Loading is not a system flag but is printed in the same list.
    if (scene.ScriptLoading()) WideLogText(" Loading");
    DebugPrintA("%s", "");
    DebugPrintA("%s", "");
    const auto& stack = ProcessStack();
    const ScriptHost* host = GetScriptHost();
    DebugPrintA("ProcessStack: %d", static_cast<int>(stack.size()));
    DebugPrintA("ScriptStack: %d", host ? static_cast<int>(host->frames.size()) : 0);
    DebugPrintA("%s", kSeparator.c_str());
    // The k-th "Script" process from the top belongs to the call frame at
    // depth k: the top process to the top frame.
    std::string indent;
    size_t script_index = 0;
    // Counts down from the top of the stack. The test comes before the decrement, so an empty
    // stack is skipped and the unsigned index never wraps inside the body.
    for (size_t i = stack.size(); i-- > 0;) {
        const CProcess* p = stack[i];
        // Only script processes advance script_index. With Script, Menu, Script from bottom to
        // top, the top one takes frame 0, Menu takes none and the bottom one takes frame 1.
        if (p->name == "Script") {
            const std::string* file = GetFrameFileName(script_index);
            const std::string* label = GetFrameLabel(script_index);
            ++script_index;
            DebugPrintA("%s|- %s \"%s\" [%s]", indent.c_str(), p->name.c_str(), file ? file->c_str() : "",
                        label ? label->c_str() : "");
        } else {
            DebugPrintA("%s|- %s", indent.c_str(), p->name.c_str());
        }
        // Each process is indented two spaces deeper than the one above it on the stack.
        indent += "  ";
    }
    DebugPrintA("%s", "");
    DebugPrintA("%s", "ScreenInfo");
    DebugPrintA("%s", kSeparator.c_str());
    scene.DumpMessageLog();
    // The heading appears only while a menu is active, so its absence means no menu rather than an
    // empty one.
    if (const auto items = scene.ActiveMenuItems()) {
        DebugPrintA("%s", "<select>");
        for (const std::string& item : *items) DebugPrintA("%s", item.c_str());
    }
    DebugPrintA("%s", "");
}

// Returns 1 for messages handled here and 0 to leave the rest to the default dialog handling.
INT_PTR TextInputDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* request = reinterpret_cast<INPUTTEXTINFO*>(lparam);
            // Without a request nothing is filed under this window, so OK will later only beep;
            // Cancel still closes the dialog.
            if (!request) return 1;
            open_requests()[dialog] = request;
            (void)SetWindowTextA(dialog, GetFileDescription());
            (void)SetDlgItemTextA(dialog, kTextInputPrompt, request->prompt.c_str());
            (void)SetDlgItemTextA(dialog, kTextInputEdit, request->text.c_str());
            // A maximum of 0 means that the request sets no limit, and the edit control keeps its
            // default.
            if (request->max_length != 0)
                (void)SendDlgItemMessageA(dialog, kTextInputEdit, EM_LIMITTEXT,
                                          static_cast<WPARAM>(request->max_length), 0);
            // Cleared at each opening so that a request used twice does not carry over an earlier
            // OK.
            request->accepted = 0;
            request->state = 2;
            const HWND owner = dunvel::startup::AppState().main_window;
            RECT client{}, box{};
            if (owner && GetClientRect(owner, &client) && GetWindowRect(dialog, &box)) {
                // Centres the dialog in the owner's client area: a client width of 1280 and a box
                // 400 wide give x = 440. The subtraction of the origin further down brings the
                // screen point back to client coordinates.
                POINT at{((client.right - client.left) - (box.right - box.left)) / 2,
                         ((client.bottom - client.top) - (box.bottom - box.top)) / 2};
                (void)ClientToScreen(owner, &at);
                POINT origin{0, 0};
                // The dialog lives in its owner's client area in this layer.
                (void)ClientToScreen(owner, &origin);
                (void)SetWindowPos(dialog, nullptr, at.x - origin.x, at.y - origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            }
            return 1;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                auto it = open_requests().find(dialog);
                const HWND edit = GetDlgItem(dialog, kTextInputEdit);
                // With no request or no edit field there is nowhere to put the text, so the dialog
                // stays open.
                if (it == open_requests().end() || !edit) {
                    (void)MessageBeep(MB_ICONHAND);
                    return 1;
                }
                const int length = GetWindowTextLengthA(edit);
                // One extra byte is for the terminator that the call writes. For "abc" the buffer
                // has 4 bytes, n is 3, and the resize cuts the terminator off again.
                std::string text(static_cast<size_t>(length) + 1, '\0');
                const UINT n = GetDlgItemTextA(dialog, kTextInputEdit, text.data(), length + 1);
                text.resize(n);
                it->second->text = std::move(text);
                it->second->accepted = 1;
                // This must follow the two writes above, since erasing makes the iterator invalid.
                open_requests().erase(it);
                (void)EndDialog(dialog, 1);
                return 1;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                // The request's text and its accepted value of 0 stay as they were, which is how
                // the caller recognises a cancel. Erasing by key is harmless when nothing was
                // filed.
                open_requests().erase(dialog);
                (void)EndDialog(dialog, 2);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

// Sizes and positions are in dialog units, which scale with the font given here. The ids of the
// prompt and edit items must match those that TextInputDlgProc uses.
void RegisterTextInputDialog() {
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 246;
    t.cy = 55;
    t.style = WS_POPUP | WS_CAPTION;
    t.font = "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA";
    t.point_size = 11;
    t.items = {
        {kTextInputPrompt, "static", 6, 6, 234, 12, 0, ""},
        {kTextInputEdit, "edit", 6, 18, 234, 14, 0, ""},
        {-1, "static", 8, 38, 8, 8, 0, ""},
        {IDOK, "button", 72, 38, 48, 12, 0, "OK"},
        {IDCANCEL, "button", 126, 38, 48, 12, 0, "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B"},
    };
    platform::register_dialog_template(kTextInputDialog, std::move(t));
}

// The slot is the address of a shared pointer sent as a message-sized integer. A null slot or an
// empty pointer is ignored. The call blocks until the dialog closes.
void ShowTextInputDialog(HWND owner, LPARAM slot) {
    auto* current = reinterpret_cast<std::shared_ptr<INPUTTEXTINFO>*>(slot);
    if (!current || !*current) return;
    // Held for the dialog's time: a newer request may replace the slot's.
    const std::shared_ptr<INPUTTEXTINFO> request = *current;
    RegisterTextInputDialog();
    request->state = 1;
    (void)dunvel::main_window::EnableDialogBoxLogged(true);
    (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTextInputDialog), owner, &TextInputDlgProc,
                          reinterpret_cast<LPARAM>(request.get()));
    (void)dunvel::main_window::EnableDialogBoxLogged(false);
    // Set after OK and Cancel alike, so whoever waits for 3 must still look at accepted.
    request->state = 3;
}
