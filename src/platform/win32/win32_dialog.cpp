/*
 * Runs dialogs, their controls and tooltips on top of the window layer. Registered templates are
 * turned into windows by make_dialog; three window procedures then answer messages from records
 * kept per window in one shared dialog_system, guarded by its lock. DialogBoxParamA drives a modal
 * dialog to its end, through a test driver or a real window, while CreateDialogParamA leaves the
 * dialog standing. The platform functions act as the user would: they change a control's record,
 * notify the dialog's procedure and pump messages. Templates must be registered before a dialog is
 * made from them.
 */
#include "platform/win32/win32_dialog.h"

#include "platform/commctrl.h"
#include "platform/testing.h"
#include "platform/win32/win32_dialog_driver.h"
#include "platform/win32/win32_cursor.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_display.h"
#include "platform/win32/win32_time.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// One entry of a combo box or tab control; data is the caller's own value, stored and handed back
// without being interpreted.
struct item_record {
    std::string text;  // code page 932
    LPARAM data = 0;
};

// One record serves every kind of control, and kind says which fields matter. The window layer
// holds the control's text, so only the state it does not know is kept here.
struct control_record {
    int id = -1;
    HWND dialog = nullptr;
    std::string kind;
    int limit = 0;  // 0: the default of 32767
    bool checked = false;
    // high may be below low, for instance after an up-down range is set, so code that clamps
    // position uses max(low, high) as the upper bound.
    int low = 0, high = 100, position = 0;  // trackbars, up-down controls and progress bars
    int step = 10;                          // progress bars
    std::vector<item_record> items;         // combo boxes and tabs
    // Index into items, or -1 when nothing is selected.
    int selection = -1;
    int dropped_width = 0;
    // Selection of an edit control as offsets into its text; equal values mean a bare caret.
    DWORD sel_start = 0, sel_end = 0;
    platform::list_view_state list;         // list views
};

// Times are in milliseconds; created is a GetTickCount value from which shown_tooltips works out
// whether the tip is visible.
struct tooltip_record {
    std::string text;
    HWND tool = nullptr;
    DWORD created = 0;
    DWORD initial = 500, autopop = 5000;
    int max_width = -1;
};

// tmpl is the dialog's own copy, so registering the template again does not alter a dialog that
// already exists.
struct dialog_record {
    DLGPROC procedure = nullptr;
    WORD template_id = 0;
    platform::dialog_template tmpl;
    std::vector<HWND> controls;
    // EndDialog sets this and result but does not destroy the window; DialogBoxParamA watches the
    // flag and cleans up afterwards.
    bool ended = false;
    bool modeless = false;
    // Starts as IDCANCEL, the same answer DialogBoxParamA gives for a dialog that never called
    // EndDialog.
    INT_PTR result = IDCANCEL;
};

struct dialog_system {
    // Recursive, so a thread holding it can enter another function here that locks it again.
    // Functions that send messages let go of their own lock first, since a dialog procedure can
    // run arbitrary code, including calls back into this layer.
    std::recursive_mutex lock;
    std::map<WORD, platform::dialog_template> templates;
    std::map<HWND, dialog_record> dialogs;
    std::vector<HWND> order;  // dialogs, oldest first
    std::map<HWND, control_record> controls;
    std::map<HWND, tooltip_record> tooltips;
    // Empty means that modal dialogs run in a real window.
    platform::dialog_driver_t driver;
    std::vector<UINT> beeps;
    // Cleared when the focused dialog or control is destroyed, so that GetFocus does not return a
    // dead window.
    HWND focus = nullptr;
    bool classes_registered = false;
};

// Built at first use, which makes it available to code that runs during static initialisation.
dialog_system& ds() {
    static dialog_system s;
    return s;
}

constexpr char kDialogClass[] = "#32770";
constexpr char kControlClass[] = "#dialog-control";

// Sends the control's WM_COMMAND to its dialog, with the id in the low word and the notification
// code in the high word. Both are copied under the lock and the message goes out after it, because
// the handler may destroy the control. A window without a control record is ignored.
void notify_command(HWND control, WORD code) {
    int id = -1;
    HWND dialog = nullptr;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().controls.find(control);
        if (it == ds().controls.end()) return;
        id = it->second.id;
        dialog = it->second.dialog;
    }
    (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
}

// Destroys what a dialog holds once its procedure has seen WM_DESTROY: the
// child dialogs made over it, then its controls.
void destroy_dialog_parts(HWND dialog) {
    // The handles are copied first, because destroying a child dialog comes back through this
    // function and changes the very containers being read.
    std::vector<HWND> children, controls;
    {
        std::lock_guard lock(ds().lock);
        for (HWND d : ds().order)
            if (d != dialog && GetParent(d) == dialog) children.push_back(d);
        auto it = ds().dialogs.find(dialog);
        if (it != ds().dialogs.end()) controls = it->second.controls;
    }
    for (HWND d : children) (void)DestroyWindow(d);
    for (HWND c : controls) (void)DestroyWindow(c);
    std::lock_guard lock(ds().lock);
    // The records go after the windows, so a control still has its record while its own
    // destruction messages arrive.
    for (HWND c : controls) ds().controls.erase(c);
    ds().dialogs.erase(dialog);
    std::erase(ds().order, dialog);
    if (ds().focus == dialog || std::find(controls.begin(), controls.end(), ds().focus) != controls.end())
        ds().focus = nullptr;
}

// Looks up the dialog's procedure under the lock and calls it without. The procedure's answer is
// returned as it is, with no default handling after it; DefWindowProcA serves just the windows
// that have no procedure on record, which includes a dialog still being created by make_dialog.
LRESULT dialog_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DLGPROC procedure = nullptr;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().dialogs.find(window);
        if (it != ds().dialogs.end()) procedure = it->second.procedure;
    }
    LRESULT answer = 0;
    if (procedure) answer = procedure(window, message, wparam, lparam);
    // Comes after the procedure's turn, so that a WM_DESTROY handler can still read the controls.
    if (message == WM_DESTROY) {
        destroy_dialog_parts(window);
        return 0;
    }
    if (procedure) return answer;
    return DefWindowProcA(window, message, wparam, lparam);
}

// Handles the list messages of combo boxes and tabs, which share items and selection. The caller
// holds the lock, as c refers into the shared map. wparam is read as a signed index, so -1 arrives
// as -1 and counts as not valid.
LRESULT combo_message(control_record& c, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto index = static_cast<int>(static_cast<intptr_t>(wparam));
    const bool valid = index >= 0 && index < static_cast<int>(c.items.size());
    switch (message) {
        case CB_ADDSTRING:
        case TCM_INSERTITEMA: {
            std::string text;
            if (message == CB_ADDSTRING) {
                text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
                c.items.push_back({text, 0});
                return static_cast<LRESULT>(c.items.size() - 1);
            }
            const auto* item = reinterpret_cast<const TCITEMA*>(lparam);
            if (item && (item->mask & TCIF_TEXT) && item->pszText) text = item->pszText;
            // An index beyond the end appends: 9 in a list of 3 becomes 3, and a negative one
            // becomes 0.
            const int at = std::clamp(index, 0, static_cast<int>(c.items.size()));
            c.items.insert(c.items.begin() + at, {text, item ? item->lParam : 0});
            // A tab control gets a selected tab with its first insertion, whereas a combo box
            // stays at -1 until told otherwise.
            if (c.selection < 0) c.selection = 0;
            return at;
        }
        case CB_INSERTSTRING: {
            // Unlike the tab insertion, a negative index means the end of the list here.
            const int at = index < 0 ? static_cast<int>(c.items.size()) : std::min(index, static_cast<int>(c.items.size()));
            c.items.insert(c.items.begin() + at, {lparam ? reinterpret_cast<LPCSTR>(lparam) : "", 0});
            return at;
        }
        case CB_DELETESTRING:
            if (!valid) return CB_ERR;
            c.items.erase(c.items.begin() + index);
            // Keeps the selection on the same entry: with entry 3 selected, deleting entry 1 moves
            // the selection to 2, while deleting entry 3 itself leaves none.
            if (c.selection == index) c.selection = -1;
            else if (c.selection > index) --c.selection;
            return static_cast<LRESULT>(c.items.size());
        case CB_GETCOUNT:
        case TCM_GETITEMCOUNT: return static_cast<LRESULT>(c.items.size());
        case CB_GETCURSEL:
        case TCM_GETCURSEL: return c.selection;
        case CB_SETCURSEL:
        case TCM_SETCURSEL: {
            const int was = c.selection;
            c.selection = valid ? index : -1;
            // The two messages differ in their answer: a tab control returns the earlier
            // selection, a combo box the new one. An invalid index clears the selection for both.
            return message == TCM_SETCURSEL ? was : (valid ? index : CB_ERR);
        }
        case CB_GETLBTEXT:
            if (!valid) return CB_ERR;
            // Copies the terminating zero as well, so the caller's buffer needs one byte more than
            // CB_GETLBTEXTLEN reports. With a null buffer the length is still returned.
            if (lparam) std::memcpy(reinterpret_cast<char*>(lparam), c.items[index].text.c_str(), c.items[index].text.size() + 1);
            return static_cast<LRESULT>(c.items[index].text.size());
        case CB_GETLBTEXTLEN: return valid ? static_cast<LRESULT>(c.items[index].text.size()) : CB_ERR;
        case CB_GETITEMDATA: return valid ? c.items[index].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid) return CB_ERR;
            c.items[index].data = lparam;
            return 1;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: {
            const std::string wanted = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
            const int n = static_cast<int>(c.items.size());
            // The search starts after the given entry and wraps round, ending with that entry
            // itself: with 3 entries and index 1 it visits 2, 0, 1. An index outside the list
            // starts at 0.
            const int first = index < 0 || index >= n ? 0 : index + 1;
            auto lower = [](std::string t) {
                for (char& ch : t)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                return t;
            };
            for (int k = 0; k < n; ++k) {
                const int i = (first + k) % n;
                const std::string t = lower(c.items[i].text), w = lower(wanted);
                // The exact form compares whole texts, the other one prefixes, so an empty search
                // text matches the first entry visited. Case is ignored for A to Z.
                if (message == CB_FINDSTRINGEXACT ? t == w : t.compare(0, w.size(), w) == 0) return i;
            }
            return CB_ERR;
        }
        case CB_RESETCONTENT:
            c.items.clear();
            c.selection = -1;
            return 0;
        case CB_GETDROPPEDWIDTH: return c.dropped_width;
        case CB_SETDROPPEDWIDTH: c.dropped_width = static_cast<int>(wparam); return c.dropped_width;
        default: return 0;
    }
}

// Handles the list view messages. Each row is a vector of texts whose element 0 is the item itself
// and whose later elements are its subitems. The caller holds the lock.
LRESULT list_message(control_record& c, UINT message, WPARAM wparam, LPARAM lparam) {
    platform::list_view_state& list = c.list;
    const auto text_of = [](LPCSTR text) { return std::string(text ? text : ""); };
    switch (message) {
        case LVM_GETITEMCOUNT: return static_cast<LRESULT>(list.rows.size());
        case LVM_DELETEALLITEMS: list.rows.clear(); return TRUE;
        case LVM_INSERTCOLUMNA: {
            const auto* column = reinterpret_cast<const LVCOLUMNA*>(lparam);
            if (!column) return -1;
            const int at = std::clamp(static_cast<int>(static_cast<intptr_t>(wparam)), 0,
                                      static_cast<int>(list.columns.size()));
            list.columns.insert(list.columns.begin() + at,
                                {(column->mask & LVCF_TEXT) ? text_of(column->pszText) : std::string(),
                                 (column->mask & LVCF_WIDTH) ? column->cx : 0});
            return at;
        }
        case LVM_INSERTITEMA: {
            const auto* item = reinterpret_cast<const LVITEMA*>(lparam);
            // Inserting makes a new row, so a subitem is refused; subitem texts are set afterwards
            // with LVM_SETITEMTEXTA.
            if (!item || item->iSubItem != 0) return -1;
            const int at = item->iItem < 0 ? static_cast<int>(list.rows.size())
                                           : std::min(item->iItem, static_cast<int>(list.rows.size()));
            list.rows.insert(list.rows.begin() + at,
                             {(item->mask & LVIF_TEXT) ? text_of(item->pszText) : std::string()});
            return at;
        }
        case LVM_SETITEMTEXTA: {
            const auto* item = reinterpret_cast<const LVITEMA*>(lparam);
            const auto row = static_cast<intptr_t>(wparam);
            if (!item || row < 0 || row >= static_cast<intptr_t>(list.rows.size()) || item->iSubItem < 0) return FALSE;
            std::vector<std::string>& texts = list.rows[static_cast<size_t>(row)];
            // Rows grow on demand: setting subitem 3 on a row with one text leaves subitems 1 and
            // 2 empty.
            if (texts.size() <= static_cast<size_t>(item->iSubItem)) texts.resize(static_cast<size_t>(item->iSubItem) + 1);
            texts[static_cast<size_t>(item->iSubItem)] = text_of(item->pszText);
            return TRUE;
        }
        case LVM_GETITEMTEXTA: {
            auto* item = reinterpret_cast<LVITEMA*>(lparam);
            const auto row = static_cast<intptr_t>(wparam);
            // Without room for at least the terminating zero nothing is written.
            if (!item || !item->pszText || item->cchTextMax <= 0) return 0;
            std::string text;
            if (row >= 0 && row < static_cast<intptr_t>(list.rows.size()) && item->iSubItem >= 0 &&
                static_cast<size_t>(item->iSubItem) < list.rows[static_cast<size_t>(row)].size())
                text = list.rows[static_cast<size_t>(row)][static_cast<size_t>(item->iSubItem)];
            // Cuts the text to fit with its zero: a cchTextMax of 4 copies at most 3 bytes. A row
            // or subitem that does not exist yields an empty text.
            const size_t n = std::min(text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::memcpy(item->pszText, text.data(), n);
            item->pszText[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        default: return 0;
    }
}

// Answers messages for each kind of dialog control, first by kind where message numbers clash,
// then by message. The lock is held while the record is used and released before calls that reach
// other windows or the dialog's procedure.
LRESULT control_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::unique_lock lock(ds().lock);
    auto it = ds().controls.find(window);
    if (it == ds().controls.end()) {
        lock.unlock();
        return DefWindowProcA(window, message, wparam, lparam);
    }
    // A std::map does not move its entries, so c stays usable while other controls are added or
    // removed, even across an unlock; the control's own entry must not be erased in between.
    control_record& c = it->second;
    // A progress bar's messages share their numbers with the trackbar's.
    if (c.kind == "progress") {
        switch (message) {
            case PBM_SETRANGE: {
                const LRESULT was = MAKELPARAM(static_cast<WORD>(c.low), static_cast<WORD>(c.high));
                // Progress bar ranges are read as unsigned words, 0 to 65535, whereas the trackbar
                // range below is signed.
                c.low = LOWORD(static_cast<DWORD_PTR>(lparam));
                c.high = HIWORD(static_cast<DWORD_PTR>(lparam));
                c.position = std::clamp(c.position, c.low, std::max(c.low, c.high));
                return was;
            }
            case PBM_SETPOS:
                // std::clamp needs its bounds in order, which the max ensures when high is below
                // low. The earlier position is returned.
                return std::exchange(c.position, std::clamp(static_cast<int>(wparam), c.low, std::max(c.low, c.high)));
            case PBM_SETSTEP: return std::exchange(c.step, static_cast<int>(wparam));
            case PBM_GETPOS: return c.position;
            default: break;
        }
    }
    if (c.kind == "listview" && message >= LVM_GETITEMCOUNT && message <= LVM_SETITEMTEXTA)
        return list_message(c, message, wparam, lparam);
    switch (message) {
        case WM_SETTEXT: {
            std::string value = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
            const bool edit = c.kind == "edit";
            // An edit control's text is cut to its limit before the window gets it; this limit
            // counts bytes, and a limit of 0 means 32767.
            if (edit) value.resize(std::min(value.size(), static_cast<size_t>(c.limit > 0 ? c.limit : 32767)));
            if (edit) c.sel_start = c.sel_end = 0;
            // SetWindowTextA and the two notifications run unlocked, since an EN_CHANGE handler
            // commonly reads or sets other controls. EN_UPDATE goes out before EN_CHANGE, and both
            // go out after the text is in place.
            lock.unlock();
            const BOOL set = SetWindowTextA(window, value.c_str());
            if (edit) {
                notify_command(window, EN_UPDATE);
                notify_command(window, EN_CHANGE);
            }
            return set;
        }
        case WM_GETTEXT:
            lock.unlock();
            return GetWindowTextA(window, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
        case WM_GETTEXTLENGTH: lock.unlock(); return GetWindowTextLengthA(window);
        case EM_LIMITTEXT: c.limit = static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFE)); return 0;
        case EM_SETSEL: {
            lock.unlock();
            const auto length = static_cast<DWORD>(GetWindowTextLengthA(window));
            lock.lock();
            // Negative positions mean the end of the text and larger ones are cut to it: for a
            // text of 5 bytes, 0 and -1 select 0 to 5, and -1 with -1 puts the caret at 5.
            auto clamp = [length](intptr_t v) { return v < 0 ? length : std::min(static_cast<DWORD>(v), length); };
            c.sel_start = clamp(static_cast<intptr_t>(wparam));
            c.sel_end = clamp(lparam);
            return 0;
        }
        case EM_GETSEL:
            if (wparam) *reinterpret_cast<DWORD*>(wparam) = c.sel_start;
            if (lparam) *reinterpret_cast<DWORD*>(lparam) = c.sel_end;
            // The packed answer holds 16 bits per end; longer texts need the two output pointers.
            return static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(c.sel_start), static_cast<WORD>(c.sel_end)));
        case BM_GETCHECK: return c.checked ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK: c.checked = wparam == BST_CHECKED; return 0;
        case TBM_GETPOS: return c.position;
        case TBM_GETRANGEMIN: return c.low;
        case TBM_GETRANGEMAX: return c.high;
        case TBM_SETPOS: c.position = std::clamp(static_cast<int>(lparam), c.low, std::max(c.low, c.high)); return 0;
        case TBM_SETRANGE:
            // The casts to int16_t keep negative ends: a low word of 0xFFF6 is -10.
            c.low = static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(lparam)));
            c.high = static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(lparam)));
            c.position = std::clamp(c.position, c.low, std::max(c.low, c.high));
            return 0;
        // The ends can be set one at a time, so low may be above high until the second message
        // arrives; position is left alone meanwhile.
        case TBM_SETRANGEMIN: c.low = static_cast<int>(lparam); return 0;
        case TBM_SETRANGEMAX: c.high = static_cast<int>(lparam); return 0;
        case TBM_SETTICFREQ: return 0;
        case UDM_SETRANGE:
            // The low word is the up arrow's end, the high word the down arrow's.
            c.high = static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(lparam)));
            c.low = static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(lparam)));
            return 0;
        case UDM_GETRANGE:
            // Mirrors UDM_SETRANGE, so a range read here can be sent back unchanged.
            return static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(c.high), static_cast<WORD>(c.low)));
        default:
            // Reached after the cases above, so a message number handled there does not get to the
            // list code.
            if ((message >= CB_ADDSTRING && message <= CB_SETDROPPEDWIDTH) ||
                (message >= TCM_GETITEMCOUNT && message <= TCM_SETCURSEL))
                return combo_message(c, message, wparam, lparam);
            lock.unlock();
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

// Keeps one record per tooltip window from WM_CREATE to WM_DESTROY. Nothing is drawn here;
// shown_tooltips reports which texts are due.
LRESULT tooltip_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::lock_guard lock(ds().lock);
    switch (message) {
        case WM_CREATE: ds().tooltips[window].created = GetTickCount(); return 0;
        case WM_DESTROY: ds().tooltips.erase(window); return 0;
        case TTM_ADDTOOLA: {
            const auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
            if (!info) return FALSE;
            tooltip_record& t = ds().tooltips[window];
            // One tool per window: adding another replaces the first and its text. The text is
            // copied, so the caller's string may go away.
            t.tool = info->hwnd;
            t.text = info->lpszText ? info->lpszText : "";
            return TRUE;
        }
        case TTM_SETDELAYTIME: {
            tooltip_record& t = ds().tooltips[window];
            // Just the low word is taken, so a delay is at most 65535 ms.
            const DWORD ms = LOWORD(static_cast<DWORD_PTR>(lparam));
            if (wparam == TTDT_INITIAL) t.initial = ms;
            if (wparam == TTDT_AUTOPOP) t.autopop = ms;
            return 0;
        }
        case TTM_SETMAXTIPWIDTH: return std::exchange(ds().tooltips[window].max_width, static_cast<int>(lparam));
        default: return 0;
    }
}

// Registers the three window classes once; make_dialog calls it with the lock held, which also
// protects the flag.
void register_classes() {
    if (ds().classes_registered) return;
    for (auto [name, proc] : {std::pair{kDialogClass, &dialog_window_proc}, std::pair{kControlClass, &control_window_proc},
                              std::pair{TOOLTIPS_CLASSA, &tooltip_window_proc}}) {
        WNDCLASSEXA cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = proc;
        cls.lpszClassName = name;
        (void)RegisterClassExA(&cls);
    }
    ds().classes_registered = true;
}

// The returned pointer leads into the shared map, so the caller must hold the lock for as long as
// it uses it. An id of -1 marks controls that are not meant to be looked up, so it finds nothing.
const control_record* find_control(HWND dialog, int id) {
    if (id == -1) return nullptr;
    auto it = ds().dialogs.find(dialog);
    if (it == ds().dialogs.end()) return nullptr;
    for (HWND window : it->second.controls) {
        auto c = ds().controls.find(window);
        if (c != ds().controls.end() && c->second.id == id) return &c->second;
    }
    return nullptr;
}

// Makes the dialog window and its controls; null for an unknown template.
HWND make_dialog(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, bool child) {
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    platform::dialog_template tmpl;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().templates.find(id);
        if (it == ds().templates.end() || !procedure) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // Copied so that windows can be created without the lock and without depending on the
        // registered template staying put.
        tmpl = it->second;
        register_classes();
    }
    constexpr int u = platform::kDialogUnitPixels;
    (void)child;
    // Template positions and sizes are in dialog units, and u turns them into pixels.
    HWND dialog = CreateWindowExA(0, kDialogClass, tmpl.caption.c_str(), WS_CHILD | WS_VISIBLE, tmpl.x * u, tmpl.y * u,
                                  tmpl.cx * u, tmpl.cy * u, parent, nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    dialog_record record;
    record.procedure = procedure;
    record.template_id = id;
    for (const auto& item : tmpl.items) {
        control_record c;
        c.id = item.id;
        c.dialog = dialog;
        c.kind = item.klass;
        HWND window = CreateWindowExA(0, kControlClass, item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style,
                                      item.x * u, item.y * u, item.cx * u, item.cy * u, dialog, nullptr, instance, nullptr);
        // A control that cannot be created is left out and the dialog carries on without it.
        if (!window) continue;
        record.controls.push_back(window);
        std::lock_guard lock(ds().lock);
        ds().controls[window] = std::move(c);
    }
    record.tmpl = std::move(tmpl);
    std::lock_guard lock(ds().lock);
    ds().dialogs[dialog] = std::move(record);
    ds().order.push_back(dialog);
    return dialog;
}

// A control a user can act on: present, enabled and shown.
HWND usable_control(HWND dialog, int id, const char* kind1, const char* kind2 = nullptr) {
    HWND window = nullptr;
    {
        std::lock_guard lock(ds().lock);
        const control_record* c = find_control(dialog, id);
        if (!c || (c->kind != kind1 && (!kind2 || c->kind != kind2))) return nullptr;
        auto it = ds().dialogs.find(dialog);
        for (HWND w : it->second.controls)
            if (ds().controls[w].id == id) window = w;
    }
    if (!window || !IsWindowEnabled(window) || !IsWindowVisible(window)) return nullptr;
    return window;
}

}  // namespace

namespace platform {
// Drops access key marks from a label: "Save(&S)" becomes "Save", "&File" becomes "File" and "&&"
// becomes "&". Going byte by byte also works for code page 932, whose second bytes start at 0x40,
// above '&', '(' and ')'.
std::string label_without_mnemonic(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' && i + 3 < text.size() && text[i + 1] == '&' && text[i + 2] != '&' &&
            static_cast<unsigned char>(text[i + 2]) < 0x80 && text[i + 3] == ')') {
            i += 3;
            continue;
        }
        // A lone '&' at the very end marks nothing and is kept.
        if (c == '&' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    return out;
}

void dialog_pump() {
    // Handling a message may post to a dialog already visited in this round, so rounds repeat
    // until one finds nothing. The limit of 64 stops dialogs that keep posting to each other; what
    // is left stays queued.
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        for (HWND d : dialog_windows()) {
            MSG msg{};
            // IsWindow is asked before every message, because the one just dispatched may have
            // destroyed the dialog.
            while (IsWindow(d) && PeekMessageA(&msg, d, 0, 0, PM_REMOVE)) {
                any = true;
                (void)DispatchMessageA(&msg);
            }
        }
        if (!any) return;
    }
}
}  // namespace platform

namespace {

// A modal dialog shows over the middle of its owner's top-level window (the
// part the game draws in), or of the primary screen's work area when it has
// no owner, kept on that screen.
void centre_modal(HWND dialog, HWND owner) {
    RECT own{};
    (void)GetWindowRect(dialog, &own);
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    HWND top = owner;
    while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) && GetParent(top)) top = GetParent(top);
    RECT over{};
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    // An owner with an empty client area is treated like no owner. The client rectangle starts at
    // 0,0, so it is moved to screen coordinates before use.
    if (top && GetClientRect(top, &over) && over.right > 0 && over.bottom > 0) {
        POINT origin{0, 0};
        (void)ClientToScreen(top, &origin);
        over = RECT{origin.x, origin.y, origin.x + over.right, origin.y + over.bottom};
        (void)GetMonitorInfoA(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &screen);
    } else {
        (void)GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &screen);
        over = screen.rcWork;
    }
    // For example, a 300x200 dialog over an 800x600 area at 100,50 goes to 100 + 250 = 350 and 50
    // + 200 = 250.
    POINT at{over.left + (over.right - over.left - width) / 2, over.top + (over.bottom - over.top - height) / 2};
    const RECT& work = screen.rcWork;
    // Skipped when the monitor query left the work area empty, as clamping to it would force the
    // dialog to 0,0.
    if (work.right > work.left && work.bottom > work.top) {
        // The outer max wins when the dialog is larger than the work area, so its left and top
        // edges, not the right and bottom ones, stay on the screen.
        at.x = std::max(work.left, std::min(at.x, work.right - width));
        at.y = std::max(work.top, std::min(at.y, work.bottom - height));
    }
    // The dialog's place counts in its parent's client area.
    POINT parent_origin{0, 0};
    if (owner) (void)ClientToScreen(owner, &parent_origin);
    (void)SetWindowPos(dialog, nullptr, at.x - parent_origin.x, at.y - parent_origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

// Creates, centres and initialises the dialog, lets the driver or a real window run it, then
// destroys it and returns the EndDialog result. Returns -1 if the dialog could not be made. The
// procedure may end the dialog during WM_INITDIALOG, in which case neither driver nor window runs.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM param) {
    HWND dialog = make_dialog(instance, templateName, owner, procedure, false);
    if (!dialog) return -1;
    centre_modal(dialog, owner);
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    platform::dialog_driver_t driver;
    platform::dialog_template tmpl;
    {
        std::lock_guard lock(ds().lock);
        // Copied so that the driver is called without the lock, and replacing it meanwhile does
        // not affect this dialog.
        driver = ds().driver;
        tmpl = ds().dialogs[dialog].tmpl;
    }
    (void)SendMessageA(dialog, WM_INITDIALOG, 0, param);
    platform::dialog_pump();
    auto ended = [dialog] {
        std::lock_guard lock(ds().lock);
        auto it = ds().dialogs.find(dialog);
        // A dialog whose record is gone was destroyed and counts as ended, so the run loop cannot
        // wait for it forever.
        return it == ds().dialogs.end() || it->second.ended;
    };
    if (!ended()) {
        // If no window could be run, or it closed without the dialog ending, the procedure gets a
        // Cancel command so that it can do its own clean-up. A driver that returns early does not
        // cause this; the result is then IDCANCEL.
        if (driver) driver(dialog, id);
        else if (!platform::RunDialogWindow(dialog, tmpl, ended) || !ended())
            (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    }
    INT_PTR result = IDCANCEL;
    {
        std::lock_guard lock(ds().lock);
        auto it = ds().dialogs.find(dialog);
        // Read before DestroyWindow, which erases the record.
        if (it != ds().dialogs.end() && it->second.ended) result = it->second.result;
    }
    // The procedure may have destroyed the window itself.
    if (IsWindow(dialog)) (void)DestroyWindow(dialog);
    if (owner) platform::return_focus(owner);
    return result;
}

// Returns with the dialog still open; the caller closes it with DestroyWindow.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param) {
    HWND dialog = make_dialog(instance, templateName, parent, procedure, true);
    if (!dialog) return nullptr;
    {
        std::lock_guard lock(ds().lock);
        // Set before WM_INITDIALOG, so modeless_dialog_windows already includes the dialog while
        // its procedure initialises it.
        ds().dialogs[dialog].modeless = true;
    }
    (void)SendMessageA(dialog, WM_INITDIALOG, 0, param);
    platform::dialog_pump();
    // Null if the procedure destroyed the dialog while it was being initialised.
    return IsWindow(dialog) ? dialog : nullptr;
}

// Records the result and returns at once, so the procedure goes on to its own end with its
// controls still in place. A second call overwrites the first result. FALSE if the window is not a
// dialog.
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
    if (id == -1) return nullptr;
    auto it = ds().dialogs.find(dialog);
    if (it == ds().dialogs.end()) return nullptr;
    // Controls are searched in the order they were created, so the first of several with the same
    // id is found.
    for (HWND window : it->second.controls)
        if (ds().controls[window].id == id) return window;
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    std::lock_guard lock(ds().lock);
    auto it = ds().controls.find(control);
    return it == ds().controls.end() ? 0 : it->second.id;
}

// Goes through WM_SETTEXT, so an edit control applies its limit and sends its change
// notifications, just as if the text had been typed.
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND window = GetDlgItem(dialog, id);
    if (!window) return FALSE;
    return static_cast<BOOL>(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND window = GetDlgItem(dialog, id);
    if (!window) {
        // Leaves an empty string for a missing control, so a caller that ignores the count does
        // not read an uninitialised buffer.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(window, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = GetDlgItem(dialog, id);
    // A missing control answers 0, which a caller cannot tell from a message that returned 0.
    if (!window) return 0;
    return SendMessageA(window, message, wparam, lparam);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND window = GetDlgItem(dialog, id);
    if (!window) return FALSE;
    (void)SendMessageA(window, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND window = GetDlgItem(dialog, id);
    return window ? static_cast<UINT>(SendMessageA(window, BM_GETCHECK, 0, 0)) : 0;
}

// Records the focus and tells the dialog when an edit control loses it. The new focus is in place
// before EN_KILLFOCUS goes out, so a handler that calls GetFocus sees the new window.
HWND SetFocus(HWND window) {
    HWND previous = nullptr;
    bool edit_left = false;
    {
        std::lock_guard lock(ds().lock);
        previous = std::exchange(ds().focus, window);
        // Setting the focus to the window that already has it sends nothing.
        if (previous && previous != window) {
            auto it = ds().controls.find(previous);
            edit_left = it != ds().controls.end() && it->second.kind == "edit";
        }
    }
    if (edit_left) notify_command(previous, EN_KILLFOCUS);
    return previous;
}

HWND GetFocus() {
    std::lock_guard lock(ds().lock);
    return ds().focus;
}

// Makes no sound; the type is recorded until take_beeps collects it.
BOOL MessageBeep(UINT type) {
    std::lock_guard lock(ds().lock);
    ds().beeps.push_back(type);
    return TRUE;
}

namespace platform {

// Replaces a template already registered under the id.
void register_dialog_template(WORD id, dialog_template tmpl) {
    std::lock_guard lock(ds().lock);
    ds().templates[id] = std::move(tmpl);
}

// The action functions from here to dialog_type return false without changing anything when the
// control cannot be used, and pump messages after the notification so that its effects are
// complete on return.
bool dialog_click(HWND dialog, int id) {
    HWND window = usable_control(dialog, id, "button", "check");
    if (!window) return false;
    {
        std::lock_guard lock(ds().lock);
        control_record& c = ds().controls[window];
        // A check box flips before BN_CLICKED goes out, so a handler that asks IsDlgButtonChecked
        // gets the new state.
        if (c.kind == "check") c.checked = !c.checked;
    }
    notify_command(window, BN_CLICKED);
    dialog_pump();
    return true;
}

// Selects an entry as a user would and notifies, even if that entry was selected already.
// CB_SETCURSEL, in contrast, changes the selection silently.
bool dialog_choose(HWND dialog, int id, int index) {
    HWND window = usable_control(dialog, id, "combo", "tab");
    if (!window) return false;
    bool tab = false;
    {
        std::lock_guard lock(ds().lock);
        control_record& c = ds().controls[window];
        if (index < 0 || index >= static_cast<int>(c.items.size())) return false;
        c.selection = index;
        tab = c.kind == "tab";
    }
    if (!tab) {
        notify_command(window, CBN_SELCHANGE);
        dialog_pump();
        return true;
    }
    // A tab control reports through WM_NOTIFY instead of WM_COMMAND. The header can live on the
    // stack because SendMessageA returns after it has been handled.
    NMHDR header{window, static_cast<UINT_PTR>(id), TCN_SELCHANGE};
    (void)SendMessageA(GetParent(window), WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
    dialog_pump();
    return true;
}

// A drag still in progress: the position is stored and announced with TB_THUMBTRACK, without the
// closing TB_ENDTRACK that dialog_slide sends.
bool dialog_track(HWND dialog, int id, int position) {
    HWND window = usable_control(dialog, id, "trackbar");
    if (!window) return false;
    int at = 0;
    {
        std::lock_guard lock(ds().lock);
        control_record& c = ds().controls[window];
        c.position = at = std::clamp(position, c.low, std::max(c.low, c.high));
    }
    (void)SendMessageA(GetParent(window), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, static_cast<WORD>(at)),
                       reinterpret_cast<LPARAM>(window));
    dialog_pump();
    return true;
}

// A finished drag: the final position first, then the end of tracking. The message carries 16 bits
// of the position; TBM_GETPOS gives the whole value.
bool dialog_slide(HWND dialog, int id, int position) {
    HWND window = usable_control(dialog, id, "trackbar");
    if (!window) return false;
    int at = 0;
    {
        std::lock_guard lock(ds().lock);
        control_record& c = ds().controls[window];
        c.position = at = std::clamp(position, c.low, std::max(c.low, c.high));
    }
    HWND parent = GetParent(window);
    (void)SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(at)),
                       reinterpret_cast<LPARAM>(window));
    (void)SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(window));
    dialog_pump();
    return true;
}

// Replaces the whole text instead of adding to it. The change notifications come from WM_SETTEXT,
// and the two -1 values then put the caret at the end of the text.
bool dialog_type(HWND dialog, int id, const std::string& text) {
    HWND window = usable_control(dialog, id, "edit");
    if (!window) return false;
    (void)SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    (void)SendMessageA(window, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    dialog_pump();
    return true;
}

// Records the pointer position, then sends WM_MOUSEMOVE to the window that captured the mouse or
// else to the control under the pointer. Nothing is sent when there is neither.
void dialog_pointer_moved(POINT screen) {
    note_pointer_position(screen);
    HWND target = GetCapture();
    if (!target) {
        std::vector<HWND> candidates;
        {
            std::lock_guard lock(ds().lock);
            // Newest dialog first, so a control of a dialog opened on top is found before one it
            // covers.
            for (auto d = ds().order.rbegin(); d != ds().order.rend(); ++d) {
                auto it = ds().dialogs.find(*d);
                if (it != ds().dialogs.end())
                    candidates.insert(candidates.end(), it->second.controls.begin(), it->second.controls.end());
            }
        }
        for (HWND c : candidates) {
            RECT r{};
            if (!IsWindowVisible(c) || !GetWindowRect(c, &r)) continue;
            if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
                target = c;
                break;
            }
        }
    }
    if (!target) return;
    POINT client = screen;
    (void)ScreenToClient(target, &client);
    (void)SendMessageA(target, WM_MOUSEMOVE, 0,
                       MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
}

// Returns a copy, so a caller can destroy dialogs while going through it.
std::vector<HWND> dialog_windows() {
    std::lock_guard lock(ds().lock);
    return ds().order;
}

// Adds a control to a dialog that already exists. Its place comes from pixels, not from the dialog
// units in item. The control joins the dialog's list, so it is found by id and destroyed along
// with the dialog. Null if dialog is not one or the window cannot be created.
HWND dialog_add_control(HWND dialog, const dialog_item_template& item, RECT pixels) {
    {
        std::lock_guard lock(ds().lock);
        if (ds().dialogs.find(dialog) == ds().dialogs.end()) return nullptr;
    }
    HWND window = CreateWindowExA(0, kControlClass, item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style, pixels.left,
                                  pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top, dialog, nullptr,
                                  nullptr, nullptr);
    if (!window) return nullptr;
    control_record c;
    c.id = item.id;
    c.dialog = dialog;
    c.kind = item.klass;
    std::lock_guard lock(ds().lock);
    ds().controls[window] = std::move(c);
    dialog_record& record = ds().dialogs[dialog];
    record.controls.push_back(window);
    record.tmpl.items.push_back(item);
    return window;
}

WORD dialog_template_id(HWND dialog) {
    std::lock_guard lock(ds().lock);
    auto it = ds().dialogs.find(dialog);
    return it == ds().dialogs.end() ? 0 : it->second.template_id;
}

// A copy of the dialog's own template, including items added later by dialog_add_control; an empty
// template for other windows.
dialog_template dialog_template_of(HWND dialog) {
    std::lock_guard lock(ds().lock);
    auto it = ds().dialogs.find(dialog);
    return it == ds().dialogs.end() ? dialog_template{} : it->second.tmpl;
}

std::string dialog_control_kind(HWND control) {
    std::lock_guard lock(ds().lock);
    auto it = ds().controls.find(control);
    return it == ds().controls.end() ? std::string() : it->second.kind;
}

list_view_state dialog_list_view(HWND control) {
    std::lock_guard lock(ds().lock);
    auto it = ds().controls.find(control);
    return it == ds().controls.end() ? list_view_state{} : it->second.list;
}

std::vector<HWND> modeless_dialog_windows() {
    std::vector<HWND> candidates;
    {
        std::lock_guard lock(ds().lock);
        for (HWND d : ds().order) {
            const dialog_record& record = ds().dialogs[d];
            if (!record.modeless) continue;
            HWND parent = GetParent(d);
            // A dialog placed inside another dialog or a control belongs to that dialog's display,
            // so just the outer ones are listed.
            if (ds().dialogs.count(parent) || ds().controls.count(parent)) continue;
            candidates.push_back(d);
        }
    }
    std::erase_if(candidates, [](HWND d) { return !IsWindowVisible(d); });
    return candidates;
}

std::vector<std::string> dialog_control_items(HWND control) {
    std::lock_guard lock(ds().lock);
    std::vector<std::string> out;
    auto it = ds().controls.find(control);
    if (it != ds().controls.end())
        for (const item_record& item : it->second.items) out.push_back(item.text);
    return out;
}

int dialog_control_selection(HWND control) {
    std::lock_guard lock(ds().lock);
    auto it = ds().controls.find(control);
    return it == ds().controls.end() ? -1 : it->second.selection;
}

// Also serves progress bars and up-down controls, which use the same three fields. A window that
// is not a control gives a default slider_state.
slider_state dialog_slider(HWND control) {
    std::lock_guard lock(ds().lock);
    auto it = ds().controls.find(control);
    if (it == ds().controls.end()) return {};
    return {it->second.low, it->second.high, it->second.position};
}

std::vector<std::string> shown_tooltips() {
    std::vector<std::string> out;
    const DWORD now = GetTickCount();
    std::lock_guard lock(ds().lock);
    for (const auto& [window, t] : ds().tooltips) {
        // Unsigned subtraction gives the right age even after the tick count has wrapped round to
        // 0.
        const DWORD age = now - t.created;
        // With the default delays a tip is listed from 500 ms up to, not including, 5500 ms after
        // its window was created; one without a tool is not listed.
        if (t.tool && age >= t.initial && age < t.initial + t.autopop) out.push_back(t.text);
    }
    return out;
}

// Takes effect with the next modal dialog, as a running one works with its own copy. An empty
// driver brings back the real window.
void set_dialog_driver(dialog_driver_t driver) {
    std::lock_guard lock(ds().lock);
    ds().driver = std::move(driver);
}

dialog_driver_t dialog_driver() {
    std::lock_guard lock(ds().lock);
    return ds().driver;
}

namespace testing {

// Hands over the recorded beeps and empties the list, so each beep is reported once.
std::vector<UINT> take_beeps() {
    std::lock_guard lock(ds().lock);
    return std::exchange(ds().beeps, {});
}

}  // namespace testing

// True also for a window that is no dialog or no longer one, so a loop waiting on this stops when
// the dialog is destroyed.
bool dialog_ended(HWND dialog) {
    std::lock_guard lock(ds().lock);
    auto it = ds().dialogs.find(dialog);
    return it == ds().dialogs.end() || it->second.ended;
}

}  // namespace platform
