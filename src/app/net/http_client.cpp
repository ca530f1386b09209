/*
 * Talks HTTP through WinINet and encodes the data that goes into a request. OpenUrl gets a request
 * straight from the session, while Post works through CrackUrl, Connect and OpenPost and then
 * sends either a URL-encoded or a multipart body. StatusCode and Read follow on the open request,
 * and Close ends everything. From construction until Close a client stands in a list shared by all
 * threads, where the status callback looks up its handler by session handle. The encoders at the
 * end depend on no client.
 */
#include "app/net/http_client.h"

#include "engine/archive.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

namespace dunvel::http {
namespace {

std::mutex& clients_lock() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const lock = new std::mutex;
    return *lock;
}
std::vector<HttpHandle*>& clients() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<HttpHandle*>;
    return *list;
}

// One flag per thread: a client takes over the flag of the thread that constructs it.
cancel_flag_t& thread_cancel_flag() {
    thread_local cancel_flag_t flag;
    return flag;
}

// Nulls the handle as well, so closing twice does nothing the second time.
void close_handle(HINTERNET& h) {
    if (h) (void)InternetCloseHandle(h);
    h = nullptr;
}

// Bytes that URL encoding always escapes: the reserved set and the delimiters.
bool always_escaped(unsigned char c) { return c && std::strchr(";/?:@&=+$,<>#%\"", c) != nullptr; }

// Writes a percent sign and two upper-case digits, so "/" (0x2F) becomes "%2F"; four bytes hold
// that and the terminator.
void append_escape(std::string& out, unsigned char c) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A short write counts as a failure, since the body's length has already been announced.
bool write_all(HINTERNET request, const void* data, size_t size) {
    DWORD written = 0;
    return InternetWriteFile(request, data, static_cast<DWORD>(size), &written) && written == size;
}

bool write_text(HINTERNET request, const std::string& text) { return write_all(request, text.data(), text.size()); }

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up its argument list, so the writing pass needs a copy taken
    // beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One extra byte holds the terminator that vsnprintf writes; the last resize cuts it off
    // again. A format error gives an empty string.
    std::string out(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::string base64(const void* data, size_t length, bool escape, bool line_breaks);

}  // namespace

// A constructor cannot report failure here: without a network or a session, `session` stays null
// and OpenUrl and Connect return false.
HttpHandle::HttpHandle() {
    {
        std::lock_guard lock(clients_lock());
        // Listed before anything can fail, so a client without a session is in the list too, until
        // Close.
        clients().push_back(this);
    }
    if (InternetAttemptConnect(0) != ERROR_SUCCESS) return;
    session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return;
    (void)InternetSetStatusCallback(session, HttpStatusCallback);
    // Only the flag set at this moment counts; a later SetThreadCancelFlag does not reach this
    // session.
    if (const cancel_flag_t& flag = thread_cancel_flag()) platform::internet_set_cancel_flag(session, flag);
}

HttpHandle::~HttpHandle() { Close(); }

// Closes from the innermost handle outwards, because the request and the connection depend on the
// session. A second call finds null handles and no list entry, so the destructor may follow an
// explicit Close.
void HttpHandle::Close() {
    close_handle(request);
    close_handle(connection);
    close_handle(session);
    std::lock_guard lock(clients_lock());
    std::erase(clients(), this);
}

void HttpHandle::close_request_and_connection() {
    close_handle(request);
    close_handle(connection);
}

DWORD HttpHandle::request_flags() const {
    // Uses the scheme that CrackUrl stored, so CrackUrl has to come before Connect and OpenPost
    // for an https address.
    return kRequestFlags | (scheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
}

DWORD HttpHandle::StatusCode() const {
    DWORD code = 0, size = sizeof code;
    if (!request || !HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr))
        return 0;
    return code;
}

bool HttpHandle::OpenUrl(const char* url) {
    if (!session) return false;
    // A client carries one request at a time; opening another drops the earlier one and any answer
    // left unread in it.
    close_request_and_connection();
    // The plain flags are enough here: WinINet takes the secure scheme from the URL itself.
    request = InternetOpenUrlA(session, url, nullptr, 0, kRequestFlags, 0);
    return request != nullptr;
}

// Splits the URL into the member buffers, whose sizes go in with them; WinINet fails the call when
// a part does not fit. Scheme and port are stored only on success.
bool HttpHandle::CrackUrl(const char* url) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme_name;
    parts.dwSchemeLength = sizeof scheme_name;
    parts.lpszHostName = host_name;
    parts.dwHostNameLength = sizeof host_name;
    parts.lpszUserName = user_name;
    parts.dwUserNameLength = sizeof user_name;
    parts.lpszPassword = password;
    parts.dwPasswordLength = sizeof password;
    parts.lpszUrlPath = url_path;
    parts.dwUrlPathLength = sizeof url_path;
    parts.lpszExtraInfo = extra_info;
    parts.dwExtraInfoLength = sizeof extra_info;
    if (!url || !InternetCrackUrlA(url, 0, 0, &parts)) return false;
    scheme = parts.nScheme;
    port = parts.nPort;
    return true;
}

bool HttpHandle::Connect(const char* host, INTERNET_PORT to, const char* user, const char* pass) {
    if (!session) return false;
    close_request_and_connection();
    connection = InternetConnectA(session, host, to, user, pass, INTERNET_SERVICE_HTTP, request_flags(), 0);
    return connection != nullptr;
}

bool HttpHandle::OpenPost(const char* object) {
    if (!connection) return false;
    // The connection is kept, so several posts can follow each other on it.
    close_handle(request);
    request = HttpOpenRequestA(connection, "POST", object, nullptr, nullptr, nullptr, request_flags(), 0);
    return request != nullptr;
}

bool HttpHandle::Post(const char* url, const HttpForm& form) {
    char work[kFormBufferSize] = {};
    if (url) {
        const size_t n = std::min(std::strlen(url), kFormBufferSize - 1);
        std::memcpy(work, url, n);
    }
    std::string object = work;
    // With a connection already open, the text is taken as the object's path on that host.
    // Otherwise it must be a full URL, which is split and connected first.
    if (!connection) {
        if (!CrackUrl(work) || !Connect(host_name, port, user_name, password)) return false;
        // The extra information is the query part from "?" on, which has to be joined to the path
        // again or the server would not see it.
        object = std::string(url_path) + extra_info;
    }
    if (!OpenPost(object.c_str())) return false;
    for (const char* header : {"Accept:*/*\r\n", "Accept-Language: ja-JP\r\n", "Connection: Keep-Alive\r\n",
                               "Cache-Control: no-cache\r\n"})
        (void)HttpAddRequestHeadersA(request, header, DWORD(-1), kHeaderFlags);
    // A single file is enough to choose multipart; without files the fields go out URL-encoded.
    return form.files.empty() ? post_urlencoded(form) : post_multipart(form);
}

bool HttpHandle::post_urlencoded(const HttpForm& form) {
    char body[kFormBufferSize] = {};
    size_t length = 0;
    for (size_t i = 0; i < form.fields.size(); ++i) {
        if (i > 0) {
            // Leaves room for the separator and a terminator; a form that does not fit fails
            // before anything is sent.
            if (length + 1 >= kFormBufferSize) return false;
            body[length++] = '&';
        }
        // Name and value are encoded separately, so a "&" or "=" inside them cannot be mistaken
        // for the separators added here.
        const std::string name = UrlEncode(form.fields[i].name);
        const std::string value = UrlEncode(form.fields[i].value);
        if (HttpFormatRequest(body + length, kFormBufferSize - length, "%s=%s", name.c_str(), value.c_str()) != S_OK)
            return false;
        // Moves past the pair just written; the next "&" overwrites its terminator.
        length += std::strlen(body + length);
    }
    return HttpSendRequestA(request, "Content-Type: application/x-www-form-urlencoded\r\n", DWORD(-1), body,
                            static_cast<DWORD>(length)) != FALSE;
}

// Works in two passes. The first prepares every part's head and adds up the exact body size, which
// the headers must state before the body starts; the second writes the same pieces in the same
// order: files, then fields, then the closing boundary.
bool HttpHandle::post_multipart(const HttpForm& form) {
    // The boundary must not occur in the parts: it comes from the system's
    // random source, never from a generator a caller may have seeded.
    std::random_device random;
    const unsigned r1 = random() & 0xFFFF, r2 = random() & 0xFFFF, r3 = random() & 0xFFFF;
    const std::string boundary = formatted("---------------------------%04x%04x%04x", r3, r2, r1);
    (void)HttpAddRequestHeadersA(request, formatted("Content-Type: multipart/form-data; boundary=%s\r\n",
                                                    boundary.c_str()).c_str(), DWORD(-1), kHeaderFlags);
    struct part {
        std::string head;
        std::u16string path;  // a file part's path, widened
        uint64_t size;
    };
    std::vector<part> parts;
    uint64_t total = 0;
    for (const HttpForm::file_part& f : form.files) {
        part p;
        // A size of 0 marks a file on disk, and `data` is then its path; any other size means that
        // `data` holds the contents.
        if (f.size == 0) {
            const char* path = static_cast<const char*>(f.data);
            if (!path) return false;
            // With a length of -1 the count includes the terminator, which the later resize to n -
            // 1 removes.
            const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
            if (n <= 0) return false;
            p.path.assign(static_cast<size_t>(n), u'\0');
            (void)MultiByteToWideChar(CP_ACP, 0, path, -1, p.path.data(), n);
            p.path.resize(static_cast<size_t>(n - 1));
            int where = 0;
            ArchiveFindData found;
            if (!FindFile(p.path.c_str(), &where, &found)) return false;
            // The size comes from the directory entry, so the file need not be loaded during this
            // pass.
            p.size = found.size;
            p.head = formatted("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n",
                               boundary.c_str(), f.name, path);
        } else {
            p.size = f.size;
            p.head = formatted("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%lx\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n",
                               boundary.c_str(), f.name, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f.data)));
        }
        // The 2 is the CR LF written after each part's contents. A head of 150 bytes with 1000
        // bytes of data adds 1152.
        total += p.head.size() + p.size + 2;
        parts.push_back(std::move(p));
    }
    std::vector<std::string> texts;
    for (const HttpForm::field& f : form.fields)
        texts.push_back(formatted("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n",
                                  boundary.c_str(), f.name, f.value));
    // The boundary with two more hyphens at its end closes the multipart body.
    texts.push_back(formatted("--%s--\r\n", boundary.c_str()));
    for (const std::string& t : texts) total += t.size();
    // The length is printed as a signed int, so a larger total is refused before sending.
    if (total > 0x7FFFFFFF) return false;
    (void)HttpAddRequestHeadersA(request, formatted("Content-Length: %d\r\n", static_cast<int>(total)).c_str(),
                                 DWORD(-1), kHeaderFlags);
    INTERNET_BUFFERSA in{};
    in.dwStructSize = 40;
    in.dwBufferTotal = static_cast<DWORD>(total);
    // Sends the headers only; the body follows in pieces until HttpEndRequestA. A failure in
    // between returns at once and leaves the request for Close or the next open to drop.
    if (!HttpSendRequestExA(request, &in, nullptr, 0, 0)) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!write_text(request, parts[i].head)) return false;
        // Parts and form.files share their index, as the first pass adds one part per file. An
        // empty path marks a part whose contents lie in memory.
        if (parts[i].path.empty()) {
            if (!write_all(request, form.files[i].data, form.files[i].size)) return false;
        } else {
            DWORD size = 0;
            void* data = LoadFile(parts[i].path.c_str(), &size, 0);
            if (!data) return false;
            // A file whose size has changed since the first pass would break the announced length,
            // so it fails the post.
            const bool ok = size == parts[i].size && write_all(request, data, size);
            (void)LocalFree(data);
            if (!ok) return false;
        }
        if (!write_text(request, "\r\n")) return false;
    }
    for (const std::string& t : texts)
        if (!write_text(request, t)) return false;
    return HttpEndRequestA(request, nullptr, 0, 0) != FALSE;
}

// Has three modes: without a buffer or size it reports the bytes waiting, with `single` it makes
// one read that may come back short, and otherwise it reads until the end or a full buffer.
bool HttpHandle::Read(void* buffer, DWORD size, DWORD* received, bool single) {
    DWORD local = 0;
    DWORD& count = received ? *received : local;
    if (!request) return false;
    if (!buffer || size == 0) return InternetQueryDataAvailable(request, &count, 0, 0) != FALSE;
    if (single) return InternetReadFile(request, buffer, size, &count) != FALSE;
    count = 0;
    // Until the answer has ended: a pause of the server is not its end.
    for (;;) {
        // The query waits until data arrives or the answer ends, so 0 with success means the end.
        DWORD waiting = 0;
        if (!InternetQueryDataAvailable(request, &waiting, 0, 0)) return false;
        if (waiting == 0) return true;
        // What does not fit is left unread: the answer is cut to the buffer.
        if (count == size) return true;
        DWORD got = 0;
        // Asks for no more than is waiting or still fits: with 4095 bytes of room, 4000 read and
        // 500 waiting, it reads 95.
        if (!InternetReadFile(request, static_cast<char*>(buffer) + count, std::min(waiting, size - count), &got))
            return false;
        count += got;
    }
}

bool HttpHandle::QueryHeader(DWORD info, char* text, DWORD* size) {
    return HttpQueryInfoA(request, info, text, size, nullptr) != FALSE;
}

bool HttpHandle::DataAvailable(DWORD* ready) { return InternetQueryDataAvailable(request, ready, 0, 0) != FALSE; }

bool HttpHandle::ReadOnce(void* buffer, DWORD size, DWORD* got) {
    return InternetReadFile(request, buffer, size, got) != FALSE;
}

// Connection and session stay open, so OpenPost can start the next request.
void HttpHandle::CloseRequest() {
    (void)InternetCloseHandle(request);
    request = nullptr;
}

void HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    HttpHandle::status_handler_t handler = nullptr;
    {
        std::lock_guard lock(clients_lock());
        for (HttpHandle* c : clients()) {
            if (c->session != handle) continue;
            // The handler is copied under the lock and called after its release, so it may itself
            // create, close or count clients without a deadlock.
            handler = c->status_handler;
            break;
        }
    }
    if (handler) handler(handle, context, status, information, length);
}

// Returns the previous flag, which lets a caller put it back when done.
cancel_flag_t SetThreadCancelFlag(cancel_flag_t flag) { return std::exchange(thread_cancel_flag(), std::move(flag)); }

size_t LiveClientCount() {
    std::lock_guard lock(clients_lock());
    return clients().size();
}

// On overflow the buffer holds the cut, terminated text and the result is kInsufficientBuffer. A
// result exactly as long as the capacity overflows too, as the terminator needs a byte.
HRESULT HttpFormatRequest(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return E_INVALIDARG;
    if (capacity > 2147483647u) {
        if (buffer) buffer[0] = '\0';
        return E_INVALIDARG;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, capacity, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return kInsufficientBuffer;
    }
    return static_cast<size_t>(n) >= capacity ? kInsufficientBuffer : S_OK;
}

std::string EncodeBase64(const void* data, size_t length, bool escape) { return base64(data, length, escape, true); }

// Line breaks are left out, and UrlEncode then escapes "+", "/" and "=", which have meanings of
// their own in a query.
std::string EncodeBase64ForUrl(const void* data, size_t length) {
    return UrlEncode(base64(data, length, false, false).c_str());
}

namespace {

std::string base64(const void* data, size_t length, bool escape, bool line_breaks) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(length * 4 / 3 + length / 19 + 8);
    size_t written = 0;
    // Counts characters written, escapes and line ends included. As CR LF counts as 2, the first
    // line holds 76 characters and the following ones 74.
    const auto put = [&](char c) {
        out += c;
        if (++written % 76 == 0 && line_breaks) {
            out += "\r\n";
            written += 2;
        }
    };
    // Rounds up to whole groups of six bits: 1 byte gives (8 + 5) / 6 = 2 symbols, 3 bytes give 4,
    // and no bytes give none.
    const size_t symbols = (length * 8 + 5) / 6;
    for (size_t s = 0; s < symbols; ++s) {
        const size_t bit = s * 6;
        const size_t at = bit / 8;
        unsigned pair = unsigned(bytes[at]) << 8;
        if (at + 1 < length) pair |= bytes[at + 1];
        // Takes six bits from a window of two bytes, as a symbol may straddle them. For the single
        // byte "M" (0x4D) the shifts 10 and 4 give 19 and 16, so "T" and "Q", and padding makes it
        // "TQ==".
        const char c = kAlphabet[(pair >> (10 - bit % 8)) & 0x3F];
        if (escape && (c == '+' || c == '/')) {
            put('%');
            put('2');
            put(c == '+' ? 'b' : 'f');
        } else {
            put(c);
        }
    }
    // Counts symbols, not characters, so escapes and line breaks do not disturb the padding.
    for (size_t s = symbols; s % 4 != 0; ++s) out += '=';
    return out;
}

}  // namespace

std::string UrlEncode(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p;) {
        // Steps by whole characters of the ANSI code page, because the second byte of a
        // double-byte character can look like plain ASCII. Both bytes are escaped together.
        const char* next = CharNextA(p);
        const auto c = static_cast<unsigned char>(*p);
        if (next - p >= 2) {
            append_escape(out, c);
            append_escape(out, static_cast<unsigned char>(p[1]));
        } else if (!always_escaped(c) && static_cast<signed char>(c) > 0x20) {
            out += static_cast<char>(c);
        } else {
            append_escape(out, c);
        }
        // Moves on by at least one byte, so the loop ends even if CharNextA does not advance.
        p = next > p ? next : p + 1;
    }
    return out;
}

char* UrlEncode(const char* text, char* out, size_t capacity) {
    const std::string encoded = UrlEncode(text);
    if (!out) return out;
    const size_t n = capacity ? std::min(encoded.size(), capacity - 1) : encoded.size();
    std::memcpy(out, encoded.data(), n);
    out[n] = '\0';
    return out;
}

std::string UrlDecode(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p;) {
        // Needs two characters after the percent sign: "%41" gives "A", while a final "%4" is
        // copied unchanged. A "+" is not turned into a space.
        if (*p != '%' || !p[1] || !p[2]) {
            // An escape cut short by the end is copied as it stands.
            out += *p++;
            continue;
        }
        int value = 0;
        for (int i = 1; i <= 2; ++i) {
            const int digit = hex_value(p[i]);
            if (digit < 0) break;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
        p += 3;
    }
    return out;
}

char* UrlDecode(const char* text, char* out, size_t capacity) {
    const std::string decoded = UrlDecode(text);
    if (!out || capacity == 0) return out;
    // Cuts the text to the buffer with its terminator; a capacity of 0 has returned above, since
    // capacity - 1 would wrap round.
    const size_t n = std::min(decoded.size(), capacity - 1);
    std::memcpy(out, decoded.data(), n);
    out[n] = '\0';
    return out;
}

}  // namespace dunvel::http
