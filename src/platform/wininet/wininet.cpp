/*
 * Carries HTTP requests for handle-based callers by driving one libcurl transfer per request.
 * Sessions, connections and requests share one tagged struct, and a new handle copies its parent's
 * status callback and cancel flag. URL, headers and body are gathered first; inet_start then
 * builds the transfer and pumps it until the answer's headers are in. After that the transfer
 * moves on only while a query or read call pumps it, with libcurl's callbacks filling a buffer
 * that the reader drains. Handles have in common the library opened on first use, the network
 * state and the test settings, the last behind a lock.
 */
#include "platform/wininet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// One struct serves all three handle kinds, and `type` tells which of the field groups below is in
// use. The libcurl members are raw pointers and there is no destructor, so inet_drop_transfer must
// have run before an object is deleted. libcurl also holds the object's address as callback data,
// so it must not be copied or moved while a transfer exists.
struct internet_object {
    enum class kind { session, connection, request };
    explicit internet_object(kind k) : type(k) {}
    kind type;
    // Requests and connections keep their session's handle value and status
    // callback from their making; the session itself may close first.
    INTERNET_STATUS_CALLBACK callback = nullptr;
    // The session's cancel flag, shared by everything made from it.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // connection
    std::string host, user, password;
    INTERNET_PORT port = 0;
    bool secure = false;
    // request
    std::string url, verb = "GET";
    std::vector<std::string> headers;
    // The transfer reads these bytes in place, so they must stay unchanged from inet_start until
    // the transfer is dropped.
    std::string body;
    // Upper bound for `body` while `streaming` is set; InternetWriteFile refuses a write that
    // would pass it.
    DWORD body_total = 0;
    bool streaming = false;
    // Whether libcurl was told to follow redirects for this transfer. inet_on_header needs it to
    // tell a redirect on the way from a final 3xx answer.
    bool follows = false;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    // Body bytes as they arrived. Those from `read_offset` to the end are still unread, and
    // `read_offset` never exceeds the size; equality means that nothing is waiting.
    std::string received;
    size_t read_offset = 0;
    // Set when inet_on_body turned data away; inet_pump resumes the transfer once the unread part
    // is empty.
    bool paused = false;
    bool headers_done = false;
    // Set when libcurl reports the transfer as done. `result` says how it ended only from then on;
    // before that it is just the CURLE_OK from the start.
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::vector<std::pair<std::string, std::string>> answer_headers;
    // Used only as a value to hand to the status callback, never dereferenced, so it may outlive
    // the session it names.
    internet_object* session = nullptr;
};

namespace {

using inet_clock = std::chrono::steady_clock;

// How long opening a URL may wait for the answer's headers, and how long
// InternetQueryDataAvailable waits for bytes.
constexpr auto kInetTransferTimeout = std::chrono::seconds(30);
// A long because curl_easy_setopt is variadic: nothing converts its arguments, so numeric options
// must be passed in the very type libcurl reads. The same goes for kInetLowSpeedBytes, the 0L and
// 1L literals and the casts in inet_start.
constexpr long kInetConnectTimeout = 10;
// Every request ends within this time, and a transfer that stays below
// kInetLowSpeedBytes per second for kInetLowSpeedTime is dropped, so that a
// slow or silent server cannot hold a caller.
constexpr auto kInetTotalTimeout = std::chrono::minutes(10);
constexpr long kInetLowSpeedBytes = 1024;
constexpr auto kInetLowSpeedTime = std::chrono::seconds(30);
// Received bytes kept before the transfer is paused until the reader catches up.
constexpr size_t kInetHeldBytes = size_t(1) << 20;

// Holds a platform::testing::network_state as an int; the initial 0 is `system`, so the kernel's
// routes decide unless a test says otherwise.
std::atomic<int> g_inet_network{0};

// Written by the test setters and read by inet_start, both under `lock`. Changes reach transfers
// started afterwards, not one already running. An empty string or a zero duration selects the
// normal behaviour.
struct inet_test_settings {
    std::mutex lock;
    std::string trusted;
    std::chrono::milliseconds total{0};
    std::chrono::seconds low_speed{0};
};
inet_test_settings& test_settings() {
    static inet_test_settings s;
    return s;
}

// The user's no_proxy list with the loopback names added: a test server on
// loopback is never reached through a proxy, and hosts the user excluded
// stay excluded.
std::string inet_no_proxy() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value) + "," + list;
    }
    return list;
}

// libcurl is opened with the first session, not with the program: most runs
// never go online (a headless run, a player who did not agree to it), and
// the library brings some twenty others (TLS, Kerberos, LDAP, SSH) whose
// loading would cost every such run memory and start-up time.
struct curl_library {
    // The decltype of each declaration gives the pointer its exact signature without linking
    // against the library.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The library, initialised, or null when it cannot be opened (then no
// transfer starts). Handles exist only once it is open, so code that holds
// one may use `curl()` without asking.
const curl_library* curl_loaded() {
    // Initialising a local static runs once even when several threads arrive together. A failure
    // is kept as well: after a null result the library is not tried again in this process.
    static const curl_library* const loaded = []() -> const curl_library* {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a transfer;
        // RTLD_LOCAL keeps the library's symbols out of later lookups by other modules.
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static curl_library lib;
        bool complete = true;
        // Looks up one entry, casts it to the type of the member it fills, and remembers whether
        // one was missing.
        const auto bind = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
            complete = complete && entry;
        };
        bind(lib.global_init, "curl_global_init");
        bind(lib.easy_init, "curl_easy_init");
        bind(lib.easy_cleanup, "curl_easy_cleanup");
        bind(lib.easy_setopt, "curl_easy_setopt");
        bind(lib.easy_getinfo, "curl_easy_getinfo");
        bind(lib.easy_pause, "curl_easy_pause");
        bind(lib.multi_init, "curl_multi_init");
        bind(lib.multi_cleanup, "curl_multi_cleanup");
        bind(lib.multi_add_handle, "curl_multi_add_handle");
        bind(lib.multi_remove_handle, "curl_multi_remove_handle");
        bind(lib.multi_perform, "curl_multi_perform");
        bind(lib.multi_poll, "curl_multi_poll");
        bind(lib.multi_info_read, "curl_multi_info_read");
        bind(lib.slist_append, "curl_slist_append");
        bind(lib.slist_free_all, "curl_slist_free_all");
        // A single missing entry rejects the whole library, so callers of `curl()` need not test
        // individual pointers. On success the library stays open until the program ends, because
        // the pointers lead into it.
        if (!complete) {
            dlclose(handle);
            return nullptr;
        }
        lib.global_init(CURL_GLOBAL_DEFAULT);
        return &lib;
    }();
    return loaded;
}

const curl_library& curl() { return *curl_loaded(); }

void inet_global_init() { (void)curl_loaded(); }

// The size test comes first because std::equal reads as many characters from `b` as `a` has. The
// casts are needed because std::tolower is undefined for negative values, which a plain char can
// hold.
bool inet_lower_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A route other than loopback in the kernel's tables.
bool inet_route_configured() {
    {
        // A table that cannot be opened yields no lines, so it simply counts as having no routes
        // and the IPv6 table is tried next.
        std::ifstream v4("/proc/net/route");
        std::string line;
        std::getline(v4, line);  // the column names
        while (std::getline(v4, line)) {
            std::istringstream fields(line);
            std::string device;
            if (fields >> device && device != "lo") return true;
        }
    }
    // This table has no heading line, and the device name is the last column, so the loop below
    // keeps overwriting `device` until the fields run out.
    std::ifstream v6("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string field, device;
        while (fields >> field) device = field;
        if (!device.empty() && device != "lo") return true;
    }
    return false;
}

// Without a flag a handle counts as never cancelled. The flag is atomic because another thread may
// set it while this one is pumping.
bool inet_cancelled(const internet_object* h) { return h->cancel && h->cancel->load(); }

// Fails the call when the owner's cancel flag is set.
bool inet_refuse_cancelled(const internet_object* h) {
    if (!inet_cancelled(h)) return false;
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return true;
}

// libcurl's progress callback: a set cancel flag ends the transfer inside
// libcurl too, whoever is pumping it.
int inet_on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // inet_error_of turns into the cancelled error.
    return inet_cancelled(static_cast<internet_object*>(user)) ? 1 : 0;
}

// Takes in body bytes during a pump. Returning less than was offered would make libcurl fail the
// transfer, so a full buffer is answered with the special pause value instead; libcurl then keeps
// the chunk and offers it again after resuming. The limit is tested before appending, so the
// unread part may pass kInetHeldBytes by up to one chunk.
size_t inet_on_body(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<internet_object*>(user);
    if (r->received.size() - r->read_offset >= kInetHeldBytes) {
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Everything stored has been read, so the string starts afresh instead of growing behind a
    // consumed front.
    if (r->read_offset > 0 && r->read_offset == r->received.size()) {
        r->received.clear();
        r->read_offset = 0;
    }
    r->received.append(data, size * count);
    return size * count;
}

// libcurl calls this with one complete header line at a time, line ending included. A status line
// starts a new answer, an empty line ends its headers, and a line with a colon is stored as name
// and value. The full size is returned for lines that are ignored too, since a shorter count would
// abort the transfer.
size_t inet_on_header(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<internet_object*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a redirect or an interim answer): only
        // the last one's headers describe the body that follows.
        r->answer_headers.clear();
        r->headers_done = false;
    } else if (line.empty()) {
        // The headers of one answer are complete; this decides whether it is the final one. A 100
        // leaves `headers_done` false, and so does a 302 with a Location on a request that follows
        // redirects. A 200, a 404, or a 302 without a Location sets it and lets inet_start return.
        long code = 0;
        (void)curl().easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        // An interim answer (100 Continue) is followed by the real one.
        // A redirect that will be followed is not the answer either.
        const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        const bool followed = r->follows && redirect &&
                              std::any_of(r->answer_headers.begin(), r->answer_headers.end(),
                                          [](const auto& h) { return inet_lower_equal(h.first, "Location"); });
        if ((code >= 200 || code == 0) && !followed) r->headers_done = true;
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        // "Content-Length: 42" is stored as "Content-Length" and "42"; the leading spaces go so
        // that the value can be handed out or parsed as it is.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        r->answer_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Moves the transfer on, waiting up to `wait_ms` for the sockets.
void inet_pump(internet_object* r, int wait_ms) {
    // Does nothing for a request that was never sent, was dropped or has finished, so callers may
    // pump without checking first. Loops around it must test those states themselves, or they
    // would spin without waiting.
    if (!r->multi || r->finished) return;
    // Resuming waits until the reader has taken everything, not merely until there is room again.
    if (r->paused && r->read_offset == r->received.size()) {
        // Cleared before the call because libcurl may deliver the withheld chunk from inside
        // curl_easy_pause, and inet_on_body may then set the flag again.
        r->paused = false;
        (void)curl().easy_pause(r->easy, CURLPAUSE_CONT);
    }
    int running = 0;
    (void)curl().multi_perform(r->multi, &running);
    // With a `wait_ms` of 0 the single pass above is all, so the call never blocks on the sockets.
    // Otherwise the poll ends early on socket activity, and the second pass handles what woke it.
    if (running && wait_ms > 0) {
        (void)curl().multi_poll(r->multi, nullptr, 0, wait_ms, nullptr);
        (void)curl().multi_perform(r->multi, &running);
    }
    int left = 0;
    // The end of a transfer is learned only from this message queue; `running` reaching zero does
    // not tell the result.
    while (CURLMsg* m = curl().multi_info_read(r->multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
            r->finished = true;
            r->result = m->data.result;
        }
    }
}

// Expects a code other than CURLE_OK, which would fall to the default. The total time limit, the
// connect limit and the low-speed limit all arrive as CURLE_OPERATION_TIMEDOUT. Failures without a
// case of their own, a rejected certificate among them, become ERROR_INTERNET_CONNECTION_ABORTED.
DWORD inet_error_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Frees what libcurl holds for a request and may be called repeatedly, since each pointer is
// nulled. The order matters: the easy handle leaves the multi handle before either is destroyed,
// and the header list goes last because the easy handle refers to it without a copy. Bytes already
// received stay in the object.
void inet_drop_transfer(internet_object* r) {
    if (r->easy) {
        if (r->multi) (void)curl().multi_remove_handle(r->multi, r->easy);
        curl().easy_cleanup(r->easy);
        r->easy = nullptr;
    }
    if (r->multi) {
        curl().multi_cleanup(r->multi);
        r->multi = nullptr;
    }
    if (r->header_list) {
        curl().slist_free_all(r->header_list);
        r->header_list = nullptr;
    }
}

// Sends the request and waits for the answer's headers. False (with the
// error set) when the transfer failed before them.
bool inet_start(internet_object* r, bool with_body) {
    // A request may be sent again, so the former transfer is ended before its state is reset.
    // Because this comes first and later failures drop the transfer too, a false result always
    // leaves the object without libcurl handles.
    inet_drop_transfer(r);
    if (inet_refuse_cancelled(r)) return false;
    r->received.clear();
    r->read_offset = 0;
    r->headers_done = r->finished = r->paused = false;
    r->result = CURLE_OK;
    r->answer_headers.clear();
    if (!curl_loaded()) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    r->easy = curl().easy_init();
    r->multi = curl().multi_init();
    if (!r->easy || !r->multi) {
        inet_drop_transfer(r);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // The callbacks get the request itself as their user data. CURLOPT_NOSIGNAL keeps libcurl from
    // using signals for timeouts, which would be unsafe with several threads, and
    // CURLOPT_NOPROGRESS must be 0 or inet_on_progress would never be called.
    CURL* e = r->easy;
    (void)curl().easy_setopt(e, CURLOPT_URL, r->url.c_str());
    (void)curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, inet_on_body);
    (void)curl().easy_setopt(e, CURLOPT_WRITEDATA, r);
    (void)curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, inet_on_header);
    (void)curl().easy_setopt(e, CURLOPT_HEADERDATA, r);
    (void)curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    (void)curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, inet_on_progress);
    (void)curl().easy_setopt(e, CURLOPT_XFERINFODATA, r);
    (void)curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    (void)curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kInetConnectTimeout);
    (void)curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    const std::string no_proxy = inet_no_proxy();
    (void)curl().easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
    {
        inet_test_settings& t = test_settings();
        std::lock_guard lock(t.lock);
        // Clearing the certificate directory along with naming the file makes the test's
        // certificates replace the system's instead of adding to them.
        if (!t.trusted.empty()) {
            (void)curl().easy_setopt(e, CURLOPT_CAINFO, t.trusted.c_str());
            (void)curl().easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
        // A zero count means that no test limit is set: the total is then 10 minutes, passed on as
        // 600000 ms. The low-speed time is given to libcurl in whole seconds.
        const auto total = t.total.count() ? t.total : std::chrono::milliseconds(kInetTotalTimeout);
        const auto slow = t.low_speed.count() ? t.low_speed : kInetLowSpeedTime;
        (void)curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
        (void)curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kInetLowSpeedBytes);
        (void)curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(slow.count()));
    }
    // Redirects are followed, as the system's client does for a GET; a
    // request begun over https never leaves it, so no one on the path can
    // answer in its place after a redirect. Where the limit cannot be set,
    // such a request follows no redirect at all.
    bool follow = !with_body;
    // The scheme is compared without regard to case, and substr merely shortens when the URL has
    // fewer than eight characters.
    if (follow && inet_lower_equal(std::string_view(r->url).substr(0, 8), "https://"))
        follow = curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    // Must match what libcurl is told next. If this said true while libcurl stayed put, a 302
    // would never count as the answer; the other way round, a redirect's headers would be taken
    // for the final ones. A chain longer than the ten redirects allowed below ends as a failed
    // transfer.
    r->follows = follow;
    (void)curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    (void)curl().easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // The size is given explicitly, so a body may contain zero bytes. CURLOPT_POSTFIELDS stores
    // only the pointer to `r->body`. Another verb such as PUT keeps this way of sending and
    // changes just the word in the request line.
    if (with_body) {
        (void)curl().easy_setopt(e, CURLOPT_POST, 1L);
        (void)curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
        (void)curl().easy_setopt(e, CURLOPT_POSTFIELDS, r->body.data());
        if (r->verb != "POST") (void)curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    } else {
        (void)curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // curl_slist_append copies each string, so later changes to `r->headers` affect the next send,
    // not this one.
    for (const std::string& h : r->headers) r->header_list = curl().slist_append(r->header_list, h.c_str());
    // The body goes out at once, without waiting for a "100 Continue".
    r->header_list = curl().slist_append(r->header_list, "Expect:");
    (void)curl().easy_setopt(e, CURLOPT_HTTPHEADER, r->header_list);
    (void)curl().multi_add_handle(r->multi, e);
    // One deadline covers connecting, redirects and waiting for the final headers together.
    const auto deadline = inet_clock::now() + kInetTransferTimeout;
    // Each pass waits at most 20 ms on the sockets, which bounds how long a newly set cancel flag
    // goes unnoticed here. Body bytes can arrive in the same pass as the headers, so `received`
    // may already be filled when this ends.
    while (!r->headers_done && !r->finished) {
        if (inet_clock::now() >= deadline || inet_cancelled(r)) {
            inet_drop_transfer(r);
            // The flag is asked again so that a cancelled request reports the cancellation even if
            // the deadline has passed too. The error is set after the cleanup, so nothing done
            // there can replace it.
            SetLastError(inet_cancelled(r) ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INTERNET_TIMEOUT);
            return false;
        }
        inet_pump(r, 20);
    }
    // A failure after the headers does not fail the start: the bytes that did arrive can still be
    // read, and the reading calls report the error once they are used up.
    if (!r->headers_done && r->result != CURLE_OK) {
        const DWORD error = inet_error_of(r->result);
        inet_drop_transfer(r);
        SetLastError(error);
        return false;
    }
    return true;
}

// Checks a handle before use and sets the error itself, so callers just return. It reads `type`
// through the pointer, so it catches null and the wrong kind but needs a handle that has not been
// closed.
internet_object* inet_as(HINTERNET h, internet_object::kind k) {
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (h->type != k) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return h;
}

// Splits the text at line feeds, so "\r\n" and "\n" both work, and skips empty lines. Replacement
// also applies within one text: with `replace`, "A: 1\r\na: 2\r\n" leaves only "a: 2".
void inet_add_headers(internet_object* r, std::string_view text, bool replace) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string_view name = line.substr(0, line.find(':'));
        if (replace) {
            std::erase_if(r->headers, [&](const std::string& h) {
                return inet_lower_equal(std::string_view(h).substr(0, h.find(':')), name);
            });
        }
        r->headers.emplace_back(line);
    }
}

// Copies one URL part with a terminator. "http" needs a `length` of 5 on entry and leaves 4, so a
// caller reusing the structure must set the capacities again. A null buffer is no error: only the
// length is reported.
bool inet_copy_part(std::string_view part, LPSTR buffer, DWORD& length) {
    if (!buffer) {
        length = static_cast<DWORD>(part.size());
        return true;
    }
    if (part.size() + 1 > length) return false;
    // An empty part may have no storage at all.
    if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    length = static_cast<DWORD>(part.size());
    return true;
}

}  // namespace

DWORD InternetAttemptConnect(DWORD) {
    const int state = g_inet_network.load();
    if (state == int(platform::testing::network_state::online)) return ERROR_SUCCESS;
    // A test's `offline` is decided before the route tables are read.
    if (state == int(platform::testing::network_state::offline) || !inet_route_configured())
        return ERROR_INTERNET_CANNOT_CONNECT;
    return ERROR_SUCCESS;
}

// A session is created even when libcurl cannot be opened; requests made from it then fail in
// inet_start with ERROR_INTERNET_INTERNAL_ERROR.
HINTERNET InternetOpenA(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD) {
    inet_global_init();
    return new internet_object(internet_object::kind::session);
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback) {
    if (!session) return INTERNET_INVALID_STATUS_CALLBACK;
    // Only handles made afterwards take over the new callback; existing connections and requests
    // keep the one they copied.
    return std::exchange(session->callback, callback);
}

HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headers_length, DWORD, DWORD_PTR) {
    if (!inet_as(session, internet_object::kind::session)) return nullptr;
    if (!url) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto* r = new internet_object(internet_object::kind::request);
    r->session = session;
    r->callback = session->callback;
    r->cancel = session->cancel;
    r->url = url;
    if (headers) inet_add_headers(r, headers_length == DWORD(-1) ? std::string_view(headers)
                                                           : std::string_view(headers, headers_length), true);
    if (!inet_start(r, false)) {
        // inet_start has already released the libcurl handles, so a plain delete is enough. The
        // error is saved and set again so that freeing the object cannot change what the caller
        // reads.
        const DWORD error = GetLastError();
        delete r;
        SetLastError(error);
        return nullptr;
    }
    return r;
}

// Cuts the URL from the outside in: scheme, authority, then path and query, with the authority
// split into credentials, host and port. After an http scheme, "u:p@h:8080/a?b=1" gives user "u",
// password "p", host "h", port 8080, path "/a" and extra "?b=1".
BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD, URL_COMPONENTSA* parts) {
    if (!url || !parts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string_view text = length ? std::string_view(url, length) : std::string_view(url);
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const std::string_view scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 3);
    // npos is the largest size_t, so the minimum is the first separator present, and npos only
    // when there is neither. A query directly after the host therefore works and leaves the path
    // empty.
    const size_t path_at = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, path_at);
    std::string_view tail = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
    std::string_view user, password;
    // The last '@' separates the credentials, so a password may contain one; the first ':' within
    // them ends the user name, so a password may contain that as well.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const size_t split = credentials.find(':');
        user = credentials.substr(0, split);
        if (split != std::string_view::npos) password = credentials.substr(split + 1);
    }
    INTERNET_SCHEME number = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
    if (inet_lower_equal(scheme, "http")) number = INTERNET_SCHEME_HTTP, port = INTERNET_DEFAULT_HTTP_PORT;
    else if (inet_lower_equal(scheme, "https")) number = INTERNET_SCHEME_HTTPS, port = INTERNET_DEFAULT_HTTPS_PORT;
    else if (inet_lower_equal(scheme, "ftp")) number = INTERNET_SCHEME_FTP, port = 21;
    std::string_view host = authority;
    // The last colon starts a port only if no ']' follows it. In "[::1]" the last colon lies
    // inside the brackets and is left alone; in "[::1]:8080" it comes after them.
    if (const size_t port_at = authority.rfind(':');
        port_at != std::string_view::npos && authority.find(']', port_at) == std::string_view::npos) {
        host = authority.substr(0, port_at);
        const std::string_view digits = authority.substr(port_at + 1);
        unsigned value = 0;
        for (char c : digits) {
            // Testing the range at each digit keeps `value` small enough never to overflow. For
            // "65536" the step from 6553 gives 65536, which is refused.
            if (c < '0' || c > '9' || (value = value * 10 + unsigned(c - '0')) > 65535) {
                SetLastError(ERROR_INTERNET_INVALID_URL);
                return FALSE;
            }
        }
        // A colon with nothing behind it keeps the scheme's default port.
        if (!digits.empty()) port = static_cast<INTERNET_PORT>(value);
    }
    if (host.empty()) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    const size_t query_at = tail.find('?');
    const std::string_view path = tail.substr(0, query_at);
    const std::string_view extra = query_at == std::string_view::npos ? std::string_view() : tail.substr(query_at);
    // The chain stops at the first part that does not fit. Parts before it have already been
    // written and their lengths changed, while `nScheme` and `nPort` are set only on success.
    if (!inet_copy_part(scheme, parts->lpszScheme, parts->dwSchemeLength) ||
        !inet_copy_part(host, parts->lpszHostName, parts->dwHostNameLength) ||
        !inet_copy_part(user, parts->lpszUserName, parts->dwUserNameLength) ||
        !inet_copy_part(password, parts->lpszPassword, parts->dwPasswordLength) ||
        !inet_copy_part(path, parts->lpszUrlPath, parts->dwUrlPathLength) ||
        !inet_copy_part(extra, parts->lpszExtraInfo, parts->dwExtraInfoLength)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    parts->nScheme = number;
    parts->nPort = port;
    return TRUE;
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password, DWORD,
                           DWORD flags, DWORD_PTR) {
    if (!inet_as(session, internet_object::kind::session)) return nullptr;
    if (!host || !*host) {
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    // Only records the target; the network is first used when a request made from this connection
    // is sent.
    auto* c = new internet_object(internet_object::kind::connection);
    c->session = session;
    c->callback = session->callback;
    c->cancel = session->cancel;
    c->host = host;
    c->secure = (flags & INTERNET_FLAG_SECURE) != 0;
    // Port 0 asks for the default, 443 for a secure connection and 80 otherwise.
    c->port = port ? port : c->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    c->user = user ? user : "";
    c->password = password ? password : "";
    return c;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR, LPCSTR, LPCSTR*, DWORD flags,
                           DWORD_PTR) {
    internet_object* c = inet_as(connection, internet_object::kind::connection);
    if (!c) return nullptr;
    auto* r = new internet_object(internet_object::kind::request);
    // Everything needed later is copied from the connection, so the request does not depend on it
    // staying open.
    r->session = c->session;
    r->callback = c->callback;
    r->cancel = c->cancel;
    r->verb = verb && *verb ? verb : "GET";
    std::string target = object && *object ? object : "/";
    // An object name without a leading slash gets one, since the port is put directly in front of
    // it: port 8080 and "list" end as ":8080/list".
    if (target.front() != '/') target.insert(target.begin(), '/');
    std::string credentials;
    if (!c->user.empty()) credentials = c->user + (c->password.empty() ? "" : ":" + c->password) + "@";
    const bool v6 = c->host.find(':') != std::string::npos;
    // The scheme is the connection's: a request to a TLS server never goes
    // out in clear text.
    const bool secure = c->secure || (flags & INTERNET_FLAG_SECURE) != 0;
    r->url = (secure ? "https://" : "http://") + credentials + (v6 ? "[" + c->host + "]" : c->host) + ":" + std::to_string(c->port) + target;
    return r;
}

BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    if (!headers) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    inet_add_headers(r, length == DWORD(-1) ? std::string_view(headers) : std::string_view(headers, length),
                (modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0);
    return TRUE;
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID body, DWORD body_length) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    if (headers) inet_add_headers(r, headers_length == DWORD(-1) ? std::string_view(headers)
                                                           : std::string_view(headers, headers_length), true);
    // A null `body` becomes an empty one whatever its length says. For GET the bytes are stored
    // but not sent, because inet_start is then told that there is no body.
    r->body.assign(static_cast<const char*>(body), body ? body_length : 0);
    return inet_start(r, r->verb != "GET") ? TRUE : FALSE;
}

BOOL HttpSendRequestExA(HINTERNET request, INTERNET_BUFFERSA* in, INTERNET_BUFFERSA*, DWORD, DWORD_PTR) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    // Starts collecting a body; nothing goes out before HttpEndRequestA. Without `in` the
    // announced total is 0, so a write of one byte or more is refused.
    r->body.clear();
    r->body_total = in ? in->dwBufferTotal : 0;
    r->streaming = true;
    return TRUE;
}

BOOL InternetWriteFile(HINTERNET request, LPCVOID data, DWORD size, DWORD* written) {
    if (written) *written = 0;
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    // A write is taken whole or not at all: with 10 announced and 6 stored, 5 more would make 11
    // and are refused, leaving `written` at 0 and the stored 6 bytes as they were.
    if (!r->streaming || r->body.size() + size > r->body_total || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    r->body.append(static_cast<const char*>(data), size);
    if (written) *written = size;
    return TRUE;
}

BOOL HttpEndRequestA(HINTERNET request, INTERNET_BUFFERSA*, DWORD, DWORD_PTR) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    if (!r->streaming) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ends collecting before the send, so a second call without a new HttpSendRequestExA fails.
    // The size sent is that of the bytes actually written, even if fewer than announced.
    r->streaming = false;
    return inet_start(r, true) ? TRUE : FALSE;
}

BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD, DWORD_PTR) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    if (inet_refuse_cancelled(r)) return FALSE;
    const auto deadline = inet_clock::now() + kInetTransferTimeout;
    inet_pump(r, 0);
    // Ends on unread bytes, on the end of the transfer, or at once when there is no transfer,
    // because inet_pump would then return without waiting. Running into the deadline leaves the
    // transfer in place, so the call may be repeated.
    while (r->received.size() == r->read_offset && !r->finished && r->multi) {
        if (inet_refuse_cancelled(r)) return FALSE;
        if (inet_clock::now() >= deadline) {
            SetLastError(ERROR_INTERNET_TIMEOUT);
            return FALSE;
        }
        inet_pump(r, 20);
    }
    // An error is reported only after the bytes received before it have been read.
    if (r->received.size() == r->read_offset && r->finished && r->result != CURLE_OK) {
        SetLastError(inet_error_of(r->result));
        return FALSE;
    }
    if (available) *available = static_cast<DWORD>(std::min<size_t>(r->received.size() - r->read_offset, 0xFFFFFFFFu));
    return TRUE;
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD size, DWORD* read) {
    if (read) *read = 0;
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    if (!read || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cancelling takes precedence over bytes still in the buffer: they are no longer handed out
    // once the flag is set.
    if (inet_refuse_cancelled(r)) return FALSE;
    // This pass without waiting also lets a paused transfer resume after the previous read emptied
    // the buffer.
    inet_pump(r, 0);
    const size_t n = std::min<size_t>(size, r->received.size() - r->read_offset);
    if (n == 0 && r->finished && r->result != CURLE_OK) {
        SetLastError(inet_error_of(r->result));
        return FALSE;
    }
    if (n) std::memcpy(buffer, r->received.data() + r->read_offset, n);
    r->read_offset += n;
    // Drops the consumed front only when it is at least 262144 bytes and at least half of the
    // string, so the bytes moved never outnumber those freed. With 300000 of 500000 read, 200000
    // are moved down; with 300000 of 900000 read, nothing is moved yet.
    if (r->read_offset >= kInetHeldBytes / 4 && r->read_offset * 2 >= r->received.size()) {
        r->received.erase(0, r->read_offset);
        r->read_offset = 0;
    }
    *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD query, LPVOID buffer, DWORD* length, DWORD*) {
    internet_object* r = inet_as(request, internet_object::kind::request);
    if (!r) return FALSE;
    const DWORD which = query & ~HTTP_QUERY_FLAG_NUMBER;
    const bool number = (query & HTTP_QUERY_FLAG_NUMBER) != 0;
    if ((which != HTTP_QUERY_CONTENT_LENGTH && which != HTTP_QUERY_STATUS_CODE) || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::pair<std::string, std::string>> values;
    if (which == HTTP_QUERY_STATUS_CODE) {
        long code = 0;
        // The status comes from libcurl, not from the stored headers, so it is available only
        // while the transfer exists; otherwise the query ends as not found.
        if (r->easy) (void)curl().easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code > 0) values.emplace_back("Status", std::to_string(code));
    } else {
        for (const auto& [name, value] : r->answer_headers)
            if (inet_lower_equal(name, "Content-Length")) values.emplace_back(name, value);
    }
    // Returns in its first round, so the first match decides if a header is repeated, and the code
    // after the loop is reached only when nothing matched.
    for (const auto& [name, value] : values) {
        if (number) {
            if (!buffer || *length < sizeof(DWORD)) {
                *length = sizeof(DWORD);
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            const DWORD n = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
            // Copied bytewise, so the caller's buffer needs no particular alignment.
            std::memcpy(buffer, &n, sizeof n);
            *length = sizeof n;
            return TRUE;
        }
        // Allows asking for the size first: for "200" a null buffer sets `length` to 4, terminator
        // included, while a successful call sets it to 3.
        if (!buffer || *length < value.size() + 1) {
            *length = static_cast<DWORD>(value.size() + 1);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(buffer, value.data(), value.size());
        static_cast<char*>(buffer)[value.size()] = '\0';
        *length = static_cast<DWORD>(value.size());
        return TRUE;
    }
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // For a child this is the stored value, which may name a session that has already been closed;
    // the callback can compare it but must not rely on it being open.
    HINTERNET session = handle->type == internet_object::kind::session ? handle : handle->session;
    // Told before anything is freed, so the handle is still whole during the callback. The
    // information pointer refers to the local `self` and is valid only until the callback returns.
    // Closing a session does not close the handles made from it.
    if (handle->callback && handle->callback != INTERNET_INVALID_STATUS_CALLBACK) {
        HINTERNET self = handle;
        handle->callback(session, 0, INTERNET_STATUS_HANDLE_CLOSING, &self, sizeof self);
    }
    inet_drop_transfer(handle);
    delete handle;
    return TRUE;
}

namespace platform {

void internet_set_cancel_flag(HINTERNET session, std::shared_ptr<const std::atomic<bool>> flag) {
    // Has to come before connections and requests are made, as they copy the pointer at their
    // making; a null or non-session handle is ignored. Shared ownership keeps the flag alive while
    // a handle still refers to it.
    if (session && session->type == internet_object::kind::session) session->cancel = std::move(flag);
}

// Rebuilds the query from the parameters that are kept. With the name "key", "p?a=1&key=2&b=3"
// becomes "p?a=1&b=3", and "p?key=2" becomes "p" without a question mark. The name is compared
// byte for byte, and the "=" in the prefix keeps a longer name such as "keys" from matching.
std::string url_without_parameter(std::string_view url, std::string_view name) {
    const size_t question = url.find('?');
    if (question == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, question));
    std::string_view query = url.substr(question + 1);
    const std::string prefix = std::string(name) + "=";
    // Stays '?' until the first parameter is kept, so removing the leading one still leaves a
    // well-formed query.
    char separator = '?';
    for (;;) {
        const size_t end = query.find('&');
        const std::string_view parameter = query.substr(0, end);
        if (!parameter.starts_with(prefix)) {
            out += separator;
            out += parameter;
            separator = '&';
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace platform

namespace platform::testing {

void set_network_state(network_state state) { g_inet_network = static_cast<int>(state); }

void set_trusted_certificates(const std::string& pem_file) {
    std::lock_guard lock(test_settings().lock);
    test_settings().trusted = pem_file;
}

void set_transfer_limits(std::chrono::milliseconds total, std::chrono::seconds low_speed) {
    // Both limits change under one lock, so a request being started sees either the old pair or
    // the new one.
    std::lock_guard lock(test_settings().lock);
    test_settings().total = total;
    test_settings().low_speed = low_speed;
}

}  // namespace platform::testing
