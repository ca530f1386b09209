// The Internet client stand-in: URL splitting, and requests against a
// server of the test's own on loopback (headers replaced by name, the
// announced body total, the answer's length, offline machines).
#include "platform/wininet.h"

#include "platform/testing.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <string>

namespace wininet_test {

TEST(InternetCrackUrl, SplitsEveryPart) {
    struct Case {
        const char* url;
        BOOL ok;
        INTERNET_SCHEME scheme;
        INTERNET_PORT port;
        const char *host, *user, *password, *path, *extra;
    };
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
        URL_COMPONENTSA parts{sizeof parts, scheme, sizeof scheme, INTERNET_SCHEME_DEFAULT, host, sizeof host, 0,
                              user, sizeof user, password, sizeof password, path, sizeof path, extra, sizeof extra};
        ASSERT_EQ(c.ok, InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url;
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
    URL_COMPONENTSA parts{};
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    EXPECT_FALSE(InternetCrackUrlA("http://longname/", 0, 0, &parts));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

class Internet : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::set_network_state(platform::testing::network_state::online); }
    void TearDown() override { platform::testing::set_network_state(platform::testing::network_state::system); }
    testsupport::loopback_http server;
};

TEST_F(Internet, StreamedPostReplacesHeadersAndKeepsToItsTotal) {
    server.on("/p", {200, "answer"});
    EXPECT_EQ(ERROR_SUCCESS, InternetAttemptConnect(0));
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/p?z", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(request);
    EXPECT_TRUE(HttpAddRequestHeadersA(request, "X-One: 1\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    EXPECT_TRUE(HttpAddRequestHeadersA(request, "x-one: 2\r\nContent-Length: 5\r\n", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    INTERNET_BUFFERSA in{};
    in.dwStructSize = 40;
    in.dwBufferTotal = 5;
    ASSERT_TRUE(HttpSendRequestExA(request, &in, nullptr, 0, 0));
    DWORD written = 0;
    EXPECT_TRUE(InternetWriteFile(request, "abc", 3, &written));
    EXPECT_FALSE(InternetWriteFile(request, "def", 3, &written));
    EXPECT_TRUE(InternetWriteFile(request, "de", 2, &written));
    ASSERT_TRUE(HttpEndRequestA(request, nullptr, 0, 0));
    char length[16];
    DWORD size = sizeof length;
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
    EXPECT_STREQ("6", length);
    DWORD ready = 0;
    ASSERT_TRUE(InternetQueryDataAvailable(request, &ready, 0, 0));
    EXPECT_GT(ready, 0u);
    std::string body;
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
    int ones = 0;
    for (const auto& [name, value] : requests[0].headers) ones += name == "X-One" || name == "x-one";
    EXPECT_EQ(1, ones);
}

TEST_F(Internet, FailuresAnswerWithTheirErrors) {
    HINTERNET session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // Nothing listens on port 1.
    EXPECT_EQ(nullptr, InternetOpenUrlA(session, "http://127.0.0.1:1/", nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, GetLastError());
    EXPECT_EQ(nullptr, InternetOpenUrlA(session, "ftp://127.0.0.1/", nullptr, 0, 0, 0));
    // A request handle is not a session.
    server.on("/n", {200, "x"});
    HINTERNET request = InternetOpenUrlA(session, server.url("/n").c_str(), nullptr, 0, 0, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(nullptr, InternetOpenUrlA(request, server.url("/n").c_str(), nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, GetLastError());
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(session));

    platform::testing::set_network_state(platform::testing::network_state::offline);
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, InternetAttemptConnect(0));
}

}  // namespace wininet_test
