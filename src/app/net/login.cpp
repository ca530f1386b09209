/*
 * Keeps the game-server account, tests it with a login request on a worker thread, and drives the
 * network controls of the launcher page and the settings dialog. Leaving an edit packs both edits
 * into one blob for the registry and the game-server module, and refreshing a page unpacks it
 * again. A test leaves its outcome under a lock and posts a message, so the page shows it on its
 * own thread. The parameters of the server's answer stay in shared state, where lookups walk
 * through them one match at a time.
 */
#include "app/net/login.h"

#include "app/config/config_dialog.h"
#include "app/net/game_server.h"
#include "app/net/http_client.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "app/net/update.h"
#include "platform/commctrl.h"
#include "engine/registry.h"
#include "engine/savefile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::login {
namespace {

constexpr DWORD kEditStylePassword = 0x20;
// Ample for a packed account: 79 bytes at three characters each give 237 per edit, and with the 9
// of "username=" and the 10 of "&password=" the text is at most 493 characters.
constexpr size_t kAccountBuffer = 1024;
// Bytes read from each edit: 79 and the terminator.
constexpr int kEditBytes = 80;

std::string sjis(const char* utf8) { return config::Sjis(utf8); }

// `lock` guards everything here except `logged_in`, which is atomic and read without it.
struct parameters_state_t {
    std::mutex lock;
    parameters_t pairs;
    std::atomic<int32_t> logged_in{0};
    // GetLoginParam's place: the name given last and where to go on.
    std::string name;
    // Index in `pairs` where the next search begins. It goes back to 0 whenever the list is
    // replaced or emptied, since the old position means nothing there.
    size_t next = 0;
    // A copy of the value found last. GetLoginParam hands out a pointer into it, which therefore
    // survives a change of `pairs`.
    std::string result;
};
parameters_state_t& state() {
    static parameters_state_t s;
    return s;
}

// The running test's handle and what it left for its page.
struct thread_state_t {
    std::mutex lock;
    std::condition_variable ended;
    // Set from the start of a test until its thread has finished the work; null means that a new
    // test may start.
    HANDLE handle = nullptr;
    // With `failed` set the request got no answer, and `status` and `message` keep their defaults.
    struct outcome_t {
        HWND page = nullptr;
        bool failed = false;
        int64_t status = -1;
        std::string message;
    };
    std::optional<outcome_t> outcome;
};
thread_state_t& thread_state() {
    static thread_state_t s;
    return s;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The cast keeps bytes from 0x80 from reaching tolower as negative values, for which it is
    // undefined.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void wipe(char* text, size_t size) {
    // Volatile makes the compiler keep these stores although the buffer is not read afterwards.
    volatile char* p = text;
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// The launcher's page speaks the game's language; the settings dialog's
// network page is the program's own, in Japanese.
HWND& launcher_page() {
    static HWND page = nullptr;
    return page;
}
std::string caption(HWND page, const char* japanese) {
    // The null test matters: without it a null page would count as the launcher's while no
    // launcher page exists.
    return page && page == launcher_page() ? launcher_words::WordSjis(japanese) : sjis(japanese);
}

void set_caption_idle(HWND page) { (void)SetDlgItemTextA(page, kLoginTest, caption(page, "ログインテスト").c_str()); }

// Shows what the finished test left for this page.
void show_outcome(HWND page) {
    // Taken out under the lock but shown after it is released: a message box lasts until the user
    // closes it, and the worker needs the same lock. An outcome meant for another page stays where
    // it is.
    std::optional<thread_state_t::outcome_t> outcome;
    {
        std::lock_guard lock(thread_state().lock);
        if (thread_state().outcome && thread_state().outcome->page == page) outcome = std::move(thread_state().outcome);
        // A moved-from optional still holds a value, so it has to be reset or the emptied outcome
        // would be shown again.
        if (outcome) thread_state().outcome.reset();
    }
    if (!outcome) return;
    if (outcome->failed) {
        (void)MessageBoxA(page, sjis(game_server::kConnectionFailed).c_str(), caption(page, "エラー").c_str(), MB_OK);
    } else {
        const char* title = outcome->status == 100 ? "ログインに成功しました" : "エラー";
        (void)MessageBoxA(page, outcome->message.c_str(), caption(page, title).c_str(), MB_OK);
    }
    std::fill(outcome->message.begin(), outcome->message.end(), '\0');
    (void)EnableWindow(GetDlgItem(page, kLoginTest), TRUE);
    set_caption_idle(page);
}

DWORD login_thread_entry(LPVOID page) {
    LoginTestThread(static_cast<HWND>(page));
    // Closing the handle does not end the thread; it only gives up the reference. Clearing it
    // under the lock lets StartLoginTest accept the next test and fulfils the condition
    // WaitForLoginTest waits for.
    std::lock_guard lock(thread_state().lock);
    if (thread_state().handle) (void)CloseHandle(thread_state().handle);
    thread_state().handle = nullptr;
    thread_state().ended.notify_all();
    return 0;
}

// Runs when either edit loses the focus and stores both together. The login state is dropped
// because it belonged to the account held before.
void store_account(HWND page) {
    char user[kEditBytes] = {}, password[kEditBytes] = {};
    (void)GetDlgItemTextA(page, kUserName, user, kEditBytes);
    (void)GetDlgItemTextA(page, kPassword, password, kEditBytes);
    std::vector<uint8_t> blob = PackAccount(user, password);
    wipe(user, sizeof user);
    wipe(password, sizeof password);
    if (!blob.empty())
        (void)SetRegistryValue(HKEY_CURRENT_USER, u"main", "UserAccount", REG_BINARY, blob.data(),
                               static_cast<DWORD>(blob.size()));
    // Comes after the registry write, which still reads the blob that is moved away here.
    game_server::SetStoredAccount(std::move(blob));
    ClearLoggedIn();
}

// "No" is the default button, and any answer but "Yes" leaves everything as it was. Emptying the
// edits by code sends no EN_KILLFOCUS, so it does not store a blank account.
void clear_account(HWND page) {
    if (MessageBoxA(page, caption(page, "本当にクリアしても良いですか？").c_str(), caption(page, "確認").c_str(),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    game_server::SetStoredAccount({});
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "UserAccount");
    ClearLoginParameters();
    ClearLoggedIn();
    (void)SetDlgItemTextA(page, kUserName, "");
    (void)SetDlgItemTextA(page, kPassword, "");
}

void store_switch(HWND page, int id, DWORD* setting, const char* name) {
    *setting = IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
    (void)SetRegistryDwordIfChanged(*setting, 1, u"main", name);
    // The refresh reads the same settings object, so it must follow the assignment through
    // `setting`.
    RefreshNetworkControls(page);
}

// The value of "key=" in `text` up to the next "&", decoded into `out`
// (`capacity` bytes, truncated); the view after the value. False without the
// key.
bool account_field(std::string_view* text, const char* key, char* out, size_t capacity) {
    // Values are URL-encoded, so a "&" in the text is a separator. From
    // "username=a%26b&password=c" the key "username=" yields "a&b" and leaves "&password=c" for
    // the next call.
    const size_t at = text->find(key);
    if (at == std::string_view::npos) return false;
    std::string_view value = text->substr(at + std::strlen(key));
    const size_t end = value.find('&');
    *text = end == std::string_view::npos ? std::string_view() : value.substr(end);
    value = value.substr(0, end);
    std::string raw(value);
    (void)http::UrlDecode(raw.c_str(), out, capacity);
    wipe(raw.data(), raw.size());
    return true;
}

void show_account(HWND page) {
    std::vector<uint8_t> blob = game_server::StoredAccount();
    if (blob.empty()) return;
    DWORD size = 0;
    char* text = static_cast<char*>(ZipToByte(blob.data(), blob.size(), &size));
    std::fill(blob.begin(), blob.end(), uint8_t{0});
    if (!text) return;
    char decoded[kAccountBuffer] = {};
    // The packed text includes its terminator; strnlen also bounds the view by `size` should there
    // be none.
    std::string_view view(text, strnlen(text, size));
    if (account_field(&view, "username=", decoded, sizeof decoded)) {
        (void)SetDlgItemTextA(page, kUserName, decoded);
        // The buffer is reused for the password, so the name is cleared first.
        wipe(decoded, sizeof decoded);
        if (account_field(&view, "password=", decoded, sizeof decoded)) (void)SetDlgItemTextA(page, kPassword, decoded);
    }
    wipe(decoded, sizeof decoded);
    wipe(text, size);
    (void)LocalFree(text);
}

}  // namespace

// Reads the status line, then "name=value" lines until the tokens run out or kMaxParameters pairs
// are kept. Without a status line the answer counts as not found and has the message "Error" and
// no parameters.
login_answer_t ParseLoginAnswer(std::string_view text) {
    login_answer_t out;
    game_server::tokenizer_t tokens{text};
    const game_server::status_line_t line = game_server::ParseStatusLine(tokens);
    if (!line.found) {
        out.message = "Error";
        return out;
    }
    out.found = true;
    out.status = line.status;
    out.message = line.message;
    while (out.parameters.size() < kMaxParameters) {
        std::string_view name;
        if (!tokens.next("=", &name)) break;
        std::string_view value;
        const char after = tokens.peek();
        // A line end directly after "=" means an empty value: "a=" and CR LF gives the pair "a"
        // and "". No value token is taken then, since it would have to come from the following
        // line.
        if (after != '\r' && after != '\n') {
            if (!tokens.next("\r\n", &value)) break;
        }
        out.parameters.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

parameters_t LoginParameters() {
    std::lock_guard lock(state().lock);
    return state().pairs;
}

void ClearLoginParameters() {
    std::lock_guard lock(state().lock);
    state().pairs.clear();
    state().next = 0;
}

// Replaces the whole list. The name searched last is kept, so a GetLoginParam(nullptr) afterwards
// looks for it from the start of the new list.
void StoreLoginParameters(parameters_t parameters) {
    std::lock_guard lock(state().lock);
    state().pairs = std::move(parameters);
    state().next = 0;
}

// A name starts a new search and null continues the last one, ignoring case. With a=1, b=2, A=3,
// asking for "a" gives "1", null then gives "3", and null again gives nullptr. The pointer holds
// until the next successful lookup, which overwrites `result`.
const char* GetLoginParam(const char* name) {
    parameters_state_t& s = state();
    std::lock_guard lock(s.lock);
    if (name) {
        s.name = name;
        s.next = 0;
    }
    for (size_t i = s.next; i < s.pairs.size(); ++i) {
        if (!iequal(s.pairs[i].first, s.name)) continue;
        s.next = i + 1;
        s.result = s.pairs[i].second;
        return s.result.c_str();
    }
    // Parks the search at the end, so further null calls keep answering nullptr until a name is
    // given or the list changes.
    s.next = s.pairs.size();
    return nullptr;
}

// Shares the search position with GetLoginParam, so a call here also moves where a later null name
// continues. `value` is untouched when nothing is found.
bool LookupLoginParam(const char* name, std::string* value) {
    const char* found = GetLoginParam(name);
    if (!found) return false;
    if (value) *value = found;
    return true;
}

int32_t LoggedIn() { return state().logged_in.load(); }
void ClearLoggedIn() { state().logged_in = 0; }

// Does the blocking request. A failed request leaves the earlier parameters alone, while an answer
// replaces them whatever its status. A null page gets no outcome or message; the result is then
// seen through LoggedIn and the parameters.
void LoginTestThread(HWND page) {
    std::vector<char> answer(game_server::kAnswerBytes, '\0');
    thread_state_t::outcome_t outcome;
    outcome.page = page;
    if (!game_server::RequestGameServer(game_server::kLoginPage, "", answer.data(), answer.size())) {
        outcome.failed = true;
    } else {
        login_answer_t parsed = ParseLoginAnswer(answer.data());
        StoreLoginParameters(std::move(parsed.parameters));
        if (parsed.status == 100) state().logged_in = 1;
        outcome.status = parsed.status;
        outcome.message = std::move(parsed.message);
    }
    wipe(answer.data(), answer.size());
    if (!page) return;
    {
        // The outcome must be in place before the message is posted, as the page looks for it on
        // arrival. Posting rather than sending lets the thread finish without waiting for the
        // message box.
        std::lock_guard lock(thread_state().lock);
        thread_state().outcome = std::move(outcome);
    }
    (void)PostMessageA(page, kLoginDoneMessage, 0, 0);
}

// False when a test is already running and also when the thread could not be created.
bool StartLoginTest(HWND page) {
    std::lock_guard lock(thread_state().lock);
    if (thread_state().handle) return false;
    // The lock is held across the creation, so even a thread that finishes at once cannot clear
    // `handle` before it is assigned here.
    thread_state().handle = CreateThread(nullptr, 0, &login_thread_entry, page, 0, nullptr);
    return thread_state().handle != nullptr;
}

bool LoginTestRunning() {
    std::lock_guard lock(thread_state().lock);
    // A wait of 0 only polls: WAIT_TIMEOUT means that the thread has not ended.
    return thread_state().handle && WaitForSingleObject(thread_state().handle, 0) == WAIT_TIMEOUT;
}

// True once no test is in progress, at once if none was started; false when `limit` passes first.
bool WaitForLoginTest(std::chrono::milliseconds limit) {
    std::unique_lock lock(thread_state().lock);
    return thread_state().ended.wait_for(lock, limit, [] { return thread_state().handle == nullptr; });
}

void RefreshNetworkControls(HWND page) {
    const settings::settings_t& s = settings::Settings();
    (void)CheckDlgButton(page, kConnectNetwork, s.ConnectNetwork ? BST_CHECKED : BST_UNCHECKED);
    (void)CheckDlgButton(page, kAutoUpdate, s.AutoUpdate ? BST_CHECKED : BST_UNCHECKED);
    // The kConnectNetwork box is not in this list, so it stays usable for switching the network
    // back on.
    for (int id : {kAutoUpdate, kUserNameLabel, kPasswordLabel, kUserName, kPassword, kClear, kLoginTest})
        (void)EnableWindow(GetDlgItem(page, id), s.ConnectNetwork ? TRUE : FALSE);
    show_account(page);
    if (LoginTestRunning())
        (void)SetDlgItemTextA(page, kLoginTest, caption(page, "ログイン中です…").c_str());
    else
        set_caption_idle(page);
}

// Shared by both pages. True means the message was handled; other notification codes of these
// controls answer false.
bool NetworkGroupMessage(HWND page, UINT message, WPARAM wparam, LPARAM) {
    if (message == kLoginDoneMessage) {
        show_outcome(page);
        return true;
    }
    if (message != WM_COMMAND) return false;
    const int id = LOWORD(wparam);
    const WORD code = HIWORD(wparam);
    settings::settings_t& s = settings::Settings();
    switch (id) {
        case kConnectNetwork:
            if (code != BN_CLICKED) return false;
            store_switch(page, id, &s.ConnectNetwork, "ConnectNetwork");
            return true;
        case kAutoUpdate:
            if (code != BN_CLICKED) return false;
            store_switch(page, id, &s.AutoUpdate, "AutoUpdate");
            // The installer was handed to the user: the start dialog ends and
            // so does the program.
            if (s.ConnectNetwork && s.AutoUpdate && update::RunUpdate(page)) (void)EndDialog(GetParent(page), 2);
            return true;
        case kUserName:
        case kPassword:
            if (code != EN_KILLFOCUS) return false;
            store_account(page);
            return true;
        case kClear:
            if (code != BN_CLICKED) return false;
            clear_account(page);
            return true;
        // The click does not read the edits; the account was stored when the edit lost the focus.
        // The button is disabled before the start and, if the test starts, stays so until
        // show_outcome enables it.
        case kLoginTest:
            if (code != BN_CLICKED) return false;
            (void)EnableWindow(GetDlgItem(page, kLoginTest), FALSE);
            if (StartLoginTest(page)) {
                (void)SetDlgItemTextA(page, kLoginTest, caption(page, "ログイン中です…").c_str());
            } else {
                (void)EnableWindow(GetDlgItem(page, kLoginTest), TRUE);
            }
            return true;
        default: return false;
    }
}

INT_PTR LauncherDlgProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // Set before the refresh below, because caption() chooses the language by it.
        launcher_page() = page;
        static const config::ConfigPageHelpEntry kJapaneseHelp[] = {
            {kConnectNetwork, "インターネットに接続してオンライン機能を使用します。"},
            {kAutoUpdate, "起動時に最新のアップデートがないかチェックします。"},
            {kUserName, "登録されたユーザー名を入力します。"},
            {kPassword, "登録されたパスワードを入力します。"},
            {kLoginTest, "接続テストを行います。"},
            {kClear, "ログイン情報をクリアします"},
        };
        std::vector<std::string> words;
        // The Japanese text serves as the key for the word in the game's language. All words are
        // added before pointers are taken, since a growing vector may move its strings and leave
        // c_str() pointers dangling.
        for (const auto& row : kJapaneseHelp) words.push_back(launcher_words::Word(row.text));
        std::vector<config::ConfigPageHelpEntry> help;
        for (size_t i = 0; i < words.size(); ++i) help.push_back({kJapaneseHelp[i].control, words[i].c_str()});
        config::AttachHelpTexts(page, help.data(), help.size());
        RefreshNetworkControls(page);
        return TRUE;
    }
    // Compared with the page so that the end of another window does not clear it.
    if (message == WM_DESTROY && page == launcher_page()) launcher_page() = nullptr;
    return NetworkGroupMessage(page, message, wparam, lparam) ? TRUE : FALSE;
}

void RegisterLauncherTemplate() {
    platform::dialog_template t;
    t.x = 0;
    t.y = 0;
    t.cx = 260;
    t.cy = 120;
    t.style = WS_CHILD;
    t.font = "メイリオ";
    t.point_size = 9;
    // The columns line up by hand: the edits run from 74 to 250, and the two buttons from 74 to
    // 154 and from 160 to 250. Moving one control means adjusting its neighbours.
    t.items = {
        {kConnectNetwork, "check", 10, 8, 240, 12, 0, sjis("インターネットに接続する(&N)")},
        {kAutoUpdate, "check", 10, 24, 240, 12, 0, sjis("起動時にアップデートをチェックする(&U)")},
        {kUserNameLabel, "static", 10, 44, 60, 12, 0, sjis("ユーザー名")},
        {kUserName, "edit", 74, 42, 176, 14, 0, ""},
        {kPasswordLabel, "static", 10, 62, 60, 12, 0, sjis("パスワード")},
        {kPassword, "edit", 74, 60, 176, 14, kEditStylePassword, ""},
        {kClear, "button", 74, 80, 80, 14, 0, sjis("クリア")},
        {kLoginTest, "button", 160, 80, 90, 14, 0, sjis("ログインテスト")},
    };
    platform::register_dialog_template(kLauncherTemplate, std::move(t));
}

// User "a&b" with password "c" becomes "username=a%26b&password=c", 26 bytes with the terminator,
// before compression. Null counts as an empty text, longer input is cut to 79 bytes, and a failed
// compression gives an empty vector.
std::vector<uint8_t> PackAccount(const char* user, const char* password) {
    char text[kAccountBuffer] = {};
    char name[kEditBytes] = {}, secret[kEditBytes] = {};
    std::strncpy(name, user ? user : "", kEditBytes - 1);
    std::strncpy(secret, password ? password : "", kEditBytes - 1);
    size_t used = 0;
    const auto append = [&](const char* piece) {
        // Keeps `used` at 1023 or less, so the capacity passed to UrlEncode is at least 1; a
        // capacity of 0 would mean no truncation.
        const size_t n = std::min(std::strlen(piece), kAccountBuffer - 1 - used);
        std::memcpy(text + used, piece, n);
        used += n;
    };
    append("username=");
    (void)http::UrlEncode(name, text + used, kAccountBuffer - used);
    // UrlEncode returns the buffer and not a length, so the end is measured again.
    used = std::strlen(text);
    append("&password=");
    (void)http::UrlEncode(secret, text + used, kAccountBuffer - used);
    used = std::strlen(text);
    DWORD size = 0;
    void* blob = ByteToZip(-1, text, static_cast<DWORD>(used + 1), &size);
    // The plain text is wiped before the check below, so a failed compression leaves none of it
    // behind either.
    wipe(text, sizeof text);
    wipe(name, sizeof name);
    wipe(secret, sizeof secret);
    if (!blob) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
    (void)LocalFree(blob);
    return out;
}

}  // namespace dunvel::login
