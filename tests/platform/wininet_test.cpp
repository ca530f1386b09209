// The Internet client stand-in: URL splitting, and requests against a
// server of the test's own on loopback (headers replaced by name, the
// announced body total, the answer's length, offline machines).
#include "platform/wininet.h"

#include "platform/testing.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <atomic>
#include <memory>

namespace wininet_test {

// Each row is split into buffers of its own and compared part by part. Parts that the URL lacks
// are expected as empty strings.
TEST(InternetCrackUrl, SplitsEveryPart) {
    struct Case {
        const char* url;
        BOOL ok;
        INTERNET_SCHEME scheme;
        INTERNET_PORT port;
        const char *host, *user, *password, *path, *extra;
    };
    // Without a port in the URL the scheme decides, so http gives 80. A query may follow the host
    // directly, which leaves the path empty. 99999 doesn't fit a port's 16 bits (at most 65535),
    // and a missing scheme or host fails as well.
    const Case cases[] = {
        {"http://example.org/a/b.php?x=1&y=2", TRUE, INTERNET_SCHEME_HTTP, 80, "example.org", "", "", "/a/b.php", "?x=1&y=2"},
        {"https://u:p@h:8443", TRUE, INTERNET_SCHEME_HTTPS, 8443, "h", "u", "p", "", ""},
        {"HTTP://h?q", TRUE, INTERNET_SCHEME_HTTP, 80, "h", "", "", "", "?q"},
        {"http://h:99999/", FALSE, INTERNET_SCHEME_UNKNOWN, 0, "", "", "", "", ""},
        {"no scheme", FALSE, INTERNET_SCHEME_UNKNOWN, 0, "", "", "", "", ""},
        {"http:///path", FALSE, INTERNET_SCHEME_UNKNOWN, 0, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        char scheme[32], host[256], user[128], password[128], path[2048], extra[1024];
        // The lengths go in as buffer sizes and come back as text lengths, so the structure is
        // built anew for each row. The 0 after the host's size is the port, which the call fills
        // in.
        URL_COMPONENTSA parts{sizeof parts, scheme, sizeof scheme, INTERNET_SCHEME_DEFAULT, host, sizeof host, 0,
                              user, sizeof user, password, sizeof password, path, sizeof path, extra, sizeof extra};
        ASSERT_EQ(c.ok, InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url;
        // Nothing is promised about the parts after a failure, so those rows only check the
        // result.
        if (!c.ok) continue;
        EXPECT_EQ(c.scheme, parts.nScheme) << c.url;
        EXPECT_EQ(c.port, parts.nPort) << c.url;
        EXPECT_STREQ(c.host, host) << c.url;
        EXPECT_STREQ(c.user, user) << c.url;
        EXPECT_STREQ(c.password, password) << c.url;
        EXPECT_STREQ(c.path, path) << c.url;
        EXPECT_STREQ(c.extra, extra) << c.url;
    }
    // A part longer than its buffer fails the call.
    char host[4];
    // Only the host is asked for; the other buffers stay null. "longname" needs 8 characters and a
    // terminator, and the buffer holds 4.
    URL_COMPONENTSA parts{};
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    EXPECT_FALSE(InternetCrackUrlA("http://longname/", 0, 0, &parts));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

// Forces the online state, so that the result doesn't depend on the machine's network, and hands
// the decision back to the system afterwards. Each test gets a new server, whose request list
// starts empty.
class Internet : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::set_network_state(platform::testing::network_state::online); }
    void TearDown() override { platform::testing::set_network_state(platform::testing::network_state::system); }
    testsupport::loopback_http server;
};

// Sends a body in pieces: the total is announced first, then come the writes, and HttpEndRequestA
// closes the body before the answer can be asked for.
TEST_F(Internet, StreamedPostReplacesHeadersAndKeepsToItsTotal) {
    // The request below asks for "/p?z" and still gets this answer: the server picks it by the
    // path without the query.
    server.on("/p", {200, "answer"});
    EXPECT_EQ(ERROR_SUCCESS, InternetAttemptConnect(0));
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/p?z", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(request);
    // A length of -1 tells the call to measure the zero-terminated text itself.
    EXPECT_TRUE(HttpAddRequestHeadersA(request, "X-One: 1\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    // Header names ignore case, so "x-one" replaces the "X-One" added above. One call may carry
    // several headers, each ended by its own line break.
    EXPECT_TRUE(HttpAddRequestHeadersA(request, "x-one: 2\r\nContent-Length: 5\r\n", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    INTERNET_BUFFERSA in{};
    in.dwStructSize = 40;
    // The number of body bytes that the writes below may reach but not pass.
    in.dwBufferTotal = 5;
    ASSERT_TRUE(HttpSendRequestExA(request, &in, nullptr, 0, 0));
    DWORD written = 0;
    EXPECT_TRUE(InternetWriteFile(request, "abc", 3, &written));
    // 3 bytes are already written, and 3 more would make 6 of 5. The write is refused as a whole:
    // the server later sees "abcde", with no part of "def" sent twice.
    EXPECT_FALSE(InternetWriteFile(request, "def", 3, &written));
    EXPECT_TRUE(InternetWriteFile(request, "de", 2, &written));
    ASSERT_TRUE(HttpEndRequestA(request, nullptr, 0, 0));
    char length[16];
    DWORD size = sizeof length;
    // Without the number flag the value comes back as text: "6" for the six letters of "answer".
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
    EXPECT_STREQ("6", length);
    DWORD ready = 0;
    ASSERT_TRUE(InternetQueryDataAvailable(request, &ready, 0, 0));
    EXPECT_GT(ready, 0u);
    std::string body;
    // Six bytes don't fit a chunk of 4, so the answer takes at least two reads. A read of 0 bytes
    // ends the loop only when the query also reports nothing ready.
    for (;;) {
        char chunk[4];
        DWORD got = 0;
        ASSERT_TRUE(InternetReadFile(request, chunk, sizeof chunk, &got));
        if (got == 0 && InternetQueryDataAvailable(request, &ready, 0, 0) && ready == 0) break;
        body.append(chunk, got);
    }
    EXPECT_EQ("answer", body);
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(session));
    const auto requests = server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/p?z", requests[0].target);
    EXPECT_EQ("abcde", requests[0].body);
    EXPECT_EQ("2", requests[0].header("X-One"));
    // A lookup by name yields a single value and would hide a header sent twice, so the entries
    // are counted under both spellings.
    int ones = 0;
    for (const auto& [name, value] : requests[0].headers) ones += name == "X-One" || name == "x-one";
    EXPECT_EQ(1, ones);
}

// Each failing call is followed directly by GetLastError, before another call can change the
// value.
TEST_F(Internet, FailuresAnswerWithTheirErrors) {
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // Nothing listens on port 1.
    EXPECT_EQ(nullptr, InternetOpenUrlA(session, "http://127.0.0.1:1/", nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, GetLastError());
    // Only the null handle is checked for this scheme, not the error code.
    EXPECT_EQ(nullptr, InternetOpenUrlA(session, "ftp://127.0.0.1/", nullptr, 0, 0, 0));
    // A request handle is not a session.
    server.on("/n", {200, "x"});
    // A valid handle of the wrong kind, used below in the session's place.
    HINTERNET request = InternetOpenUrlA(session, server.url("/n").c_str(), nullptr, 0, 0, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(nullptr, InternetOpenUrlA(request, server.url("/n").c_str(), nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, GetLastError());
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(session));

    // Offline, the call fails without needing a session, and it returns the error code itself
    // instead of leaving it to GetLastError. TearDown undoes the state.
    platform::testing::set_network_state(platform::testing::network_state::offline);
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, InternetAttemptConnect(0));
}

// libcurl is opened by the first session, not with the program: a run that
// stays offline never loads it (nor the TLS and other libraries it brings).
// In a process of its own, where no other test opened a session before.
TEST(InternetLibrary, IsOpenedByTheFirstSessionAndNotBefore) {
    // This style starts the test program again for the child. A plain fork would inherit the
    // libraries that earlier tests have loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RTLD_NOLOAD only asks whether the library is loaded and doesn't load it. The child exits
    // with 0 only if the answer was no before the session and yes after it; any other outcome
    // gives 1.
    EXPECT_EXIT(
        {
            const auto loaded = [] { return dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
            const bool before = loaded();
            HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            const bool after = session && loaded();
            InternetCloseHandle(session);
            std::exit(!before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Reads a request's whole answer.
std::string read_all(HINTERNET request) {
    // Asks how much is ready, reads that much and repeats until nothing is left. A failure also
    // ends the loop and returns what came so far, so a broken transfer looks like a short body.
    std::string body;
    DWORD ready = 0;
    while (InternetQueryDataAvailable(request, &ready, 0, 0) && ready > 0) {
        std::string chunk(ready, '\0');
        DWORD got = 0;
        if (!InternetReadFile(request, chunk.data(), ready, &got)) break;
        // A read may give fewer bytes than asked for; the rest of the chunk is only filler.
        body.append(chunk, 0, got);
    }
    return body;
}

// The number flag makes the call write a DWORD instead of text. 0 stands for a failed query, which
// no HTTP status can be confused with.
DWORD status_of(HINTERNET request) {
    DWORD code = 0, size = sizeof code;
    return HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr) ? code : 0;
}

TEST_F(Internet, APostToATlsServerGoesOverTls) {
    testsupport::loopback_http secure(true);
    // The test server's certificate has to be trusted before the first request, or the handshake
    // fails.
    platform::testing::set_trusted_certificates(secure.certificate_file());
    secure.on("/p", {200, "over tls"});
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", secure.port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, INTERNET_FLAG_SECURE, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/p", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(request);
    char body[] = "account=secret";
    // The size leaves out the terminating zero, so 14 bytes are sent.
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, body, sizeof body - 1));
    EXPECT_EQ(200u, status_of(request));
    EXPECT_EQ("over tls", read_all(request));
    (void)InternetCloseHandle(request);
    (void)InternetCloseHandle(connection);
    // The server took the body only from a TLS conversation: a request in
    // clear text would have ended at the handshake.
    ASSERT_EQ(1u, secure.requests().size());
    EXPECT_EQ("account=secret", secure.requests()[0].body);

    // A certificate nobody trusts is refused.
    platform::testing::set_trusted_certificates("");
    testsupport::loopback_http other(true);
    other.on("/p", {200, "x"});
    // Only the first server's certificate is trusted now. The second server must be turned down in
    // the handshake: the open returns null and no request arrives there.
    platform::testing::set_trusted_certificates(secure.certificate_file());
    EXPECT_EQ(nullptr, InternetOpenUrlA(session, other.url("/p").c_str(), nullptr, 0, 0, 0));
    EXPECT_TRUE(other.requests().empty());
    // The fixture doesn't reset the trusted certificates, so the test does.
    platform::testing::set_trusted_certificates("");
    (void)InternetCloseHandle(session);
}

TEST_F(Internet, TheStatusAndLengthAreTheFinalAnswers) {
    // The redirect page has 25 bytes and the final page 5, so a length or body taken from the
    // wrong answer shows.
    testsupport::loopback_http::answer moved{302, "a long redirect page body"};
    moved.headers = "Location: " + server.url("/final") + "\r\n";
    server.on("/moved", moved);
    server.on("/final", {200, "12345"});
    server.on("/broken", {500, "oops"});
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    struct Case {
        const char* path;
        DWORD status;
        const char* length;
        const char* body;
    };
    // "/none" has no answer registered, so the server replies 404 with an empty body, whose length
    // is "0".
    const Case cases[] = {{"/moved", 200, "5", "12345"}, {"/broken", 500, "4", "oops"}, {"/none", 404, "0", ""}};
    for (const Case& c : cases) {
        // An HTTP error status is still an answer: the open succeeds for 500 and 404 too, and only
        // the status tells them apart.
        HINTERNET request = InternetOpenUrlA(session, server.url(c.path).c_str(), nullptr, 0, 0, 0);
        ASSERT_TRUE(request) << c.path;
        EXPECT_EQ(c.status, status_of(request)) << c.path;
        char length[16] = {};
        DWORD size = sizeof length;
        EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr)) << c.path;
        EXPECT_STREQ(c.length, length) << c.path;
        EXPECT_EQ(c.body, read_all(request)) << c.path;
        (void)InternetCloseHandle(request);
    }
    (void)InternetCloseHandle(session);
}

// A request begun over TLS follows redirects only to TLS: a redirect to
// clear text would let anyone on the path answer in the server's place.
TEST_F(Internet, ARedirectNeverLeavesTls) {
    testsupport::loopback_http secure(true);
    platform::testing::set_trusted_certificates(secure.certificate_file());
    // The two servers give different bodies for the same path, so the body shows which one
    // answered.
    server.on("/final", {200, "in clear"});
    secure.on("/final", {200, "over tls"});
    testsupport::loopback_http::answer to_clear{302, ""}, to_tls{302, ""};
    to_clear.headers = "Location: " + server.url("/final") + "\r\n";
    to_tls.headers = "Location: " + secure.url("/final") + "\r\n";
    secure.on("/to_clear", to_clear);
    secure.on("/to_tls", to_tls);
    // The way up, from clear text to TLS, stays allowed.
    server.on("/to_tls", to_tls);
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    struct Case {
        std::string url;
        const char* body;  // nullptr: the request fails
    };
    const Case cases[] = {
        {secure.url("/to_clear"), nullptr},
        {secure.url("/to_tls"), "over tls"},
        {server.url("/to_tls"), "over tls"},
    };
    for (const Case& c : cases) {
        HINTERNET request = InternetOpenUrlA(session, c.url.c_str(), nullptr, 0, 0, 0);
        if (!c.body) {
            // The open fails as a whole; the caller doesn't get the 302 page either.
            EXPECT_EQ(nullptr, request) << c.url;
        } else {
            ASSERT_TRUE(request) << c.url;
            EXPECT_EQ(200u, status_of(request)) << c.url;
            EXPECT_EQ(c.body, read_all(request)) << c.url;
        }
        if (request) (void)InternetCloseHandle(request);
    }
    // A null handle alone wouldn't show that the clear-text server was left alone, because its
    // answer could have been fetched and thrown away.
    for (const auto& r : server.requests()) EXPECT_NE("/final", r.target) << "the clear-text server was asked";
    platform::testing::set_trusted_certificates("");
    (void)InternetCloseHandle(session);
}

TEST_F(Internet, ASilentServerEndsAtTheTotalTimeLimit) {
    testsupport::loopback_http::answer silent;
    // The headers of this answer arrive and the body doesn't, so the open succeeds and the wait
    // falls on the query for data.
    silent.silent = true;
    server.on("/quiet", silent);
    // Set before the request is opened; 300 ms keeps the test short.
    platform::testing::set_transfer_limits(std::chrono::milliseconds(300), std::chrono::seconds(0));
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlA(session, server.url("/quiet").c_str(), nullptr, 0, 0, 0);
    ASSERT_TRUE(request);
    // Without the limit this would wait as long as the server stays silent.
    DWORD ready = 0;
    EXPECT_FALSE(InternetQueryDataAvailable(request, &ready, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, GetLastError());
    (void)InternetCloseHandle(request);
    (void)InternetCloseHandle(session);
    // The limits are not part of the fixture's cleanup and would otherwise cut off the transfers
    // of later tests.
    platform::testing::set_transfer_limits(std::chrono::milliseconds(0), std::chrono::seconds(0));
}

// A cancel flag set from another thread ends a call that waits on a stalled
// server at once, and refuses every later call of the session, which never
// reaches the server.
TEST_F(Internet, ACancelFlagEndsStalledCallsAtOnce) {
    testsupport::loopback_http::answer held;
    held.held = true;  // the request arrives; nothing ever comes back
    server.on("/held", held);
    testsupport::loopback_http::answer silent;
    silent.silent = true;  // the headers come, the body never does
    server.on("/quiet", silent);
    using clock = std::chrono::steady_clock;
    // Each call below would otherwise wait 30 s for its headers or bytes.
    const auto at_once = std::chrono::seconds(10);

    // The two rows stall at different points: "/held" inside the open, before any headers, and
    // "/quiet" only when the body is asked for.
    struct Case {
        const char* path;
        bool opens;  // the stall comes after the headers
    };
    for (const Case c : {Case{"/held", false}, Case{"/quiet", true}}) {
        // Both rows share one server, so requests are counted from here on and not from zero.
        const size_t before = server.requests().size();
        // Each row needs a new flag, since one that is set refuses everything in its session.
        // Shared ownership keeps it alive for whoever still holds it.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        // Attached before the first request, so that the stalled call already watches it.
        platform::internet_set_cancel_flag(session, flag);
        // The canceller acts once the server holds the request.
        std::thread canceller([&] {
            EXPECT_TRUE(server.wait_for_requests(before + 1)) << c.path;
            flag->store(true);
        });
        const auto start = clock::now();
        HINTERNET request = InternetOpenUrlA(session, server.url(c.path).c_str(), nullptr, 0, 0, 0);
        // Read at once, before another call can replace it. For "/held" this is the error of the
        // cancelled open; for "/quiet" the failed query below overwrites it.
        DWORD error = GetLastError();
        if (c.opens) {
            ASSERT_TRUE(request) << c.path;
            DWORD ready = 0;
            EXPECT_FALSE(InternetQueryDataAvailable(request, &ready, 0, 0)) << c.path;
            error = GetLastError();
            char byte = 0;
            // The cancel isn't used up by the first failed call: a read on the same request fails
            // as well.
            EXPECT_FALSE(InternetReadFile(request, &byte, 1, &ready)) << c.path;
            (void)InternetCloseHandle(request);
        } else {
            EXPECT_EQ(nullptr, request) << c.path;
        }
        EXPECT_EQ(ERROR_INTERNET_OPERATION_CANCELLED, error) << c.path;
        // The limit of 10 s lies well below the 30 s stall, so a slow machine passes but a call
        // that waited for the server doesn't.
        EXPECT_LT(clock::now() - start, at_once) << c.path;
        // The thread uses this row's locals by reference and has to end before they do.
        canceller.join();

        // Later requests of the session, and of its connections, fail at once.
        EXPECT_EQ(nullptr, InternetOpenUrlA(session, server.url("/quiet").c_str(), nullptr, 0, 0, 0));
        EXPECT_EQ(ERROR_INTERNET_OPERATION_CANCELLED, GetLastError());
        HINTERNET connection = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET post = HttpOpenRequestA(connection, "POST", "/quiet", nullptr, nullptr, nullptr, 0, 0);
        // A cancelled session still hands out request handles; it is the send that fails.
        ASSERT_TRUE(post);
        EXPECT_FALSE(HttpSendRequestA(post, nullptr, 0, nullptr, 0));
        EXPECT_EQ(ERROR_INTERNET_OPERATION_CANCELLED, GetLastError());
        // One request for the stalled call and none for the two refused ones.
        EXPECT_EQ(before + 1, server.requests().size()) << "nothing more reached the server";
        (void)InternetCloseHandle(post);
        (void)InternetCloseHandle(connection);
        (void)InternetCloseHandle(session);
    }
    server.release();
}

TEST_F(Internet, TheUsersNoProxyListIsHonoured) {
    // A proxy that is this same server: a request sent through it arrives
    // with the whole address as its target.
    const std::optional<std::string> proxy = std::getenv("http_proxy") ? std::optional<std::string>(std::getenv("http_proxy")) : std::nullopt;
    // Copied into strings, because a pointer from getenv may no longer hold after setenv. An empty
    // optional means the variable was not set, which differs from being set to an empty text.
    const std::optional<std::string> no_proxy = std::getenv("no_proxy") ? std::optional<std::string>(std::getenv("no_proxy")) : std::nullopt;
    // Stands in for the user's proxy; whatever is wrongly sent through it shows up in its request
    // list.
    testsupport::loopback_http proxy_server;
    proxy_server.on("/", {200, "via proxy"});
    server.on("/direct", {200, "direct"});
    ::setenv("http_proxy", proxy_server.url("").c_str(), 1);
    ::setenv("no_proxy", "localhost.test", 1);
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // "localhost.test" is on the user's list and goes direct (to a name that
    // only resolves to nothing here: the proxy must never see it).
    HINTERNET request = InternetOpenUrlA(session, "http://localhost.test:1/x", nullptr, 0, 0, 0);
    // The open may well fail, and the result doesn't matter. What counts is that the proxy saw
    // nothing.
    if (request) (void)InternetCloseHandle(request);
    EXPECT_TRUE(proxy_server.requests().empty());
    // Loopback stays direct as well.
    request = InternetOpenUrlA(session, server.url("/direct").c_str(), nullptr, 0, 0, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ("direct", read_all(request));
    (void)InternetCloseHandle(request);
    (void)InternetCloseHandle(session);
    // The environment belongs to the whole process, and the proxy server ends with this test. Left
    // in place, the variable would send later tests to a closed port.
    if (proxy) ::setenv("http_proxy", proxy->c_str(), 1);
    else ::unsetenv("http_proxy");
    if (no_proxy) ::setenv("no_proxy", no_proxy->c_str(), 1);
    else ::unsetenv("no_proxy");
}

// The buffers start with "x", so one that the call left untouched would be noticed.
TEST(InternetCrackUrl, EmptyPartsCopyNothing) {
    // Parts that are absent from the URL are written as empty texts.
    char scheme[8], host[8], user[8] = "x", password[8] = "x", path[8] = "x", extra[8] = "x";
    URL_COMPONENTSA parts{sizeof parts, scheme, sizeof scheme, INTERNET_SCHEME_DEFAULT, host, sizeof host, 0,
                          user, sizeof user, password, sizeof password, path, sizeof path, extra, sizeof extra};
    ASSERT_TRUE(InternetCrackUrlA("http://h", 0, 0, &parts));
    for (const char* part : {user, password, path, extra}) EXPECT_STREQ("", part);
    // The lengths went in as 8 each, 32 together. A sum of 0 shows that the call set all four to
    // the length of an empty text.
    EXPECT_EQ(0u, parts.dwUserNameLength + parts.dwPasswordLength + parts.dwUrlPathLength + parts.dwExtraInfoLength);
}

}  // namespace wininet_test
