#include "platform/win32/win32_dialog.h"

#include "platform/testing.h"
#include "platform/win32/win32_debug.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct control_record {
    int id = -1;
    HWND window = nullptr;
    int limit = 0;  // 0: the default of 32767
    bool edit = false;
};

struct dialog_record {
    DLGPROC procedure = nullptr;
    std::vector<control_record> controls;
    bool ended = false;
    INT_PTR result = IDCANCEL;
};

struct dialog_system {
    std::mutex lock;
    std::map<WORD, platform::dialog_template> templates;
    std::map<HWND, dialog_record> dialogs;
    platform::testing::dialog_driver_t driver;
    std::vector<UINT> beeps;
    bool classes_registered = false;
};

dialog_system& ds() {
    static dialog_system s;
    return s;
}

constexpr char kDialogClass[] = "#32770";
constexpr char kControlClass[] = "#dialog-control";

LRESULT dialog_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DLGPROC procedure = nullptr;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().dialogs.find(window);
        if (it != ds().dialogs.end()) procedure = it->second.procedure;
    }
    if (procedure) return procedure(window, message, wparam, lparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT control_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

void register_classes() {
    if (ds().classes_registered) return;
    for (auto [name, proc] : {std::pair{kDialogClass, &dialog_window_proc}, std::pair{kControlClass, &control_window_proc}}) {
        WNDCLASSEXA cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = proc;
        cls.lpszClassName = name;
        (void)RegisterClassExA(&cls);
    }
    ds().classes_registered = true;
}

control_record* find_control(HWND dialog, int id) {
    auto it = ds().dialogs.find(dialog);
    if (it == ds().dialogs.end()) return nullptr;
    for (control_record& c : it->second.controls)
        if (c.id == id && id != -1) return &c;
    return nullptr;
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM param) {
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    platform::dialog_template tmpl;
    platform::testing::dialog_driver_t driver;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().templates.find(id);
        if (it == ds().templates.end() || !procedure) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return -1;
        }
        tmpl = it->second;
        driver = ds().driver;
        register_classes();
    }
    constexpr int u = platform::kDialogUnitPixels;
    HWND dialog = CreateWindowExA(0, kDialogClass, tmpl.caption.c_str(), WS_CHILD | WS_VISIBLE, tmpl.x * u, tmpl.y * u,
                                  tmpl.cx * u, tmpl.cy * u, owner, nullptr, instance, nullptr);
    if (!dialog) return -1;
    dialog_record record;
    record.procedure = procedure;
    for (const auto& item : tmpl.items) {
        control_record c;
        c.id = item.id;
        c.edit = item.klass == "edit";
        c.window = CreateWindowExA(0, kControlClass, item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style, item.x * u,
                                   item.y * u, item.cx * u, item.cy * u, dialog, nullptr, instance, nullptr);
        record.controls.push_back(c);
    }
    {
        std::lock_guard lock(ds().lock);
        ds().dialogs[dialog] = std::move(record);
    }
    (void)SendMessageA(dialog, WM_INITDIALOG, 0, param);
    auto ended = [dialog] {
        std::lock_guard lock(ds().lock);
        return ds().dialogs[dialog].ended;
    };
    if (!ended()) {
        if (driver) driver(dialog, id);
        else if (!platform::RunDialogWindow(dialog, tmpl, ended) || !ended())
            (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    }
    INT_PTR result = IDCANCEL;
    std::vector<control_record> controls;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().dialogs.find(dialog);
        if (it->second.ended) result = it->second.result;
        controls = std::move(it->second.controls);
        ds().dialogs.erase(it);
    }
    for (const control_record& c : controls)
        if (c.window) (void)DestroyWindow(c.window);
    (void)DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard lock(ds().lock);
    auto it = ds().dialogs.find(dialog);
    if (it == ds().dialogs.end()) return FALSE;
    it->second.ended = true;
    it->second.result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(ds().lock);
    const control_record* c = find_control(dialog, id);
    return c ? c->window : nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    std::string value = text ? text : "";
    HWND window = nullptr;
    {
        std::lock_guard lock(ds().lock);
        const control_record* c = find_control(dialog, id);
        if (!c) return FALSE;
        if (c->edit) value.resize(std::min(value.size(), static_cast<size_t>(c->limit > 0 ? c->limit : 32767)));
        window = c->window;
    }
    return SetWindowTextA(window, value.c_str());
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND window = GetDlgItem(dialog, id);
    if (!window) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(window, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == EM_LIMITTEXT) {
        std::lock_guard lock(ds().lock);
        control_record* c = find_control(dialog, id);
        if (!c) return 0;
        c->limit = static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFE));
        return 0;
    }
    HWND window = GetDlgItem(dialog, id);
    if (!window) return 0;
    if (message == WM_SETTEXT) return SetDlgItemTextA(dialog, id, reinterpret_cast<LPCSTR>(lparam));
    if (message == WM_GETTEXT) return GetWindowTextA(window, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
    if (message == WM_GETTEXTLENGTH) return GetWindowTextLengthA(window);
    return SendMessageA(window, message, wparam, lparam);
}

BOOL MessageBeep(UINT type) {
    std::lock_guard lock(ds().lock);
    ds().beeps.push_back(type);
    return TRUE;
}

namespace platform {

void register_dialog_template(WORD id, dialog_template tmpl) {
    std::lock_guard lock(ds().lock);
    ds().templates[id] = std::move(tmpl);
}

namespace testing {

void set_dialog_driver(dialog_driver_t driver) {
    std::lock_guard lock(ds().lock);
    ds().driver = std::move(driver);
}

std::vector<UINT> take_beeps() {
    std::lock_guard lock(ds().lock);
    return std::exchange(ds().beeps, {});
}

}  // namespace testing
}  // namespace platform
