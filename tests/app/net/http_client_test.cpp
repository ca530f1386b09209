// The HTTP client against a server of the test's own on loopback, and its
// text encoders.
#include "app/net/http_client.h"

#include "platform/crt.h"
#include "platform/testing.h"
#include "platform/wininet.h"
#include "support/data_folder.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace http_client_test {

using namespace std::string_literals;
using dunvel::http::EncodeBase64;
using dunvel::http::EncodeBase64ForUrl;
using dunvel::http::HttpForm;
using dunvel::http::HttpHandle;
using dunvel::http::UrlDecode;
using dunvel::http::UrlEncode;

// The account is 85 bytes long. Its runs of "?" and "~" encode to "/" and "+", and the one byte
// left after 28 groups of three brings "=" padding, so each symbol that needs escaping occurs.
TEST(HttpEncoders, Base64ForUrlsStaysOnOneLine) {
    // An e-mail address and a 12-character password pass 76 Base64
    // characters; the URL form has no line break and escapes what a query
    // cannot hold.
    const std::string account(std::string(40, 'm') + "@example.org" + std::string(30, '?') + "~~~");
    const std::string encoded = EncodeBase64ForUrl(account.data(), account.size());
    EXPECT_EQ(std::string::npos, encoded.find_first_of("\r\n+/=")) << encoded;
    EXPECT_GT(encoded.size(), 76u);
    // Known answers, worked out by hand: "\xfb\xff" is "+/8=".
    EXPECT_EQ("%2B%2F8%3D", EncodeBase64ForUrl("\xfb\xff", 2));
    EXPECT_EQ("YWJj", EncodeBase64ForUrl("abc", 3));
    // Undoing the escapes must leave four symbols for each group of three bytes begun: 85 bytes
    // make 87 / 3 = 29 groups, so 116 symbols. A stray line break would change the count.
    EXPECT_EQ(UrlDecode(encoded.c_str()).size(), (account.size() + 2) / 3 * 4);
}

TEST(HttpEncoders, Base64) {
    struct Case {
        std::string bytes;
        // With this set, "+" and "/" become "%2b" and "%2f" in lower case and "=" stays.
        // EncodeBase64ForUrl differs in both points: it writes upper-case digits and escapes "="
        // too.
        bool escape;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", false, "YWJj"},
        {"\xFB", false, "+w=="},
        {"\xFB", true, "%2bw=="},
        {"\xFB\xFF", true, "%2b%2f8="},
        {"", false, ""},
        {"ab", false, "YWI="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, EncodeBase64(c.bytes.data(), c.bytes.size(), c.escape)) << c.expected;

    // 57 bytes: one full line of 76 symbols and its break, no padding.
    const std::string line(57, 'M');
    const std::string one = EncodeBase64(line.data(), line.size(), false);
    ASSERT_EQ(78u, one.size());
    EXPECT_EQ("TU1N", one.substr(0, 4));
    EXPECT_EQ("\r\n", one.substr(76));
    // The first break counts toward the second: 74 symbols on the next line.
    const std::string two_lines(114, 'M');
    const std::string two = EncodeBase64(two_lines.data(), two_lines.size(), false);
    // 114 bytes give 152 symbols and two breaks of two characters. The first break sits at 76.
    // Counted with the 74 symbols after it, it makes up the next 76 characters, so the second sits
    // at 78 + 74 = 152 and the last two symbols follow at 154.
    ASSERT_EQ(152u + 4u, two.size());
    EXPECT_EQ("\r\n", two.substr(76, 2));
    EXPECT_EQ("\r\n", two.substr(78 + 74, 2));
    EXPECT_EQ(std::string::npos, two.substr(154).find('\r'));
    // Escapes count as three characters, and a break may fall inside one:
    // 0xFB 0xFB 0xFB is "+/v7", escaped "%2b%2fv7".
    const std::string fb(57, '\xFB');
    const std::string escaped = EncodeBase64(fb.data(), fb.size(), true);
    EXPECT_EQ("%2b%2fv7%2b%2fv7", escaped.substr(0, 16));
    // Each group takes eight characters, so the tenth starts at 72 and has room for four of them,
    // "%2b%", before the break at 76. A reader has to drop the breaks before undoing the escapes.
    EXPECT_EQ("%2b%\r\n2fv7", escaped.substr(72, 10));
}

TEST(HttpEncoders, UrlEncodeAndDecode) {
    // Spaces, reserved characters, the control bytes 0x01 and tab, and the bytes from 0x80 up
    // become "%" and two upper-case digits here, while 0x7F, brackets, braces, "|", the backslash,
    // "^" and the backquote pass unchanged.
    const std::pair<std::string, std::string> encodes[] = {
        {"a b&c~", "a%20b%26c~"},
        {"\x82\xA0", "%82%A0"},
        {"\xB1", "%B1"},
        {";/?:@&=+$,", "%3B%2F%3F%3A%40%26%3D%2B%24%2C"},
        {"<>#%\"", "%3C%3E%23%25%22"},
        {"\x01\t\x7F[]{}|\\^`", "%01%09\x7F[]{}|\\^`"},
        {"x\x81", "x%81"},  // a lead byte cut off by the end stands alone
    };
    for (const auto& [text, expected] : encodes) EXPECT_EQ(expected, UrlEncode(text.c_str())) << expected;
    char small[6];
    EXPECT_STREQ("a%20b", UrlEncode("a b&c", small, sizeof small));

    // "+" does not become a space, and an escape cut short by the end stays as text. Otherwise
    // both characters after "%" are used up and the value stops at the first that is no hex digit:
    // "4z" gives 4, "zz" gives 0. The NUL and the "1" are separate literals because "\01" would be
    // one octal escape.
    const std::pair<std::string, std::string> decodes[] = {
        {"%41%62+", "Ab+"},
        {"%4", "%4"},
        {"a%", "a%"},
        {"%4z!", "\x04!"},
        {"%zz1", "\0"s "1"},
        {"%e3%81%82", "\xE3\x81\x82"},
    };
    for (const auto& [text, expected] : decodes) EXPECT_EQ(expected, UrlDecode(text.c_str())) << text;
    const std::string long_text(1500, 'q');
    char out[1024];
    EXPECT_EQ(1023u, std::string(UrlDecode(long_text.c_str(), out, sizeof out)).size());
    // The bound is the buffer's: a short one is filled and terminated, and
    // the bytes after it stay as they were.
    char bounded[12];
    std::memset(bounded, '#', sizeof bounded);
    (void)UrlDecode("abc", bounded, 0);
    EXPECT_EQ(std::string(12, '#'), std::string(bounded, 12)) << "capacity 0 writes nothing";
    // The whole text would decode to "%AB", but capacity 3 counts the terminator and leaves two
    // characters. The "%" that comes out of "%25" does not start a new escape.
    EXPECT_EQ("%A", std::string(UrlDecode("%25A%42", bounded, 3)));
    EXPECT_EQ(std::string(9, '#'), std::string(bounded + 3, 9));
}

TEST(HttpEncoders, BoundedFormat) {
    char buffer[8] = "xyz";
    EXPECT_EQ(E_INVALIDARG, dunvel::http::HttpFormatRequest(buffer, 0, "%s", "a"));
    EXPECT_STREQ("xyz", buffer);
    // 2147483648 is one more than the largest int. It is refused with the same code as 0, but here
    // the buffer has room for a terminator and is emptied, so no stale text remains.
    EXPECT_EQ(E_INVALIDARG, dunvel::http::HttpFormatRequest(buffer, 2147483648u, "%s", "a"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(S_OK, dunvel::http::HttpFormatRequest(buffer, 4, "%s", "abc"));
    EXPECT_STREQ("abc", buffer);
    // "ab=7" needs five bytes with its terminator. The part that fits is kept and terminated, so
    // just the result code tells a cut text from a whole one.
    EXPECT_EQ(dunvel::http::kInsufficientBuffer, dunvel::http::HttpFormatRequest(buffer, 4, "%s=%d", "ab", 7));
    EXPECT_STREQ("ab=", buffer);
}

// The network state belongs to the process and not to a client. It is forced online so that the
// tests do not depend on the machine's own connection, and handed back to the system afterwards.
// GoogleTest builds a new fixture for each test, so the requests counted below are the test's own.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::set_network_state(platform::testing::network_state::online); }
    void TearDown() override { platform::testing::set_network_state(platform::testing::network_state::system); }
    testsupport::loopback_http server;
};

TEST_F(HttpClient, GetReadsTheWholeAnswer) {
    server.on("/a", {200, "hello"});
    HttpHandle client;
    ASSERT_TRUE(client.OpenUrl(server.url("/a?x=1").c_str()));
    char buffer[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(client.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ("hello", std::string(buffer, got));
    // Without a buffer: the bytes ready; a single read takes what fits.
    ASSERT_TRUE(client.OpenUrl(server.url("/a").c_str()));
    DWORD ready = 0;
    // Asking for the bytes ready takes none of them: the next read still begins with "he".
    ASSERT_TRUE(client.Read(nullptr, 0, &ready));
    EXPECT_EQ(5u, ready);
    ASSERT_TRUE(client.Read(buffer, 2, &got, true));
    EXPECT_EQ("he", std::string(buffer, got));
    client.Close();
    EXPECT_FALSE(client.Read(buffer, sizeof buffer, &got));
    ASSERT_EQ(2u, server.requests().size());
    EXPECT_EQ("GET", server.requests()[0].method);
    EXPECT_EQ("/a?x=1", server.requests()[0].target);
}

TEST_F(HttpClient, AnAnswerIsReadToItsEndAndASilentServerToTheTimeLimit) {
    // A body that comes well after its headers is still read whole: a pause
    // of the server is not the end of its answer.
    testsupport::loopback_http::answer late{200, "late answer"};
    late.body_delay = std::chrono::milliseconds(300);
    server.on("/late", late);
    testsupport::loopback_http::answer silent;
    silent.silent = true;
    server.on("/quiet", silent);
    HttpHandle client;
    ASSERT_TRUE(client.OpenUrl(server.url("/late").c_str()));
    char buffer[32];
    DWORD got = 0;
    ASSERT_TRUE(client.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ("late answer", std::string(buffer, got));
    EXPECT_EQ(200u, client.StatusCode());
    // A silent server ends the read as a failure once the request's time is up.
    platform::testing::set_transfer_limits(std::chrono::milliseconds(300), std::chrono::seconds(0));
    // Opening succeeds although no body will come, so its result must not be taken for an answer;
    // the time limit shows in Read.
    ASSERT_TRUE(client.OpenUrl(server.url("/quiet").c_str()));
    EXPECT_FALSE(client.Read(buffer, sizeof buffer, &got));
    // The limits are not set on the client, so without this the 300 ms would carry over into later
    // tests.
    platform::testing::set_transfer_limits(std::chrono::milliseconds(0), std::chrono::seconds(0));
    client.Close();
}

TEST_F(HttpClient, APostToAnHttpsUrlGoesOverTls) {
    testsupport::loopback_http secure(true);
    // The test server's certificate has to be trusted before Post connects. This setting is global
    // too and is cleared again below.
    platform::testing::set_trusted_certificates(secure.certificate_file());
    secure.on("/up", {200, "ok"});
    HttpHandle client;
    HttpForm form;
    form.fields = {{"account", "secret"}};
    ASSERT_TRUE(client.Post(secure.url("/up").c_str(), form));
    char buffer[8];
    DWORD got = 0;
    ASSERT_TRUE(client.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ("ok", std::string(buffer, got));
    client.Close();
    platform::testing::set_trusted_certificates("");
    ASSERT_EQ(1u, secure.requests().size());
    EXPECT_EQ("account=secret", secure.requests()[0].body);
}

TEST_F(HttpClient, MultipartBoundariesDoNotFollowTheSeededGenerator) {
    server.on("/up", {200, "ok"});
    const char bytes[1] = {'x'};
    for (int i = 0; i < 2; ++i) {
        // A script or the game may seed the C library's generator: the
        // boundary must not repeat with it.
        platform::crt_srand(1);
        HttpHandle client;
        HttpForm form;
        form.files.push_back({"raw", bytes, 1});
        ASSERT_TRUE(client.Post(server.url("/up").c_str(), form));
        client.Close();
    }
    const auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    // The boundary is part of this header and the rest is the same for both requests, so unequal
    // headers mean unequal boundaries.
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

TEST_F(HttpClient, UrlEncodedBodyIsBoundedAt2083Characters) {
    server.on("/form", {200, "ok"});
    // "n=" and a value: 2 + 2081 = 2083 characters.
    const std::string fits(2081, 'v'), over(2082, 'v');
    // The pointer tells which case runs, and value == &fits is the result expected of Post. The
    // longer value makes 2084 characters and is refused before sending, so one request reaches the
    // server.
    for (const std::string* value : {&fits, &over}) {
        HttpHandle client;
        HttpForm form;
        form.fields.push_back({"n", value->c_str()});
        EXPECT_EQ(value == &fits, client.Post(server.url("/form").c_str(), form));
        client.Close();
    }
    const auto requests = server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("n=" + fits, requests[0].body);
    EXPECT_EQ("application/x-www-form-urlencoded", requests[0].header("Content-Type"));
    EXPECT_EQ("ja-JP", requests[0].header("Accept-Language"));
    EXPECT_EQ("no-cache", requests[0].header("Cache-Control"));

    // Fields joined with "&", names and values encoded.
    HttpHandle client;
    HttpForm form;
    form.fields = {{"a b", "1&2"}, {"c", "~"}};
    ASSERT_TRUE(client.Post(server.url("/form?q=1").c_str(), form));
    client.Close();
    EXPECT_EQ("a%20b=1%262&c=~", server.requests().back().body);
    EXPECT_EQ("/form?q=1", server.requests().back().target);
}

TEST_F(HttpClient, MultipartSendsFilePartsFirstWithAnExactLength) {
    server.on("/up", {200, "ok"});
    testsupport::data_folder content;
    // The length is given because the text holds a NUL; without it the string would end after
    // "PNG".
    content.folder().write("shot.png", std::string("PNG\0data", 8));
    {
        HttpHandle client;
        HttpForm form;
        // Size 0 makes the second member the name of a file in the content folder; with a size, as
        // in the next form, it is the bytes themselves.
        form.files.push_back({"file", "shot.png", 0});
        ASSERT_TRUE(client.Post(server.url("/up").c_str(), form));
        client.Close();
    }
    {
        // Text fields follow the file parts, whatever order they were added in.
        HttpHandle client;
        HttpForm form;
        const char bytes[3] = {'x', '\0', 'y'};
        form.fields.push_back({"title", "a b"});
        form.files.push_back({"raw", bytes, 3});
        ASSERT_TRUE(client.Post(server.url("/up").c_str(), form));
        client.Close();
    }
    const auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    std::smatch m;
    const std::string type = requests[0].header("Content-Type");
    // The boundary is 27 hyphens and 12 lower-case hex digits. It changes from request to request,
    // so it is captured here and the expected body is built around it.
    ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/form-data; boundary=(-{27}[0-9a-f]{12})"))) << type;
    const std::string b = m[1];
    const std::string expected = "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"shot.png\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 std::string("PNG\0data", 8) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(expected, requests[0].body);
    EXPECT_EQ(std::to_string(expected.size()), requests[0].header("Content-Length"));

    const std::string& second = requests[1].body;
    // The search for the title includes the blank line right after the name. It thus also shows
    // that a text field has no Content-Type line and that its value goes out unescaped, as "a b".
    const size_t raw = second.find("name=\"raw\""), title = second.find("name=\"title\"\r\n\r\na b\r\n");
    ASSERT_NE(std::string::npos, raw);
    ASSERT_NE(std::string::npos, title);
    EXPECT_LT(raw, title);
    EXPECT_NE(std::string::npos, second.find("\r\n\r\nx\0y\r\n"s));
    EXPECT_EQ(std::to_string(second.size()), requests[1].header("Content-Length"));

    // A missing file fails before anything is sent.
    HttpHandle client;
    HttpForm form;
    form.files.push_back({"file", "missing.png", 0});
    EXPECT_FALSE(client.Post(server.url("/up").c_str(), form));
    client.Close();
    EXPECT_EQ(2u, server.requests().size());
}

TEST_F(HttpClient, AnOfflineClientFailsAtOnce) {
    platform::testing::set_network_state(platform::testing::network_state::offline);
    server.on("/a", {200, "x"});
    HttpHandle client;
    EXPECT_FALSE(client.Online());
    HttpForm form;
    form.fields.push_back({"a", "b"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.OpenUrl(server.url("/a").c_str()));
    EXPECT_FALSE(client.Post(server.url("/a").c_str(), form));
    char buffer[4];
    EXPECT_FALSE(client.Read(buffer, sizeof buffer));
    // The bound covers the three calls together and leaves no room for waiting on a connection.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    client.Close();
    EXPECT_TRUE(server.requests().empty());
}

// The handler is a plain function and cannot capture anything, so its record has to be global.
std::vector<DWORD> g_statuses;
void record_status(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD) { g_statuses.push_back(status); }

TEST_F(HttpClient, StatusReachesTheClientsHandlerAndTheListStaysWhole) {
    server.on("/a", {200, "x"});
    g_statuses.clear();
    {
        HttpHandle client;
        client.SetStatusHandler(record_status);
        ASSERT_TRUE(client.OpenUrl(server.url("/a").c_str()));
        // The destructor that follows must not report a closing again, or the list below would be
        // longer than two.
        client.Close();
    }
    // The request's and the session's closing.
    EXPECT_EQ((std::vector<DWORD>{INTERNET_STATUS_HANDLE_CLOSING, INTERNET_STATUS_HANDLE_CLOSING}), g_statuses);

    // Clients made and closed on several threads at once.
    const size_t before = dunvel::http::LiveClientCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                HttpHandle client;
                client.Close();
            }
        });
    // A thread still running could hold a live client, so the count waits for the joins. The 400
    // clients are each closed and then destroyed; one removed twice or lost in a race would show.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(before, dunvel::http::LiveClientCount());
}

}  // namespace http_client_test
