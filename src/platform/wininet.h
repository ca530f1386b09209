// The Internet client stand-in: sessions, connections and HTTP requests over
// libcurl, with the calls and results the game's HTTP client relies on.
//
// Promises:
//   - InternetAttemptConnect fails (ERROR_INTERNET_CANNOT_CONNECT) when the
//     machine has no configured route, or while a test says it is offline;
//     it never touches the network.
//   - Opening a URL or sending a request returns once the answer's headers
//     are in (or the transfer ended); the body is then read without
//     blocking: InternetReadFile hands over what has arrived so far and
//     answers TRUE with 0 bytes when nothing is waiting.
//     InternetQueryDataAvailable waits (up to the transfer timeout) until
//     some bytes are waiting or the answer is complete; 0 then means the
//     end.
//   - A request started with HttpSendRequestExA takes its body through
//     InternetWriteFile (never more than the announced total) and goes out
//     at HttpEndRequestA.
//   - Headers added with HTTP_ADDREQ_FLAG_REPLACE replace one of the same
//     name (without regard to case).
//   - Failures answer FALSE or null with the error in GetLastError.
//   - Every request has limits: 10 s to connect, 30 s to the answer's
//     headers, 30 s for InternetQueryDataAvailable's wait, a total time of
//     10 minutes, and a transfer slower than 1 KiB/s for 30 s in a row is
//     dropped; each ends the call with ERROR_INTERNET_TIMEOUT.
//   - A connection made with INTERNET_FLAG_SECURE, or a request opened with
//     it, goes over TLS (https), with the peer's certificate and name checked.
//   - Redirects are followed for GET; what HttpQueryInfoA answers is the
//     final answer's (its status, its Content-Length), never a redirect's.
//   - The user's proxy settings (http_proxy, https_proxy, no_proxy) are
//     honoured; loopback addresses never go through a proxy.
//   - A session given a cancel flag (platform::internet_set_cancel_flag)
//     passes it to the connections and requests made from it. Once the flag
//     is set, from any thread, a call waiting on the network returns within
//     a few milliseconds, and every later call that would use the network
//     fails at once, with ERROR_INTERNET_OPERATION_CANCELLED. The handles
//     stay valid until their owner closes them.
//   - Each handle is used by one thread at a time; different handles may be
//     used on different threads.
#pragma once

#include "platform/win32/win32_base.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct internet_object;
using HINTERNET = internet_object*;
using INTERNET_PORT = WORD;
using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                          DWORD length);
inline const INTERNET_STATUS_CALLBACK INTERNET_INVALID_STATUS_CALLBACK =
    reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<intptr_t>(-1));

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80, INTERNET_DEFAULT_HTTPS_PORT = 443;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u, INTERNET_FLAG_EXISTING_CONNECT = 0x20000000u,
                INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u, INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000u, HTTP_ADDREQ_FLAG_REPLACE = 0x80000000u;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5, HTTP_QUERY_STATUS_CODE = 19;
// With a query: the value as a DWORD in the buffer instead of text.
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;
// Sent to a session's status callback as one of its handles closes.
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002, ERROR_INTERNET_INTERNAL_ERROR = 12004,
                ERROR_INTERNET_INVALID_URL = 12005, ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
                ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
                ERROR_INTERNET_OPERATION_CANCELLED = 12017,
                ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018, ERROR_INTERNET_CANNOT_CONNECT = 12029,
                ERROR_INTERNET_CONNECTION_ABORTED = 12030, ERROR_HTTP_HEADER_NOT_FOUND = 12150;

enum INTERNET_SCHEME : int32_t {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
};

// Each part is copied into its buffer (length: its capacity in, the part's
// length out); a part that does not fit fails the call with
// ERROR_INSUFFICIENT_BUFFER.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

// Only dwBufferTotal is read: the number of body bytes to come.
struct INTERNET_BUFFERSA {
    DWORD dwStructSize;
    INTERNET_BUFFERSA* Next;
    LPCSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};

DWORD InternetAttemptConnect(DWORD reserved);
HINTERNET InternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags);
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback);
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headers_length, DWORD flags,
                           DWORD_PTR context);
// `length` 0: the URL is zero-terminated.
BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, URL_COMPONENTSA* parts);
HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR* accept_types, DWORD flags, DWORD_PTR context);
// `length` (DWORD)-1: zero-terminated. One or more "Name: value\r\n" lines.
BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID body, DWORD body_length);
BOOL HttpSendRequestExA(HINTERNET request, INTERNET_BUFFERSA* in, INTERNET_BUFFERSA* out, DWORD flags,
                        DWORD_PTR context);
BOOL InternetWriteFile(HINTERNET request, LPCVOID data, DWORD size, DWORD* written);
BOOL HttpEndRequestA(HINTERNET request, INTERNET_BUFFERSA* out, DWORD flags, DWORD_PTR context);
BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD flags, DWORD_PTR context);
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD size, DWORD* read);
// HTTP_QUERY_CONTENT_LENGTH or HTTP_QUERY_STATUS_CODE of the final answer:
// the text, zero-terminated, with `length` the capacity in and the text's
// length out (the needed size, terminator included, with
// ERROR_INSUFFICIENT_BUFFER); with HTTP_QUERY_FLAG_NUMBER a DWORD (`length`
// at least 4).
BOOL HttpQueryInfoA(HINTERNET request, DWORD query, LPVOID buffer, DWORD* length, DWORD* index);
BOOL InternetCloseHandle(HINTERNET handle);

namespace platform {

// The flag that cancels the session's transfers (above); null: none.
void internet_set_cancel_flag(HINTERNET session, std::shared_ptr<const std::atomic<bool>> flag);

// `url` without its query parameters called `name`, the others in their order:
// an address that carries a secret is shown or handed on without it.
std::string url_without_parameter(std::string_view url, std::string_view name);

}  // namespace platform

namespace platform::testing {

// What InternetAttemptConnect sees: the machine's routes, or a test's word
// that the machine is online (loopback servers need no route) or offline.
enum class network_state { system, online, offline };
void set_network_state(network_state state);

// A PEM file of certificates trusted in place of the system's (a test's
// throwaway certificate); empty: the system's again.
void set_trusted_certificates(const std::string& pem_file);
// Shorter limits for a test: the total time of a request and how long a
// transfer may stay under 1 KiB/s (zero: the defaults).
void set_transfer_limits(std::chrono::milliseconds total, std::chrono::seconds low_speed);

}  // namespace platform::testing
