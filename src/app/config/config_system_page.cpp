// The "動作環境" page: the machine in brief, the log in full.
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "device/d3d_app.h"
#include "device/dsound_device.h"
#include "device/font_desc.h"
#include "engine/log.h"
#include "engine/system.h"
#include "engine/system_report.h"
#include "platform/gdi.h"
#include "platform/win32/win32_volume.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dunvel::config {
namespace system_page {

// These ids tie the page to register_system_page in config_templates.cpp, which places controls
// under the same numbers. A number changed on one side only leaves the calls here addressing a
// control that is not there.
constexpr int kCpu = 1217, kClock = 1218, kMemory = 1219, kOs = 1220, kDriveList = 1356, kDriveName = 1221;
constexpr int kDriveFree = 1222, kDriveTotal = 1223, kVideo = 1224, kVideoVersion = 1225, kSound = 1226;
constexpr int kSoundVersion = 1227, kDetailBox = 1228, kCopyButton = 1229, kDetail = 1230;
// show_detail hides and disables exactly these controls when the log takes their place. The group
// boxes around them cannot be listed, since nearly all of them share the id -1. A new summary
// field has to be added here or it stays up beside the log.
constexpr int kSummary[] = {kCpu, kClock, kMemory, kOs, kDriveList, kDriveName, kDriveFree, kDriveTotal,
                            kVideo, kVideoVersion, kSound, kSoundVersion};

const ConfigPageHelpEntry kHelp[] = {
    {1228, "動作環境の表示方法を変更します。"},
    {1229, "現在の動作環境などをクリップボードにコピーします。\r\nサポートメールを送る際にCtrl+Vで貼り付けます。"},
};

// What the page holds while it lives.
struct page_state_t {
    // Handed to the system from WM_CTLCOLORSTATIC, which does not take ownership, so it must live
    // as long as the page can paint.
    HBRUSH brush = nullptr;
    // Stays null when there is no default font description; the detail edit then keeps the font it
    // was created with.
    HFONT font = nullptr;
};
// One state for the process: init_page overwrites the handles without freeing any, so a page must
// have gone through close_page before the next one is initialised.
page_state_t g_state;

// The log file's UTF-16 text up to its first zero, its byte-order mark kept;
// false when it cannot be read.
bool read_log_text(std::u16string& text) {
    text.clear();
    const std::u16string path = GetLogFilePath();
    if (path.empty()) return false;
    // Sharing for writing lets the open succeed while the log is still held open by a writer;
    // without it the call would fail with a sharing violation.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // All bytes are gathered before decoding, so a two-byte unit that falls across two reads is
    // still put together correctly.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    (void)CloseHandle(file);
    // Stopping at i + 1 drops an odd last byte: 5 bytes give two units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: the bytes 0x42 0x30 become 0x3042.
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return true;
}

// Code page 932 of UTF-16 text for a control; the byte-order mark has no
// character there and is left out.
std::string cp932_of(const std::u16string& text) {
    const std::u16string shown = !text.empty() && text[0] == 0xFEFF ? text.substr(1) : text;
    if (shown.empty()) return {};
    // With length -1 the count includes the terminating zero. One kanji gives 3, the buffer takes
    // all 3 bytes, and the resize below cuts it back to 2.
    const int bytes = WideCharToMultiByte(932, 0, shown.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    (void)WideCharToMultiByte(932, 0, shown.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

void set_text(HWND page, int id, const std::string& text) { (void)SetDlgItemTextA(page, id, text.c_str()); }

void drive_selected(HWND page) {
    const auto selected = SendDlgItemMessageA(page, kDriveList, CB_GETCURSEL, 0, 0);
    // The item data holds the drive index 0..25, which differs from the row as soon as a letter is
    // absent: with only C and E present, row 1 carries 4.
    const LRESULT index = selected < 0 ? CB_ERR : SendDlgItemMessageA(page, kDriveList, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    // CB_ERR is negative, so an empty list or no selection ends here and blanks the three fields
    // instead of asking for a drive that does not exist.
    if (index < 0 || index >= 26) {
        for (int id : {kDriveName, kDriveFree, kDriveTotal}) set_text(page, id, "");
        return;
    }
    const DriveReport drive = GetDriveReport(static_cast<int>(index));
    std::string name = drive.label;
    // Label "DATA" with "NTFS" gives "DATA (NTFS)", no label gives "NTFS", and no file system
    // leaves the label alone.
    if (!drive.file_system.empty()) name += name.empty() ? drive.file_system : " (" + drive.file_system + ")";
    set_text(page, kDriveName, name);
    set_text(page, kDriveFree, FormatByteSize(drive.free_bytes));
    set_text(page, kDriveTotal, FormatByteSize(drive.total_bytes));
}

void fill_drives(HWND page, const SystemReport& report) {
    (void)SendDlgItemMessageA(page, kDriveList, CB_RESETCONTENT, 0, 0);
    LRESULT chosen = -1;
    for (int i = 0; i < 26; ++i) {
        if (!(report.drives[i] & kDrivePresent)) continue;
        // A drive stands for a mounted file system: it is named by where that
        // is mounted, as a Linux user knows it.
        const std::string mount = platform::drive_mount_point(i);
        char letter[8];
        std::snprintf(letter, sizeof letter, " %c: ", 'A' + i);
        const std::string text = mount.empty() ? std::string(letter) : " " + mount + " ";
        // The row the combo reports is used rather than a counter, so the index is attached to the
        // right entry wherever the combo put it.
        const auto at =
            SendDlgItemMessageA(page, kDriveList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        (void)SendDlgItemMessageA(page, kDriveList, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
        // The last drive with this flag wins; when none has it, row 0 is selected.
        if (report.drives[i] & kDriveTemporary) chosen = at;
    }
    (void)SendDlgItemMessageA(page, kDriveList, CB_SETCURSEL, static_cast<WPARAM>(chosen >= 0 ? chosen : 0), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the fields must be filled by hand the first time.
    drive_selected(page);
}

void init_page(HWND page) {
    PrepareConfigPage(page);
    (void)CheckDlgButton(page, kDetailBox, BST_UNCHECKED);
    HWND detail = GetDlgItem(page, kDetail);
    (void)ShowWindow(detail, SW_HIDE);
    g_state.brush = CreateSolidBrush(RGB(30, 30, 30));
    if (const D3DFont::SDesc* mono = DefaultFontDesc()) {
        LOGFONTA font = mono->logfont;
        // The height follows the window's scale: at 1.5 the 12 becomes 18.
        font.lfHeight = static_cast<LONG>(12 * GetWindowDpiScale(page).y);
        g_state.font = CreateFontIndirectA(&font);
        if (g_state.font && detail) (void)SendMessageA(detail, WM_SETFONT, reinterpret_cast<WPARAM>(g_state.font), 0);
    }
    std::u16string log;
    if (read_log_text(log)) set_text(page, kDetail, cp932_of(log));
    const SystemReport& report = GetSystemReport();
    set_text(page, kCpu, report.name);
    set_text(page, kClock, FormatProcessorClock(report.frequency));
    set_text(page, kOs, report.os_text);
    set_text(page, kMemory, FormatByteSize(report.memory.ullTotalPhys));
    fill_drives(page, report);
    // Without a D3DApp the adapter name is left as it is and the version reads "0.00.00.0000".
    if (const D3DApp* app = D3DApp::instance()) {
        set_text(page, kVideo, app->adapter_identifier.Description);
        set_text(page, kVideoVersion, FormatDriverVersion(static_cast<uint64_t>(app->adapter_identifier.DriverVersion.QuadPart)));
    } else {
        set_text(page, kVideoVersion, FormatDriverVersion(0));
    }
    const std::vector<SoundDriverInfo>& drivers = SoundDriverList();
    set_text(page, kSound, drivers.empty() ? std::string() : drivers.front().name);
    set_text(page, kSoundVersion, drivers.empty() ? FormatDriverVersion(0) : SoundDriverVersionText(drivers.front()));
    AttachHelpTexts(page, kHelp);
}

void show_detail(HWND page, bool detail) {
    for (int id : kSummary) {
        HWND control = GetDlgItem(page, id);
        (void)EnableWindow(control, detail ? FALSE : TRUE);
        (void)ShowWindow(control, detail ? SW_HIDE : SW_SHOW);
    }
    HWND log = GetDlgItem(page, kDetail);
    (void)EnableWindow(log, detail ? TRUE : FALSE);
    (void)ShowWindow(log, detail ? SW_SHOWNA : SW_HIDE);
    // The repaint hook is on only while the log is visible; passing null on the way back restores
    // the control's own procedure.
    SetInvalidateOnPaint(detail ? log : nullptr);
}

void copy_log(HWND page) {
    std::u16string log;
    if (!read_log_text(log)) return;
    // CF_UNICODETEXT needs a terminating zero, hence one unit more: 10 units take 22 bytes.
    const SIZE_T bytes = (log.size() + 1) * sizeof(char16_t);
    // SetClipboardData requires a movable block.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return;
    if (auto* units = static_cast<char16_t*>(GlobalLock(block))) {
        std::copy(log.begin(), log.end(), units);
        units[log.size()] = 0;
        (void)GlobalUnlock(block);
    }
    if (!OpenClipboard(page)) {
        (void)GlobalFree(block);
        return;
    }
    (void)EmptyClipboard();
    // On success the system owns the block and it must not be freed here; only a refused block is
    // still ours.
    if (!SetClipboardData(CF_UNICODETEXT, block)) (void)GlobalFree(block);
    (void)CloseClipboard();
}

void close_page(HWND page) {
    // The order matters. WM_DESTROY reaches the page while its children still exist, so the hook
    // can be taken off and the font detached from the edit before the font is deleted.
    SetInvalidateOnPaint(nullptr);
    if (HWND detail = GetDlgItem(page, kDetail)) (void)SendMessageA(detail, WM_SETFONT, 0, 0);
    if (g_state.font) (void)DeleteObject(g_state.font);
    if (g_state.brush) (void)DeleteObject(g_state.brush);
    g_state = {};
}

LRESULT InvalidateOnPaintProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWL_USERDATA));
    // Marking the whole control dirty before its own procedure paints widens the update region, so
    // it redraws completely instead of only the strip that was exposed. The paint that follows
    // validates the region again, so this does not loop.
    if (message == WM_PAINT) (void)InvalidateRect(control, nullptr, TRUE);
    return previous ? CallWindowProcA(previous, control, message, wparam, lparam)
                    : DefWindowProcA(control, message, wparam, lparam);
}

}  // namespace system_page

// The value counts hundredths of a megahertz, and the digits are cut off, not rounded: 99999 gives
// "999.99MHz", 100000 gives "1.00GHz" and 345678 gives "3.45GHz".
std::string FormatProcessorClock(uint32_t clock) {
    char text[32];
    if (clock < 100000) std::snprintf(text, sizeof text, "%u.%02uMHz", clock / 100, clock % 100);
    else std::snprintf(text, sizeof text, "%u.%02uGHz", clock / 100000, (clock / 1000) % 100);
    return text;
}

// Four 16-bit fields, highest first: 0x0001000200030004 gives "1.02.03.0004".
std::string FormatDriverVersion(uint64_t version) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%02u.%02u.%04u", static_cast<unsigned>(version >> 48),
                  static_cast<unsigned>((version >> 32) & 0xFFFF), static_cast<unsigned>((version >> 16) & 0xFFFF),
                  static_cast<unsigned>(version & 0xFFFF));
    return text;
}

std::string SoundDriverVersionText(const SoundDriverInfo& driver) {
    const uint64_t version = (static_cast<uint64_t>(driver.version_high) << 32) | driver.version_low;
    // Linux sound drivers carry no version resource: the sound server or
    // driver the output goes through ("pulseaudio", "alsa") says more.
    if (version == 0 && !driver.file.empty()) return driver.file;
    return FormatDriverVersion(version);
}

// Moves the repaint hook to `control`, or just removes it for null. At most one control is tracked
// at a time, and its former procedure is kept in its GWL_USERDATA, where InvalidateOnPaintProc
// looks for it; nothing else may use that slot meanwhile.
void SetInvalidateOnPaint(HWND control) {
    static HWND subclassed = nullptr;
    if (subclassed && subclassed != control && IsWindow(subclassed)) {
        const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(subclassed, GWL_USERDATA));
        // If someone has subclassed the control on top of us, putting the old procedure back would
        // cut them off, so the chain and the stored pointer are left intact.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(subclassed, GWLP_WNDPROC)) == &system_page::InvalidateOnPaintProc) {
            (void)SetWindowLongPtrA(subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            (void)SetWindowLongPtrA(subclassed, GWL_USERDATA, 0);
        }
    }
    subclassed = nullptr;
    if (!control) return;
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
    // A control already hooked must not be hooked again: the procedure would be saved as its own
    // predecessor and call itself without end. The predecessor is stored before the switch so that
    // the first message finds it.
    if (current != &system_page::InvalidateOnPaintProc) {
        (void)SetWindowLongPtrA(control, GWL_USERDATA, reinterpret_cast<LONG_PTR>(current));
        (void)SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&system_page::InvalidateOnPaintProc));
    }
    subclassed = control;
}

INT_PTR SystemInfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: system_page::init_page(page); return 1;
        case WM_CTLCOLORSTATIC: {
            // Read-only and disabled edits send this message as well as static texts; for
            // everything but the log, 0 keeps the default colours.
            if (reinterpret_cast<HWND>(lparam) != GetDlgItem(page, system_page::kDetail)) return 0;
            auto dc = reinterpret_cast<HDC>(wparam);
            (void)SetTextColor(dc, RGB(200, 200, 200));
            (void)SetBkColor(dc, RGB(30, 30, 30));
            (void)SetBkMode(dc, OPAQUE);
            // The brush has the same colour as the text background set above, so the area behind
            // and beside the characters looks even.
            return reinterpret_cast<INT_PTR>(system_page::g_state.brush);
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const auto code = static_cast<WORD>(HIWORD(wparam));
            if (id == system_page::kDriveList && code == CBN_SELCHANGE) {
                system_page::drive_selected(page);
                return 1;
            }
            if (code != BN_CLICKED) return 0;
            if (id == system_page::kDetailBox) system_page::show_detail(page, IsDlgButtonChecked(page, system_page::kDetailBox) == BST_CHECKED);
            else if (id == system_page::kCopyButton) system_page::copy_log(page);
            return 1;
        }
        case WM_DESTROY: system_page::close_page(page); return 0;
        default: return 0;
    }
}

}  // namespace dunvel::config
