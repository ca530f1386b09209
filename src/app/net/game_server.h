// The requests to the maker's game server: the query every request carries
// (product, edition, version and, when the user stored an account, the
// account), GET requests of a page and the screenshot upload's POST.
//
// The server's base URL, the information page's endpoint and the edition
// name come from the content file "update.txt" in the program folder (lines
// "server=URL", "information=URL" and "edition=NAME", beside the update
// check's "endpoint="); without a server line there is nowhere to ask and
// every request fails.
//
// Promises:
//   - A request is refused at once, without touching the network, unless
//     `ConnectNetwork` is on and an account is stored.
//   - Pages are appended literally ("../login.html" stays as it is: the
//     server resolves it). The query follows "?" or, when the URL already
//     holds one, "&"; a non-empty extra text follows as "&extra".
//   - Answers are read to their end, at most kAnswerBytes - 1 bytes, and are
//     always zero-terminated; an HTTP status other than 2xx fails the
//     request (and is logged, the address without its account).
//
// Threads: the requests run on the main thread and on the login test thread.
// The stored account is read and written only through StoredAccount and
// SetStoredAccount, which share one lock.
#pragma once

#include "app/net/http_client.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dunvel::game_server {

inline constexpr size_t kAnswerBytes = 4096;
inline constexpr char kProductId[] = "trelvash_27";
inline constexpr char kLoginPage[] = "../login.html";
inline constexpr char kRegulationPage[] = "../ss_regulation.php";
inline constexpr char kUploadPage[] = "../ss_upload.php";
// What the login test and the upload say when the server cannot be reached
// (UTF-8; the dialogs show it in code page 932).
inline constexpr char kConnectionFailed[] =
    "サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。";

// What "update.txt" says about the game server and the update check; empty
// texts when missing.
struct server_config_t {
    std::string server;       // base URL ending in "/"
    std::string information;  // the information page's endpoint
    std::string edition;
    std::string update;       // the update check's endpoint ("endpoint=")
};
server_config_t ServerConfig();

// The stored account blob (the setting `UserAccount`); a copy.
std::vector<uint8_t> StoredAccount();
// Replaces the stored account in the settings (not in the registry).
void SetStoredAccount(std::vector<uint8_t> blob);

// "product=%s&type=%s&major=%d&minor=%d&revision=%d", then, with an
// account, "&account=" and the Base64 of the blob after its 12-byte header,
// on one line and URL-encoded (EncodeBase64ForUrl).
std::string BuildInfoQuery();
// The same of a configuration already read.
std::string BuildInfoQuery(const server_config_t& config);
// The query's head of an edition, without the account: what the update check
// sends.
std::string ProductQuery(const std::string& edition);

// `url` without its "account=" parameters: what may be shown to the player,
// written to the log or handed to another program. The request itself keeps
// the account, which the server expects.
std::string WithoutAccount(std::string_view url);

// The URL of a GET request of `page` (null: the base alone) with `extra`
// (null or empty: nothing); empty without a server base.
std::string GameServerUrl(const char* page, const char* extra);

// GET: the answer (zero-terminated) goes into `answer` of `capacity` bytes
// (kAnswerBytes unless told). False when refused or when anything fails.
bool RequestGameServer(const char* page, const char* extra, char* answer, size_t capacity = kAnswerBytes);
// POST of `form` to the upload page, the answer as above.
bool PostGameServer(const http::HttpForm& form, char* answer, size_t capacity = kAnswerBytes);

// The C library's strtok over a view: a token skips the delimiters before
// it and ends at the next one, which is consumed; none at the end.
struct tokenizer_t {
    std::string_view text;
    size_t position = 0;
    bool next(std::string_view delimiters, std::string_view* token);
    // The character at the position; 0 at the end.
    [[nodiscard]] char peek() const { return position < text.size() ? text[position] : '\0'; }
};

// A server's status line: the first token up to a space as a decimal
// number, the message the rest of that line (to CR or LF). `found` is
// false (status -1) when the text has no token at all. The tokenizer is left
// after the message, for what follows it.
struct status_line_t {
    bool found = false;
    int64_t status = -1;
    std::string message;
};
status_line_t ParseStatusLine(tokenizer_t& tokens);

}  // namespace dunvel::game_server
