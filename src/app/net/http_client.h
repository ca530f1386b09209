// The one HTTP client of the game's network features (the update check and
// download, the game-server requests, the login test, the screenshot upload)
// and the text encoders beside it that those features and the script API
// use.
//
// `HttpHandle` lives for one conversation: construct, then OpenUrl and Read
// (GET) or Post and Read, then Close. It writes no log lines and shows no
// messages: every operation answers a bool and the caller decides what to
// tell the user. A client made while the machine is offline has no session
// and fails every operation at once, without blocking.
//
// Every call to the Internet layer uses the request flags 0xA4000000
// (reload, existing connection, no cache write), with the secure flag added
// when the URL's scheme is https; headers are added with 0xA0000000 (add,
// replacing one of the same name).
//
// A request that reached the server answers true whatever the HTTP status;
// callers read it with StatusCode and treat anything but 2xx as a failure.
//
// Threads: a client is used by one thread; clients on different threads are
// independent. The list of live clients that the status callback searches is
// guarded by its own lock. A thread may carry a cancel flag
// (SetThreadCancelFlag): the clients it makes then end their transfers as
// soon as another thread sets that flag, and fail every later request.
#pragma once

#include "platform/wininet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::http {

// The request flags and header flags above.
inline constexpr DWORD kRequestFlags = 0xA4000000u;
inline constexpr DWORD kHeaderFlags = 0xA0000000u;
// Characters of the URL work buffer and of a URL-encoded body (its text
// holds at most kFormBufferSize - 1 characters).
inline constexpr size_t kFormBufferSize = 2084;

// The argument of HttpHandle::Post: borrowed pointers that must outlive it.
struct HttpForm {
    struct field {
        const char* name;
        const char* value;
    };
    // size 0: `data` is the path (8-bit text) of a file to send; otherwise
    // `size` bytes in memory.
    struct file_part {
        const char* name;
        const void* data;
        DWORD size;
    };
    std::vector<field> fields;
    std::vector<file_part> files;
};

class HttpHandle {
public:
    using status_handler_t = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD length);

    // Opens a session unless the machine is offline; joins the client list.
    HttpHandle();
    // Closes what is still open.
    ~HttpHandle();
    HttpHandle(const HttpHandle&) = delete;
    HttpHandle& operator=(const HttpHandle&) = delete;

    // Closes the request, the connection and the session, in that order,
    // and leaves the client list.
    void Close();
    // GET: the answer's request handle replaces the previous request and
    // connection.
    bool OpenUrl(const char* url);
    // Splits the zero-terminated URL into the buffers below; keeps the
    // scheme and the port.
    bool CrackUrl(const char* url);
    bool Connect(const char* host, INTERNET_PORT port, const char* user, const char* password);
    bool OpenPost(const char* object);
    // POST of the form: URL-encoded without file parts (the body at most
    // kFormBufferSize - 1 characters, or nothing is sent), else
    // multipart/form-data with the file parts first, then the text fields,
    // then the closing line.
    bool Post(const char* url, const HttpForm& form);
    // Reads the answer into `buffer`. Without a buffer (or with size 0):
    // how many bytes are ready, into `received`. With `single`: one read of
    // up to `size` bytes. Otherwise reads until the answer has ended or
    // `size` bytes are in (the rest is left unread); the layer's time limits
    // bound the wait.
    bool Read(void* buffer, DWORD size, DWORD* received = nullptr, bool single = false);
    // The final HTTP status of the open request; 0 without one.
    [[nodiscard]] DWORD StatusCode() const;

    // A download read piece by piece, on the open request: a header of the
    // answer (`info` an HTTP_QUERY_ value; `size` the buffer's bytes in,
    // the text's out), the bytes ready to read, one read of up to `size`
    // bytes, and the request closed, leaving the connection for the next.
    bool QueryHeader(DWORD info, char* text, DWORD* size);
    bool DataAvailable(DWORD* ready);
    bool ReadOnce(void* buffer, DWORD size, DWORD* got);
    void CloseRequest();

    // False when the client was made offline: every operation fails.
    [[nodiscard]] bool Online() const { return session != nullptr; }
    // Called with the session's status notifications (HttpStatusCallback).
    void SetStatusHandler(status_handler_t handler) { status_handler = handler; }

private:
    friend void HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                   DWORD length);

    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    status_handler_t status_handler = nullptr;
    int32_t scheme = 0;
    uint16_t port = 0;
    char scheme_name[32] = {};
    char host_name[256] = {};
    char user_name[128] = {};
    char password[128] = {};
    char url_path[2048] = {};
    char extra_info[1024] = {};

    void close_request_and_connection();
    [[nodiscard]] DWORD request_flags() const;
    bool post_urlencoded(const HttpForm& form);
    bool post_multipart(const HttpForm& form);
};

// The session's status callback: passes the values on to the status
// handler of the first live client whose session is `handle`.
void HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information, DWORD length);

// The bounded printf of the safe-string functions: capacity 0 or above
// 2147483647 gives E_INVALIDARG (the buffer emptied in the second case);
// otherwise at most capacity - 1 characters and a terminator are written,
// and output that did not fit gives 0x8007007A.
HRESULT HttpFormatRequest(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007Au);

// Base64 of the bytes (standard alphabet). With `escape`, "+" and "/" are
// written "%2b" and "%2f". A CR LF follows every character that makes the
// count of characters written so far (escapes and earlier line breaks
// counted) a multiple of 76; the "=" padding is neither escaped nor counted.
std::string EncodeBase64(const void* data, size_t length, bool escape);
// Base64 of the bytes for a URL's query: one line (no line breaks, however
// long), then URL-encoded as UrlEncode does ("+", "/" and "=" escaped).
std::string EncodeBase64ForUrl(const void* data, size_t length);

// URL encoding of code-page 932 text: the reserved and delimiter
// characters, controls, space and single bytes from 0x80 are written
// "%XX"; a two-byte character "%XX%XX"; everything else is copied.
std::string UrlEncode(const char* text);
// Into `out`, truncated to capacity - 1 characters (capacity 0: not
// truncated); returns `out`.
char* UrlEncode(const char* text, char* out, size_t capacity);

// "%" and two characters become the byte their longest hexadecimal prefix
// names (0 without one); an escape cut short by the end of the text is
// copied as it is. "+" stays "+".
std::string UrlDecode(const char* text);
// Into `out`, truncated to capacity - 1 bytes (capacity 0: nothing
// written); returns `out`.
char* UrlDecode(const char* text, char* out, size_t capacity);

// The live clients, for tests of the client list.
size_t LiveClientCount();

// Set from any thread, it ends the transfers of the clients made while it
// was their thread's cancel flag.
using cancel_flag_t = std::shared_ptr<std::atomic<bool>>;
// Makes `flag` the calling thread's cancel flag for the clients it makes
// from now on (null: none); answers the one it replaces.
cancel_flag_t SetThreadCancelFlag(cancel_flag_t flag);

}  // namespace dunvel::http
