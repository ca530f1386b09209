/*
 * Builds the game server's URLs from "update.txt", the program's version and the stored account,
 * sends GET and POST requests and takes the answers apart. A request first passes the permission
 * check, then gets its URL, then goes through an HTTP client that lives for that one call, and its
 * answer lands in the caller's buffer. The account is the only state shared between threads here,
 * and a single lock guards it. The tokenizer and the status line parser work on answer text
 * already received.
 */
#include "app/net/game_server.h"

#include "app/settings.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/savefile.h"
#include "engine/system.h"
#include "platform/wininet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace dunvel::game_server {
namespace {

std::mutex& account_lock() {
    static std::mutex lock;
    return lock;
}

// Removes carriage returns and spaces at the end only; leading spaces stay part of the value.
std::string trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

bool requests_allowed() {
    // The network setting is tested first and outside the lock, which covers the account alone.
    if (settings::Settings().ConnectNetwork == 0) return false;
    std::lock_guard lock(account_lock());
    return !settings::Settings().UserAccount.empty();
}

// Reads the whole answer and terminates it. An answer whose HTTP status is
// not 2xx is an error page of the server or of a proxy, never the game
// server's text: it is a failure, logged with its status.
bool read_answer(http::HttpHandle& client, const std::string& url, char* answer, size_t capacity) {
    if (!answer || capacity == 0) return false;
    answer[0] = '\0';
    // StatusCode gives 0 when it has no status to report, so that case fails here too.
    if (const DWORD status = client.StatusCode(); status < 200 || status > 299) {
        DebugPrintA("HTTP status %u : %s", static_cast<unsigned>(status), WithoutAccount(url).c_str());
        return false;
    }
    DWORD received = 0;
    // One byte is kept back for the terminator: a capacity of 4096 leaves room for 4095 bytes of
    // text.
    const DWORD room = static_cast<DWORD>(std::min<size_t>(capacity - 1, 0xFFFFFFFFu));
    if (!client.Read(answer, room, &received)) {
        answer[0] = '\0';
        return false;
    }
    // With a capacity of 1 the room is 0, and Read then reports the bytes waiting instead of
    // reading. The minimum keeps the terminator inside the buffer in that case.
    answer[std::min<size_t>(received, room)] = '\0';
    return true;
}

}  // namespace

// Reads the file again at each call, so an edit takes effect with the next request. When a key
// occurs twice, the later line wins.
server_config_t ServerConfig() {
    server_config_t out;
    int where = 0;
    ArchiveFindData found;
    if (!FindFile(u"update.txt", &where, &found)) return out;
    DWORD size = 0;
    void* data = LoadFile(u"update.txt", &size, 0);
    if (!data) return out;
    std::string_view text(static_cast<const char*>(data), size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is still handled; the empty view then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The offset is the length of the key with its equals sign, 7 for "server=". The value is
        // copied, because the view points into data that is freed below.
        if (line.starts_with("server=")) out.server = trimmed(line.substr(7));
        else if (line.starts_with("information=")) out.information = trimmed(line.substr(12));
        else if (line.starts_with("edition=")) out.edition = trimmed(line.substr(8));
        else if (line.starts_with("endpoint=")) out.update = trimmed(line.substr(9));
    }
    (void)LocalFree(data);
    return out;
}

std::vector<uint8_t> StoredAccount() {
    std::lock_guard lock(account_lock());
    return settings::Settings().UserAccount;
}

void SetStoredAccount(std::vector<uint8_t> blob) {
    std::vector<uint8_t> old;
    {
        std::lock_guard lock(account_lock());
        // Only the exchange happens under the lock. The old blob then belongs to this call alone
        // and is zeroed outside it.
        old = std::exchange(settings::Settings().UserAccount, std::move(blob));
    }
    std::fill(old.begin(), old.end(), uint8_t{0});
}

std::string ProductQuery(const std::string& edition) {
    int major = 0, minor = 0, revision = 0;
    if (const VS_FIXEDFILEINFO* v = GetModuleVersion()) {
        major = HIWORD(v->dwProductVersionMS);
        minor = LOWORD(v->dwProductVersionMS);
        revision = HIWORD(v->dwProductVersionLS);
    }
    char head[512];
    std::snprintf(head, sizeof head, "product=%s&type=%s&major=%d&minor=%d&revision=%d", kProductId, edition.c_str(),
                  major, minor, revision);
    return head;
}

std::string BuildInfoQuery() { return BuildInfoQuery(ServerConfig()); }

std::string BuildInfoQuery(const server_config_t& config) {
    std::string query = ProductQuery(config.edition);
    std::vector<uint8_t> account = StoredAccount();
    if (!account.empty()) {
        query += "&account=";
        // A blob no longer than its header leaves the parameter present but empty.
        if (account.size() > kZipHeaderSize)
            query += http::EncodeBase64ForUrl(account.data() + kZipHeaderSize, account.size() - kZipHeaderSize);
        std::fill(account.begin(), account.end(), uint8_t{0});
    }
    return query;
}

std::string GameServerUrl(const char* page, const char* extra) {
    const server_config_t config = ServerConfig();
    std::string url = config.server;
    if (url.empty()) return url;
    // No separator is put after the base, which must therefore end in "/". The page
    // "../login.html" gives base, "trelvash_27/../login.html" and then the query.
    if (page) url = url + kProductId + "/" + page;
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += BuildInfoQuery(config);
    if (extra && *extra) url = url + "&" + extra;
    return url;
}

bool RequestGameServer(const char* page, const char* extra, char* answer, size_t capacity) {
    // Cleared before any check, so that a refused request leaves an empty text and not an earlier
    // answer.
    if (answer && capacity) answer[0] = '\0';
    if (!requests_allowed()) return false;
    const std::string url = GameServerUrl(page, extra);
    if (url.empty()) return false;
    http::HttpHandle client;
    // The answer has to be read before Close, which ends the request it comes from.
    const bool ok = client.OpenUrl(url.c_str()) && read_answer(client, url, answer, capacity);
    client.Close();
    return ok;
}

bool PostGameServer(const http::HttpForm& form, char* answer, size_t capacity) {
    if (answer && capacity) answer[0] = '\0';
    if (!requests_allowed()) return false;
    // Product, version and account travel in the URL even for a POST; the form alone makes up the
    // body.
    const std::string url = GameServerUrl(kUploadPage, nullptr);
    if (url.empty()) return false;
    http::HttpHandle client;
    const bool ok = client.Post(url.c_str(), form) && read_answer(client, url, answer, capacity);
    client.Close();
    return ok;
}

std::string WithoutAccount(std::string_view url) { return platform::url_without_parameter(url, "account"); }

bool tokenizer_t::next(std::string_view delimiters, std::string_view* token) {
    while (position < text.size() && delimiters.find(text[position]) != std::string_view::npos) ++position;
    if (position >= text.size()) return false;
    const size_t start = position;
    while (position < text.size() && delimiters.find(text[position]) == std::string_view::npos) ++position;
    *token = text.substr(start, position - start);
    // Stepping over the delimiter matters to a caller that changes delimiters: after "200" in "200
    // OK" the next token starts at "O".
    if (position < text.size()) ++position;
    return true;
}

status_line_t ParseStatusLine(tokenizer_t& tokens) {
    status_line_t out;
    std::string_view token;
    if (!tokens.next(" ", &token)) return out;
    out.found = true;
    // strtoll needs a terminated string, which a view into the text is not. A token without
    // leading digits gives status 0 with found still true.
    const std::string digits(token);
    out.status = std::strtoll(digits.c_str(), nullptr, 10);
    std::string_view message;
    if (tokens.next("\r\n", &message)) out.message = std::string(message);
    return out;
}

}  // namespace dunvel::game_server
