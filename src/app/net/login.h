// The web-service account and its login test.
//
// The account (a user name and a password) is stored as the setting
// `UserAccount`: a "ZF" blob of "username=<encoded>&password=<encoded>" and
// its terminating zero. The launcher settings page (template 129) edits it
// in its network group, beside the switches `ConnectNetwork` and
// `AutoUpdate`; the login test asks the game server's "../login.html" and
// keeps the parameters of its answer, which the about box and the scripts
// read through GetLoginParam.
//
// The login answer: a status token ended by a space (decimal), the message
// to the line end, then up to 128 "name=value" lines, kept as received (a
// CR LF pair leaves the LF at the start of the next name). Status 100 sets
// the logged-in flag.
//
// Threads: the login test runs on a thread of its own. It replaces the
// parameters and sets the flag itself (both under a lock); whatever it has
// for the page it leaves for the page and posts kLoginDoneMessage, so the
// page shows it on the main thread and only while it exists. The thread
// closes and forgets its own handle as it ends. Everything else is main
// thread only.
#pragma once

#include "platform/win32.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dunvel::login {

inline constexpr WORD kLauncherTemplate = 129;
inline constexpr int kConnectNetwork = 1287, kAutoUpdate = 1288, kUserNameLabel = 1289, kUserName = 1290;
inline constexpr int kPasswordLabel = 1291, kPassword = 1292, kClear = 1293, kLoginTest = 1294;
inline constexpr size_t kMaxParameters = 128;
// Posted to the page when a login test ended.
inline constexpr UINT kLoginDoneMessage = 0x8000 + 0x134;

using parameters_t = std::vector<std::pair<std::string, std::string>>;

struct login_answer_t {
    bool found = false;  // the answer had a status token
    int64_t status = -1;
    std::string message;  // "Error" without a status token
    parameters_t parameters;
};
login_answer_t ParseLoginAnswer(std::string_view text);

// A copy of the login parameters.
parameters_t LoginParameters();
void ClearLoginParameters();
// Replaces the parameters with those of a login answer; the next lookup
// starts at the first.
void StoreLoginParameters(parameters_t parameters);
// The value of `name` (ignoring case) after the remembered position; a null
// name continues with the name given last, so repeated calls enumerate a
// repeated name. Null at the end. The text stays valid until the next call.
const char* GetLoginParam(const char* name);
// The about box's lookup (app/window/shell_dialogs.h).
bool LookupLoginParam(const char* name, std::string* value);

// The logged-in flag: 1 after a login test answered 100.
int32_t LoggedIn();
void ClearLoggedIn();

// The login test: with a page, what it finds is shown there (see above).
void LoginTestThread(HWND page);
// Starts LoginTestThread on its thread and keeps the handle; false when it
// could not start.
bool StartLoginTest(HWND page);
// A login test thread is running.
bool LoginTestRunning();
// Waits until no login test thread runs; false when `limit` passed first.
bool WaitForLoginTest(std::chrono::milliseconds limit);

// The network group's state from the settings: the switches, which controls
// are enabled, the account in the edits, the test button's caption.
void RefreshNetworkControls(HWND page);
// The network group's part of the page procedure; true when the message was
// the group's.
bool NetworkGroupMessage(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
// The launcher settings page (template 129): its network group.
INT_PTR LauncherDlgProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
void RegisterLauncherTemplate();

// The account text of a user name and a password (code page 932, each at
// most 79 bytes used), packed as stored.
std::vector<uint8_t> PackAccount(const char* user, const char* password);

}  // namespace dunvel::login
