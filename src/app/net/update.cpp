#include "app/net/update.h"

#include "app/config/config_dialog.h"
#include "app/start/launcher_words.h"
#include "app/net/game_server.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "platform/commctrl.h"
#include "platform/win32/folder_lock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace dunvel::update {
namespace {

constexpr const char* kKeys[key_count] = {"name", "major", "minor", "revision", "file", "exec"};
constexpr char16_t kProductId[] = u"trelvash_27";
// The temporary-file attribute of downloaded files.
constexpr DWORD kTemporaryAttribute = 0x100;
// Posted by the download thread when new progress or an error waits for
// the dialog.
constexpr UINT kProgressMessage = 0x8000 + 0x130;

std::mutex g_info_lock;
std::multimap<int, std::string> g_info;

std::atomic<int32_t> g_cancel{0};

// What the download thread has for the dialog; the dialog takes it on
// kProgressMessage.
struct progress_t {
    std::mutex lock;
    std::string text;
    bool text_new = false;
    int position = 0;
    bool position_new = false;
    std::string error;
    bool posted = false;
};
progress_t g_progress;

struct worker_t {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    std::thread thread;
    // Ends the download thread's transfers as soon as the download is
    // cancelled: a stalled server must not hold the dialog.
    http::cancel_flag_t cancel;
};
worker_t g_worker;

// The update's words are the content's where it words them; its formats
// stay the program's, so no worded text is ever read as one: the values go
// into a worded text's places {0}, {1}, ...
std::string sjis(const char* utf8) { return launcher_words::WordSjis(utf8); }
std::string sjis(const char* utf8, std::initializer_list<std::string> args) {
    return launcher_words::WordSjis(utf8, args);
}

std::string narrow(const std::u16string& wide) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::u16string widen(std::string_view text) {
    const std::string s(text);
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string_view file_name_of(std::string_view url) {
    const size_t slash = url.find_last_of("/\\");
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

bool iprefix(std::string_view line, std::string_view key) {
    if (line.size() < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != key[i]) return false;
    return true;
}

void set_info(std::multimap<int, std::string> entries) {
    std::lock_guard lock(g_info_lock);
    g_info = std::move(entries);
}

// Hands progress to the dialog, posting once until the dialog has taken it.
void publish(HWND dialog, const std::string* text, int position, const std::string* error) {
    bool post = false;
    {
        std::lock_guard lock(g_progress.lock);
        if (text) {
            g_progress.text = *text;
            g_progress.text_new = true;
        }
        if (position >= 0) {
            g_progress.position = position;
            g_progress.position_new = true;
        }
        if (error) g_progress.error = *error;
        post = !g_progress.posted;
        g_progress.posted = true;
    }
    if (post) (void)PostMessageA(dialog, kProgressMessage, 0, 0);
}

void take_progress(HWND dialog) {
    std::string text, error;
    bool text_new = false, position_new = false;
    int position = 0;
    {
        std::lock_guard lock(g_progress.lock);
        text = g_progress.text;
        text_new = std::exchange(g_progress.text_new, false);
        position = g_progress.position;
        position_new = std::exchange(g_progress.position_new, false);
        error = std::exchange(g_progress.error, std::string());
        g_progress.posted = false;
    }
    if (text_new) (void)SetDlgItemTextA(dialog, kProgressText, text.c_str());
    if (position_new) (void)SendDlgItemMessageA(dialog, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    if (!error.empty()) {
        (void)MessageBoxA(dialog, error.c_str(), sjis("エラー").c_str(), MB_OK | MB_ICONSTOP);
        (void)EndDialog(dialog, 3);
    }
}

void start_worker(HWND dialog) {
    std::lock_guard lock(g_worker.lock);
    if (g_worker.thread.joinable()) g_worker.thread.join();
    g_worker.running = true;
    g_worker.cancel = std::make_shared<std::atomic<bool>>(false);
    g_worker.thread = std::thread([dialog, cancel = g_worker.cancel] {
        (void)http::SetThreadCancelFlag(cancel);
        UpdateDownloadThread(dialog);
        std::lock_guard done(g_worker.lock);
        g_worker.running = false;
        g_worker.ended.notify_all();
    });
}

// Sets the cancel flag, and ends the download thread's transfer under way.
void cancel_download() {
    g_cancel = 1;
    std::lock_guard lock(g_worker.lock);
    if (g_worker.cancel) g_worker.cancel->store(true);
}

// Waits up to 10 s for the download thread; then it is told to stop and
// joined, so that it never outlives the dialog.
void stop_worker() {
    std::unique_lock lock(g_worker.lock);
    if (!g_worker.thread.joinable()) return;
    (void)g_worker.ended.wait_for(lock, std::chrono::milliseconds(10000), [] { return !g_worker.running; });
    g_cancel = 1;
    if (g_worker.cancel) g_worker.cancel->store(true);
    std::thread thread = std::move(g_worker.thread);
    lock.unlock();
    thread.join();
}

void log_connect_failed(const char* address) {
    DebugPrintA("Connect failed(%d) : %s", static_cast<int>(GetLastError()), address);
}

// What asking the update endpoint gave: its answer, or why there is none.
struct asked_t {
    bool answered = false;
    std::string text;
    bool offline = false;  // no session: nothing was sent
    DWORD error = 0;       // the failed open or read
    DWORD status = 0;      // an answer other than 2xx
};

std::string query_url(const game_server::server_config_t& where) {
    return where.update + "?" + game_server::ProductQuery(where.edition);
}

// Sends the query and reads the answer (at most 4095 bytes); logs nothing,
// so that it may run on any thread.
asked_t ask(http::HttpHandle& client, const std::string& url) {
    asked_t out;
    if (!client.Online()) {
        out.offline = true;
        return out;
    }
    char buffer[4096] = {};
    DWORD received = 0;
    if (!client.OpenUrl(url.c_str())) {
        out.error = GetLastError();
        return out;
    }
    if (const DWORD status = client.StatusCode(); status < 200 || status > 299) {
        out.status = status;
        return out;
    }
    if (!client.Read(buffer, sizeof buffer - 1, &received)) {
        out.error = GetLastError();
        return out;
    }
    buffer[std::min<DWORD>(received, sizeof buffer - 1)] = '\0';
    out.answered = true;
    out.text = buffer;
    return out;
}

void log_asked(const asked_t& asked, const std::string& address) {
    if (asked.offline) return;
    if (asked.answered) {
        DebugPrintA("Update check(%lld) : %s", static_cast<long long>(ParseUpdateAnswer(asked.text).status),
                    address.c_str());
        return;
    }
    // An answer other than 2xx (a missing file, a server error, a proxy's
    // page) is never the update's text.
    if (asked.status) DebugPrintA("HTTP status %u : %s", static_cast<unsigned>(asked.status), address.c_str());
    else DebugPrintA("Connect failed(%d) : %s", static_cast<int>(asked.error), address.c_str());
}

// The start-up check on its worker thread, and its answer until the main
// thread takes it.
struct check_t {
    std::mutex lock;
    std::thread thread;
    http::cancel_flag_t cancel;
    UINT_PTR timer = 0;
    bool done = false;
    asked_t asked;
    std::string address;
};
check_t g_check;

// How often the main thread looks for the start-up check's answer.
constexpr UINT kCheckPollMs = 100;

bool answer_update(HWND owner, const std::string& text);

void on_check_timer(HWND, UINT, UINT_PTR, DWORD) {
    // The questions and the download are the player's, over the running
    // game: before the main loop (the start dialog) the answer waits.
    if (!startup::AppState().main_loop_running) return;
    asked_t asked;
    std::string address;
    std::thread thread;
    {
        std::lock_guard lock(g_check.lock);
        if (!g_check.done) return;
        (void)KillTimer(nullptr, g_check.timer);
        g_check.timer = 0;
        asked = std::move(g_check.asked);
        address = g_check.address;
        thread = std::move(g_check.thread);
    }
    if (thread.joinable()) thread.join();
    log_asked(asked, address);
    if (!asked.answered || ParseUpdateAnswer(asked.text).status != 101) return;
    const HWND window = startup::AppState().main_window;
    // A complete download means the game should end for the update; the
    // window's own close asks the player first, so nothing unsaved is lost.
    if (answer_update(window, asked.text) && window) (void)PostMessageA(window, WM_CLOSE, 0, 0);
}

// An answer other than 2xx (a missing file, a server error, a proxy's page)
// is never the update's text or file.
bool status_ok(const http::HttpHandle& client, const std::string& address) {
    const DWORD status = client.StatusCode();
    if (status >= 200 && status <= 299) return true;
    DebugPrintA("HTTP status %u : %s", static_cast<unsigned>(status), address.c_str());
    return false;
}

// The most one update may write, all its files together, unless
// "update.txt" says otherwise ("download_limit=BYTES").
constexpr uint64_t kDefaultDownloadLimit = uint64_t(1) << 30;

// Only a whole positive number of bytes is a limit: a sign, another
// character or a value past 64 bits leaves the default in force.
std::optional<uint64_t> read_limit(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

uint64_t download_limit() {
    int where = 0;
    ArchiveFindData found;
    if (!FindFile(u"update.txt", &where, &found)) return kDefaultDownloadLimit;
    DWORD size = 0;
    void* data = LoadFile(u"update.txt", &size, 0);
    if (!data) return kDefaultDownloadLimit;
    std::string_view text(static_cast<const char*>(data), size);
    uint64_t limit = kDefaultDownloadLimit;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("download_limit=")) {
            if (const std::optional<uint64_t> value = read_limit(line.substr(15))) {
                limit = *value;
            } else {
                const std::string shown(line.substr(15, 64));
                DebugPrintA("download_limit refused : %s", shown.c_str());
            }
        }
    }
    (void)LocalFree(data);
    return limit;
}

// A work file of this download's own in the update folder, made new (never
// through a link nor over another's file): two downloads at once each write
// their own and never take the other's for theirs. Its name is short and
// its own, not the final name with more added: any name the folder takes
// can be downloaded.
HANDLE create_work_file(std::u16string& name) {
    // The process's own token keeps programs apart, the serial its threads.
    static const uint32_t token = std::random_device{}();
    static std::atomic<uint32_t> serial{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char work[64];
        std::snprintf(work, sizeof work, ".%08x-%u.part", static_cast<unsigned>(token),
                      static_cast<unsigned>(serial.fetch_add(1)));
        name = UpdateFilePath(widen(work));
        if (name.empty()) return INVALID_HANDLE_VALUE;
        HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kTemporaryAttribute, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The update folder, made private to this user; empty when it cannot be.
std::u16string private_update_folder() {
    const std::u16string folder = UpdateFilePath(u"");
    if (folder.empty() || !platform::private_folder(folder)) {
        DebugPrintA("Update folder unusable : %s", narrow(folder).c_str());
        return {};
    }
    return folder;
}

}  // namespace

answer_t ParseUpdateAnswer(std::string_view text) {
    answer_t out;
    const size_t token_end = text.find_first_of(" \r\n");
    const std::string token(text.substr(0, token_end));
    out.status = std::strtoll(token.c_str(), nullptr, 10);
    if (token_end == std::string_view::npos) return out;
    std::string_view rest = text.substr(token_end + 1);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        for (int k = 0; k < key_count; ++k) {
            const std::string_view key = kKeys[k];
            if (!iprefix(line, key)) continue;
            if (line.size() > key.size() && line[key.size()] == '=')
                out.entries.emplace(k, std::string(line.substr(key.size() + 1)));
            break;
        }
    }
    return out;
}

std::multimap<int, std::string> UpdateInfo() {
    std::lock_guard lock(g_info_lock);
    return g_info;
}

std::string VersionText(const answer_t& answer) {
    std::string values[key_count];
    for (const auto& [key, value] : answer.entries) values[key] = value;
    const auto first = [&](int key) {
        auto it = answer.entries.find(key);
        return it == answer.entries.end() ? std::string() : it->second;
    };
    const auto word = [&](int key) { return static_cast<WORD>(std::atoi(values[key].c_str())); };
    const WORD revision = word(key_revision);
    const char letter = revision == 0 ? ' ' : static_cast<char>(revision + 96);
    return printed("%s ver.%d.%02d%c", first(key_name).c_str(), word(key_major), word(key_minor), letter);
}

bool CheckUpdateQuery(http::HttpHandle& client, std::string* answer) {
    if (!client.Online()) return false;
    const game_server::server_config_t where = game_server::ServerConfig();
    if (where.update.empty()) return false;
    DebugPrintA("Update check : %s", where.update.c_str());
    const asked_t asked = ask(client, query_url(where));
    log_asked(asked, where.update);
    if (!asked.answered) return false;
    if (answer) *answer = asked.text;
    return ParseUpdateAnswer(asked.text).status == 101;
}

bool RunUpdate(HWND owner) {
    // Nothing is asked, and nothing touched on disk, without a network the
    // player allowed and an update endpoint to ask.
    if (settings::Settings().ConnectNetwork == 0 || game_server::ServerConfig().update.empty()) return false;
    DeleteUpdateFiles();
    http::HttpHandle client;
    std::string text;
    const bool newer = CheckUpdateQuery(client, &text);
    client.Close();
    return newer && answer_update(owner, text);
}

void StartUpdateCheck() {
    StopUpdateCheck();
    if (settings::Settings().ConnectNetwork == 0) return;
    const game_server::server_config_t where = game_server::ServerConfig();
    if (where.update.empty()) return;
    DeleteUpdateFiles();
    DebugPrintA("Update check : %s", where.update.c_str());
    std::lock_guard lock(g_check.lock);
    g_check.cancel = std::make_shared<std::atomic<bool>>(false);
    g_check.done = false;
    g_check.asked = {};
    g_check.address = where.update;
    g_check.thread = std::thread([url = query_url(where), cancel = g_check.cancel] {
        (void)http::SetThreadCancelFlag(cancel);
        asked_t asked;
        {
            http::HttpHandle client;
            asked = ask(client, url);
        }
        std::lock_guard done(g_check.lock);
        g_check.asked = std::move(asked);
        g_check.done = true;
    });
    g_check.timer = SetTimer(nullptr, 0, kCheckPollMs, on_check_timer);
}

bool UpdateCheckPending() {
    std::lock_guard lock(g_check.lock);
    return g_check.timer != 0;
}

void StopUpdateCheck() {
    std::thread thread;
    {
        std::lock_guard lock(g_check.lock);
        if (g_check.cancel) g_check.cancel->store(true);
        if (g_check.timer) (void)KillTimer(nullptr, g_check.timer);
        g_check.timer = 0;
        g_check.done = false;
        thread = std::move(g_check.thread);
    }
    if (thread.joinable()) thread.join();
}

namespace {

// The answer "101" of a check: asks the player, downloads and hands over
// the folder; true after a complete download.
bool answer_update(HWND owner, const std::string& text) {
    // A declined check leaves nothing behind for a later download.
    set_info({});
    const answer_t answer = ParseUpdateAnswer(text);
    set_info(answer.entries);
    const std::string version = VersionText(answer);
    const std::string notice = sjis("環境設定でアップデートのチェックを行わないようにすることが出来ます。");
    if (MessageBoxA(owner, version.c_str(), sjis("確認").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        (void)MessageBoxA(owner, notice.c_str(), launcher_words::NoticeCaptionSjis().c_str(), MB_OK | MB_ICONINFORMATION);
        set_info({});
        return false;
    }
    static const bool registered = [] {
        platform::dialog_template t;
        t.x = 0;
        t.y = 0;
        t.cx = 240;
        t.cy = 62;
        t.style = WS_POPUP | WS_CAPTION;
        t.font = "メイリオ";
        t.point_size = 9;
        t.items = {
            {kProgressText, "static", 7, 7, 226, 18, 0x1, ""},
            {kProgressBar, "progress", 7, 28, 226, 10, 0, ""},
            {IDCANCEL, "button", 95, 43, 50, 14, 0, sjis("キャンセル")},
        };
        platform::register_dialog_template(kProgressTemplate, std::move(t));
        return true;
    }();
    (void)registered;
    const std::string title = sjis("{0} をダウンロードしています...", {version});
    const INT_PTR result = DialogBoxParamA(startup::AppState().instance, MAKEINTRESOURCEA(kProgressTemplate), owner,
                                           UpdateProgressDlgProc, reinterpret_cast<LPARAM>(title.c_str()));
    if (result != 1) return false;
    // The downloaded installer is not run here: the user gets its folder.
    const std::u16string folder = UpdateFilePath(u"");
    DebugPrintA("Update folder opened : %s", narrow(folder).c_str());
    (void)ShellExecuteW(owner, u"open", folder.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
    return true;
}

}  // namespace

std::u16string UpdateFilePath(std::u16string_view name) {
    if (name.empty()) {
        std::u16string any = UpdateFilePath(u"x.x");
        return any.substr(0, any.size() - 4);
    }
    const std::u16string n(name);
    const char16_t* path = MakePathW(3, kProductId, n.c_str());
    return path ? path : u"";
}

void DeleteUpdateFiles() {
    const std::u16string folder = UpdateFilePath(u"");
    if (folder.empty()) return;
    // Links are never followed nor removed, and a folder that is a link or
    // another user's is not entered. A folder a download holds (another
    // start's, still writing) is passed over.
    const platform::folder_lock lock(folder);
    if (lock.state() == platform::folder_lock::state_t::busy) {
        DebugPrintA("Update folder in use : %s", narrow(folder).c_str());
        return;
    }
    lock.remove_own_files();
}

INT_PTR UpdateProgressDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            if (lparam) (void)SetWindowTextA(dialog, reinterpret_cast<const char*>(lparam));
            (void)SendDlgItemMessageA(dialog, kProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
            (void)SendDlgItemMessageA(dialog, kProgressBar, PBM_SETSTEP, 1, 0);
            g_cancel = 0;
            {
                std::lock_guard lock(g_progress.lock);
                g_progress.text.clear();
                g_progress.error.clear();
                g_progress.text_new = g_progress.position_new = g_progress.posted = false;
                g_progress.position = 0;
            }
            start_worker(dialog);
            return TRUE;
        case kProgressMessage:
            take_progress(dialog);
            return TRUE;
        case WM_COMMAND: {
            const WORD id = LOWORD(wparam);
            if (id == 1 || id == 3) {
                (void)EndDialog(dialog, id);
                return TRUE;
            }
            if (id == IDCANCEL) {
                const std::string question = sjis("アップデートを中断しますか？");
                if (MessageBoxA(dialog, question.c_str(), sjis("確認").c_str(),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
                    const std::string notice = sjis("環境設定でアップデートのチェックを行わないようにすることが出来ます。");
                    (void)MessageBoxA(dialog, notice.c_str(), launcher_words::NoticeCaptionSjis().c_str(), MB_OK | MB_ICONINFORMATION);
                    cancel_download();
                }
                return TRUE;
            }
            return FALSE;
        }
        case WM_DESTROY:
            stop_worker();
            return TRUE;
        default: return FALSE;
    }
}

namespace {

// One file of the update, with the size its server announced.
struct update_file {
    std::string url;
    uint32_t size;
};

std::string download_error_of(const std::string& url) {
    return sjis("{0} のダウンロードでエラーが発生しました。\nアップデートを中断します。", {url});
}

std::string creation_error_of(const std::string& path) {
    return sjis("{0} の作成に失敗しました。\nアップデートを中断します。", {path});
}

// Asks each file's size before anything is written; together they must stay
// within the limit. The text to tell when a file cannot be asked or is too
// large.
std::optional<std::string> ask_sizes(http::HttpHandle& client, const std::vector<std::string>& files, uint64_t limit,
                                     std::vector<update_file>& list, uint64_t& total) {
    for (const std::string& url : files) {
        char length[128] = {};
        DWORD size = sizeof length;
        if (!client.OpenUrl(url.c_str())) {
            log_connect_failed(url.c_str());
            return download_error_of(url);
        }
        if (!status_ok(client, url)) {
            return sjis("{0} のダウンロードでエラーが発生しました(HTTP {1})。\nアップデートを中断します。",
                        {url, std::to_string(client.StatusCode())});
        }
        if (!client.QueryHeader(HTTP_QUERY_CONTENT_LENGTH, length, &size)) {
            log_connect_failed(url.c_str());
            return download_error_of(url);
        }
        char* stop = nullptr;
        const unsigned long long announced = std::strtoull(length, &stop, 10);
        // A size that is no number, or more than the update may write with
        // the files before it, is refused before anything is written.
        if (stop == length || length[0] == '-' || announced > 0xFFFFFFFFu || announced > limit - std::min(total, limit)) {
            return sjis("{0} の大きさ({1})が上限を超えています。\nアップデートを中断します。", {url, length});
        }
        const auto bytes = static_cast<uint32_t>(announced);
        total += bytes;
        list.push_back({url, bytes});
        client.CloseRequest();
    }
    return std::nullopt;
}

}  // namespace

void UpdateDownloadThread(HWND dialog) {
    std::vector<update_file> list;
    std::vector<char> buffer;
    bool ended = false;  // the dialog was told to end (error box)
    http::HttpHandle client;
    std::vector<std::string> files;
    for (const auto& [key, value] : UpdateInfo())
        if (key == key_file) files.push_back(value);
    // The update folder's lock while this download writes there.
    const platform::folder_lock* hold = nullptr;

    const auto finish = [&](bool post_failure) {
        buffer.clear();
        buffer.shrink_to_fit();
        client.Close();
        if (post_failure && !ended) (void)PostMessageA(dialog, WM_COMMAND, 3, 0);
        set_info({});
    };
    // A cancelled download leaves nothing behind.
    const auto cancel_end = [&] {
        buffer.clear();
        buffer.shrink_to_fit();
        client.Close();
        if (hold) hold->remove_own_files();
        else DeleteUpdateFiles();
        DebugPrintA("Download cancelled : %s", narrow(UpdateFilePath(u"")).c_str());
        (void)PostMessageA(dialog, WM_COMMAND, 3, 0);
        set_info({});
    };
    const auto error_end = [&](const std::string& text) {
        // A transfer the player's cancel ended is no error to tell.
        if (g_cancel) return cancel_end();
        DebugPrintA("%s", text.c_str());
        publish(dialog, nullptr, -1, &text);
        ended = true;
        finish(true);
    };

    if (!client.Online() || files.empty()) return finish(true);
    const std::u16string folder = private_update_folder();
    if (folder.empty()) {
        const std::u16string named = UpdateFilePath(u"");
        return error_end(creation_error_of(named.empty() ? std::string("trelvash_27") : narrow(named)));
    }
    // Held until the thread ends: another start's clean-up passes over the
    // folder, and a second download is refused, while this one writes.
    const platform::folder_lock lock(folder);
    if (lock.state() == platform::folder_lock::state_t::busy)
        return error_end(sjis("{0} は別のダウンロードが使用中です。\nアップデートを中断します。", {narrow(folder)}));
    if (lock.state() != platform::folder_lock::state_t::held) return error_end(creation_error_of(narrow(folder)));
    hold = &lock;
    const uint64_t limit = download_limit();
    uint64_t total = 0;
    if (auto error = ask_sizes(client, files, limit, list, total)) return error_end(*error);

    uint64_t done = 0;
    for (const update_file& e : list) {
        const std::string_view name = file_name_of(e.url);
        const std::u16string target = name.empty() || name == "." || name == ".." ? u"" : UpdateFilePath(widen(name));
        const std::string creation_error = creation_error_of(target.empty() ? e.url : narrow(target));
        const std::string download_error = download_error_of(e.url);
        // A name that is empty, "." or ".." would name the folder or its parent.
        if (target.empty()) return error_end(creation_error);
        // The file is written under a work name of this download's own and
        // takes its real name only when whole.
        std::u16string partial;
        HANDLE file = create_work_file(partial);
        if (file == INVALID_HANDLE_VALUE) return error_end(creation_error);
        bool file_open = true;
        const auto fail = [&](const std::string& text) {
            if (file_open) (void)CloseHandle(file);
            (void)DeleteFileW(partial.c_str());
            error_end(text);
        };
        DebugPrintA("Download(%u) : %s", static_cast<unsigned>(e.size), e.url.c_str());
        if (!client.OpenUrl(e.url.c_str())) return fail(download_error);
        if (!status_ok(client, e.url)) return fail(download_error);
        Sleep(100);
        DWORD ready = 0;
        (void)client.DataAvailable(&ready);
        if (buffer.size() < ready) buffer.assign(ready, '\0');
        DWORD last_text = timeGetTime();
        uint64_t file_done = 0;
        bool previous_empty = false;
        while (!g_cancel) {
            const uint64_t per_mille = total ? done * 1000 / total : 0;
            const DWORD now = timeGetTime();
            if (now - last_text >= 100 || previous_empty) {
                const std::string text =
                    sjis("{0} をダウンロードしています({1}/{2})\n{3}.{4}% 完了しました。",
                         {std::string(name), FormatByteSize(file_done), FormatByteSize(e.size),
                          std::to_string(per_mille / 10), std::to_string(per_mille % 10)});
                publish(dialog, &text, static_cast<int>(per_mille), nullptr);
                last_text = now;
            } else {
                publish(dialog, nullptr, static_cast<int>(per_mille), nullptr);
            }
            if (previous_empty) break;
            DWORD got = 0;
            if (!client.ReadOnce(buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                return fail(download_error);
            // Never more than the server announced.
            if (file_done + got > e.size) {
                DebugPrintA("Download larger than announced (%u) : %s", static_cast<unsigned>(e.size), e.url.c_str());
                return fail(download_error);
            }
            DWORD written = 0;
            if (got > 0 && (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got))
                return fail(creation_error);
            file_done += got;
            done += got;
            previous_empty = got == 0;
            // Reads do not wait for the network: an empty one ends the file
            // only when the answer has nothing more to come.
            if (previous_empty) {
                DWORD more = 0;
                if (!client.DataAvailable(&more)) return fail(download_error);
                if (more > 0) {
                    previous_empty = false;
                    if (buffer.size() < more) buffer.assign(more, '\0');
                }
            }
        }
        const bool flushed = FlushFileBuffers(file) != 0;
        // What the work file holds, not only what was handed to it, is the
        // size checked: it is the file that takes the real name.
        LARGE_INTEGER held{};
        const bool sized = GetFileSizeEx(file, &held) != 0;
        (void)CloseHandle(file);
        file_open = false;
        client.CloseRequest();
        if (g_cancel) {
            (void)DeleteFileW(partial.c_str());
            break;
        }
        if (file_done != e.size) {
            DebugPrintA("Download shorter than announced (%u of %u) : %s", static_cast<unsigned>(file_done),
                        static_cast<unsigned>(e.size), e.url.c_str());
            return fail(download_error);
        }
        if (!flushed || !sized || static_cast<uint64_t>(held.QuadPart) != e.size) return fail(creation_error);
        if (!MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(creation_error);
    }
    if (g_cancel) return cancel_end();
    buffer.clear();
    client.Close();
    DebugPrintA("Download complete(%llu) : %s", static_cast<unsigned long long>(done), narrow(folder).c_str());
    Sleep(1000);
    (void)PostMessageA(dialog, WM_COMMAND, 1, 0);
    set_info({});
}

}  // namespace dunvel::update
