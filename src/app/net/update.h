// The update check and download. `RunUpdate` asks the update endpoint
// whether a newer version exists, asks the user, downloads the listed files
// into the update folder (a private folder "trelvash_27" in the user's
// product folder) under a progress dialog that can be cancelled, and then
// opens that folder for the user: downloaded files are never run by the
// program. The launcher page calls it when the user switches `AutoUpdate`
// on.
//
// Start-up, when `ConnectNetwork` and `AutoUpdate` are on, calls
// `StartUpdateCheck` instead, which never holds the start: the query goes
// out on a worker thread, and the main thread takes the answer once it is
// in and the main loop runs (a thread timer of the starting thread). An
// update available then brings RunUpdate's question and download over the
// game's window; after a complete download the window is asked to close
// (the player's own quit question), so that the update can be installed.
//
// The endpoint and the edition name sent as "type" come from the content
// file "update.txt" in the program folder (lines "endpoint=URL" and
// "edition=NAME"); without that file, or without an endpoint in it, there
// is nothing to ask and the check answers false.
//
// The answer of the endpoint: a status token (101: an update is available)
// ended by a space, CR or LF, then LF-separated lines "key=value" whose key
// is one of name, major, minor, revision, file, exec (matched without
// regard to case, in that order, as a prefix of the line). Values are not
// trimmed: a CR LF answer leaves a CR at the end of each.
//
// A download holds the update folder's lock while it writes there: another
// start's clean-up passes over the folder, and a second download at once is
// refused. Its files are written under short work names of their own and
// take their names only when whole. Cancel ends a transfer under way at once,
// however silent the server. The log has a line for each check (its address,
// then its answer's status), each file downloaded and the download's end.
//
// Threads: RunUpdate's check, the questions and the dialog run on the
// calling thread; the download runs on one worker thread, which reaches the
// dialog only through posted messages. The dialog waits for it as it
// closes. StartUpdateCheck's worker only sends the query and keeps the
// answer; it logs nothing and shows nothing.
#pragma once

#include "app/net/http_client.h"
#include "platform/win32.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dunvel::update {

inline constexpr WORD kProgressTemplate = 130;
inline constexpr int kProgressText = 1301, kProgressBar = 1302;

enum key_t : int { key_name, key_major, key_minor, key_revision, key_file, key_exec, key_count };

// What the answer holds: the status token and every recognised line by key
// number, in arrival order.
struct answer_t {
    int64_t status = 0;
    std::multimap<int, std::string> entries;
};
answer_t ParseUpdateAnswer(std::string_view text);

// The entries of the last answer; emptied before each parse and when a
// download thread ends.
std::multimap<int, std::string> UpdateInfo();

// The question's version text "%s ver.%d.%02d%c" of an answer: the first
// name, the last major, minor and revision (0 shows as a space, n as the
// letter n + 96).
std::string VersionText(const answer_t& answer);

// Sends the query with `client` and tells whether the status is 101; the
// answer text (at most 4095 bytes) goes to `answer` when given.
bool CheckUpdateQuery(http::HttpHandle& client, std::string* answer = nullptr);

// The whole update; true when the update folder was handed to the user
// after a complete download (the caller then ends the program).
bool RunUpdate(HWND owner);

// The start-up check (above); a check still under way is stopped first.
// Main thread.
void StartUpdateCheck();
// Whether a started check's answer has not been taken yet.
bool UpdateCheckPending();
// Ends a started check at once: its request is cancelled, its worker
// joined and its answer dropped. Start-up's shutdown calls it.
void StopUpdateCheck();

// Deletes every file (not folders) directly inside the update folder, unless
// a download (of this start or another) holds it.
void DeleteUpdateFiles();
// The update folder's path of a file name ("" for the folder itself).
std::u16string UpdateFilePath(std::u16string_view name);

INT_PTR UpdateProgressDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The download, on its own thread, for the progress dialog.
void UpdateDownloadThread(HWND dialog);

}  // namespace dunvel::update
