// The game server's query and requests against a server of the test's own.
#include "app/game_server.h"

#include "game_server_fixture.h"

#include <algorithm>
#include <regex>

namespace game_server_test {

using namespace dunvel::game_server;
using game_server_fixture::GameServerTest;

// The raw string keeps "\d" intact for the regex, and the three version numbers may be any digits.
// Each test appends the account part it expects, so the bare pattern stands for a query without an
// account.
const std::string kQuery = R"(product=trelvash_27&type=demo&major=\d+&minor=\d+&revision=\d+)";

// regex_match has to cover the whole text, so the first check also proves that no account is sent
// while none is stored. If the twelve header bytes were kept, they would put "WlpaWlpaWlpaWlpa"
// before "+/+/", and the second pattern has no room for that.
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
    // An empty and a null extra must give the same URL, ending right after the account. Only the
    // "?" needs escaping here, since an unescaped dot also matches a dot.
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
    // The rewritten update.txt must count at once, although the calls above used the old address.
    // A null page adds neither product folder nor page name.
    const std::string url = GameServerUrl(nullptr, nullptr);
    EXPECT_TRUE(std::regex_match(url, std::regex(server.url("/base/\\?k=v&") + kQuery + "&account=.*"))) << url;
}

TEST_F(GameServerTest, RequestReadsTheAnswerAndIsRefusedWithoutAccountOrNetwork) {
    // Both spellings name the same page, so the test holds whether or not ".." is resolved before
    // the request goes out.
    server.on("/base/login.html", {200, "100 Welcome\nnickname=Ann\n"});
    server.on("/base/trelvash_27/../login.html", {200, "100 Welcome\nnickname=Ann\n"});
    char answer[kAnswerBytes];
    // The buffer is uninitialised, so the empty string checked next must have been written by the
    // refused call itself.
    EXPECT_FALSE(RequestGameServer(kLoginPage, "", answer, sizeof answer));
    EXPECT_STREQ("", answer);
    EXPECT_TRUE(server.requests().empty());

    SetStoredAccount(any_account());
    ASSERT_TRUE(RequestGameServer(kLoginPage, "x=1", answer, sizeof answer));
    EXPECT_STREQ("100 Welcome\nnickname=Ann\n", answer);
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_TRUE(server.requests()[0].target.ends_with("&account=%2B%2F%2B%2F&x=1")) << server.requests()[0].target;

    // The fixture keeps the platform online, so this setting alone causes the refusal; the request
    // count staying at 1 shows that nothing was sent.
    dunvel::settings::Settings().ConnectNetwork = 0;
    EXPECT_FALSE(RequestGameServer(kLoginPage, "", answer, sizeof answer));
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(GameServerTest, AnswersAreTerminatedWithinTheBuffer) {
    SetStoredAccount(any_account());
    for (const std::string folder : {"/base/", "/base/trelvash_27/../"}) {
        // With its terminator this body needs kAnswerBytes + 1 bytes, one too many, while the one
        // below fills the buffer exactly.
        server.on(folder + "long", {200, std::string(kAnswerBytes, 'a')});
        server.on(folder + "fits", {200, std::string(kAnswerBytes - 1, 'a')});
    }
    content.folder().write("update.txt", "server=" + server.url("/base/") + "\n");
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
    // Leading blanks are skipped, and a run of delimiters counts as one, so "late" is still the
    // message two line ends later. Digits are read up to the first other character: "12abc" gives
    // 12 and "x" gives 0, which differs from the -1 of a text without tokens.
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

}  // namespace game_server_test
