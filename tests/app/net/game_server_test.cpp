// The game server's query and requests against a server of the test's own.
#include "app/net/game_server.h"

#include "game_server_fixture.h"

#include <algorithm>
#include <regex>

namespace game_server_test {

using namespace dunvel::game_server;
using game_server_fixture::GameServerTest;

// Used as a regex and not as plain text: product and type are fixed, the version numbers are open.
// Tests that store an account add "&account=" and its escaped value behind it.
const std::string kQuery = R"(product=trelvash_27&type=demo&major=\d+&minor=\d+&revision=\d+)";

// The order matters: the query is first built with no account stored and must end at the revision.
// Afterwards only the three bytes behind the header may appear, with "+" written as %2B and "/" as
// %2F.
TEST_F(GameServerTest, QueryCarriesTheAccountAfterItsHeaderEscaped) {
    EXPECT_TRUE(std::regex_match(BuildInfoQuery(), std::regex(kQuery))) << BuildInfoQuery();
    SetStoredAccount(any_account());
    EXPECT_TRUE(std::regex_match(BuildInfoQuery(), std::regex(kQuery + "&account=%2B%2F%2B%2F"))) << BuildInfoQuery();
}

TEST_F(GameServerTest, PageUrlsAppendPageQueryAndExtra) {
    SetStoredAccount(any_account());
    const std::string base = server.url("/base/");
    struct Case {
        const char* page;
        const char* extra;
        std::string pattern;
    };
    // The page names climb out of the product folder with "..", and the URL keeps that unresolved.
    // The extra comes last, behind the account, joined by "&".
    const Case cases[] = {
        {kLoginPage, "", base + "trelvash_27/../login.html\\?" + kQuery + "&account=%2B%2F%2B%2F"},
        {kLoginPage, nullptr, base + "trelvash_27/../login.html\\?" + kQuery + "&account=%2B%2F%2B%2F"},
        {kRegulationPage, "x=1", base + "trelvash_27/../ss_regulation.php\\?" + kQuery + "&account=%2B%2F%2B%2F&x=1"},
    };
    for (const Case& c : cases) {
        const std::string url = GameServerUrl(c.page, c.extra);
        EXPECT_TRUE(std::regex_match(url, std::regex(c.pattern))) << url;
    }
    // A base that already holds a query gets the game's after "&".
    content.folder().write("update.txt", "server=" + server.url("/base/?k=v") + "\nedition=demo\n");
    const std::string url = GameServerUrl(nullptr, nullptr);
    // The base brings its own "?", so a second one would break the match. The account's value is
    // left open here, as the test above already pins it.
    EXPECT_TRUE(std::regex_match(url, std::regex(server.url("/base/\\?k=v&") + kQuery + "&account=.*"))) << url;
}

TEST_F(GameServerTest, RequestReadsTheAnswerAndIsRefusedWithoutAccountOrNetwork) {
    server.on("/base/login.html", {200, "100 Welcome\nnickname=Ann\n"});
    server.on("/base/trelvash_27/../login.html", {200, "100 Welcome\nnickname=Ann\n"});
    char answer[kAnswerBytes];
    EXPECT_FALSE(RequestGameServer(kLoginPage, "", answer, sizeof answer));
    EXPECT_STREQ("", answer);
    EXPECT_TRUE(server.requests().empty());

    SetStoredAccount(any_account());
    // This must succeed before the request list is read, and the size check below guards the
    // access to its first element.
    ASSERT_TRUE(RequestGameServer(kLoginPage, "x=1", answer, sizeof answer));
    EXPECT_STREQ("100 Welcome\nnickname=Ann\n", answer);
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_TRUE(server.requests()[0].target.ends_with("&account=%2B%2F%2B%2F&x=1")) << server.requests()[0].target;

    // The account is still stored, so only the setting can refuse this call. TearDown resets the
    // settings for the next test.
    dunvel::settings::Settings().ConnectNetwork = 0;
    EXPECT_FALSE(RequestGameServer(kLoginPage, "", answer, sizeof answer));
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(GameServerTest, AnswersAreTerminatedWithinTheBuffer) {
    SetStoredAccount(any_account());
    for (const std::string folder : {"/base/", "/base/trelvash_27/../"}) {
        server.on(folder + "long", {200, std::string(kAnswerBytes, 'a')});
        // One byte less than the buffer, so text and terminator fill it exactly; this is the
        // longest answer that must arrive whole.
        server.on(folder + "fits", {200, std::string(kAnswerBytes - 1, 'a')});
    }
    content.folder().write("update.txt", "server=" + server.url("/base/") + "\n");
    // Filled with 'x' so that a terminator found later can only come from the call. Searching the
    // vector up to its end also keeps the last check within the buffer.
    std::vector<char> answer(kAnswerBytes, 'x');
    // Pages are joined to the product folder: reach the paths through "..".
    ASSERT_TRUE(RequestGameServer("../fits", "", answer.data(), answer.size()));
    EXPECT_EQ(kAnswerBytes - 1, std::string(answer.data()).size());
    // A longer answer never overruns the buffer: it fails or is cut, and stays terminated.
    std::fill(answer.begin(), answer.end(), 'x');
    (void)RequestGameServer("../long", "", answer.data(), answer.size());
    EXPECT_NE(answer.end(), std::find(answer.begin(), answer.end(), '\0'));
}

TEST(ServerStatusLine, TokensAsTheCLibraryCutsThem) {
    struct Case {
        const char* text;
        bool found;
        int64_t status;
        const char* message;
    };
    // No token at all gives found false and status -1. A first token without digits still counts
    // as found, with status 0, so callers have to look at found and not at the number. The message
    // stops at a line end, as "Closed" does before "more".
    const Case cases[] = {
        {"", false, -1, ""},
        {"   ", false, -1, ""},
        {"100", true, 100, ""},
        {"100 Done", true, 100, "Done"},
        {"  101 Closed\r\nmore", true, 101, "Closed"},
        {"99 \n\nlate", true, 99, "late"},
        {"12abc Title", true, 12, "Title"},
        {"x Title", true, 0, "Title"},
    };
    for (const Case& c : cases) {
        tokenizer_t tokens{c.text};
        const status_line_t line = ParseStatusLine(tokens);
        EXPECT_EQ(c.found, line.found) << c.text;
        EXPECT_EQ(c.status, line.status) << c.text;
        EXPECT_EQ(c.message, line.message) << c.text;
    }
}

TEST_F(GameServerTest, ALongAccountReachesTheServerWhole) {
    // Past 76 Base64 characters: the account blob as stored, 12 header bytes
    // and 90 bytes of account.
    for (const std::string folder : {"/base/", "/base/trelvash_27/../"}) server.on(folder + "login.html", {200, "100 Welcome\n"});
    std::vector<uint8_t> blob(12, 0x5A);
    // The values run from 0xF0 to 0xFF and start over, so they fit a byte; the last one, for i =
    // 89, is 0xF9.
    for (int i = 0; i < 90; ++i) blob.push_back(static_cast<uint8_t>(0xF0 + i % 16));
    SetStoredAccount(blob);
    char answer[kAnswerBytes];
    ASSERT_TRUE(RequestGameServer(kLoginPage, "", answer, sizeof answer));
    EXPECT_STREQ("100 Welcome\n", answer);
    ASSERT_EQ(1u, server.requests().size());
    const std::string target = server.requests()[0].target;
    // The extra is empty, so the account is the last parameter and everything behind the nine
    // characters of "&account=" belongs to it.
    const size_t at = target.find("&account=");
    ASSERT_NE(std::string::npos, at) << target;
    const std::string decoded = dunvel::http::UrlDecode(target.substr(at + 9).c_str());
    // 90 bytes are 30 groups of three, each giving four characters: 120 without padding. A shorter
    // result would mean a cut account, a longer one added line breaks or header bytes.
    EXPECT_EQ(120u, decoded.size()) << decoded;
    EXPECT_EQ(std::string::npos, decoded.find_first_of("\r\n")) << decoded;
}

// The body is a well-formed success answer, so the HTTP status alone must cause the failure.
TEST_F(GameServerTest, AnAnswerOtherThan2xxIsAFailure) {
    SetStoredAccount(any_account());
    for (const int status : {301, 404, 500, 503}) {
        for (const std::string folder : {"/base/", "/base/trelvash_27/../"})
            server.on(folder + "login.html", {status, "100 Welcome\nnickname=Mallory\n"});
        // Starts as "x" so that the empty string afterwards shows that the failed call cleared it.
        char answer[kAnswerBytes] = "x";
        EXPECT_FALSE(RequestGameServer(kLoginPage, "", answer, sizeof answer)) << status;
        EXPECT_STREQ("", answer) << status;
    }
}

// The parameter is removed with one separator, so the rest stays a valid URL: the "?" remains if
// another parameter follows and goes if none is left. Each occurrence is removed, but only where
// the whole name is "account"; "myaccount=1" and the value "account=2" of x are kept.
TEST(GameServerAddress, TheAccountIsLeftOutOfWhatIsShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/p?product=x&account=c2VjcmV0&title=t", "http://h/p?product=x&title=t"},
        {"http://h/p?account=c2VjcmV0&title=t", "http://h/p?title=t"},
        {"http://h/p?product=x&account=c2VjcmV0", "http://h/p?product=x"},
        {"http://h/p?account=a&account=b", "http://h/p"},
        {"http://h/p?myaccount=1&x=account=2", "http://h/p?myaccount=1&x=account=2"},
        {"http://h/p", "http://h/p"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(shown, WithoutAccount(url)) << url;
}

}  // namespace game_server_test
