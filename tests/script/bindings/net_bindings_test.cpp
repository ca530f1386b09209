// The network, version and edition bindings against a server of the test's
// own on loopback: what the requests send and when they send nothing, the
// answers' bounds, the encoders, the pages the browser is handed, the
// version texts, the update check and the fixed answers.
#include "script/bindings/script_api.h"

#include "app/settings.h"
#include "app/window/shell_dialogs.h"
#include "app/net/wait_note.h"
#include "app/net/web_sites.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "fuzz/script_api_driver.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "support/data_folder.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace net_bindings_test {

namespace settings = dunvel::settings;
namespace web = dunvel::web_sites;

// Stands in for the login lookup: it knows a nickname and reports any other parameter as absent,
// leaving the value untouched.
bool logged_in_as_guest(const char* name, std::string* value) {
    if (std::string(name) != "nickname") return false;
    *value = "guest";
    return true;
}

// Points the game at a loopback server through update.txt, forces the network state to online and
// records what would be opened in the browser. Tests call the bindings through eval, then compare
// the answers with the requests the server saw. Network state, hook, settings and page table are
// shared by the process and are reset in TearDown.
class NetBindings : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_network_state(platform::testing::network_state::online);
        platform::testing::set_shell_open_hook([this](const std::string& target) { opened.push_back(target); });
        settings::ResetSettings();
        use_server(server.url("/info/"));
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        lua_close(L);
        web::ResetWebSites();
        settings::ResetSettings();
        // The hook captured this fixture, so it must not outlive it.
        platform::testing::set_shell_open_hook(nullptr);
        platform::testing::set_network_state(platform::testing::network_state::system);
    }
    // The chunk's one result as a string ("nil", "true", "false" or the text).
    std::string eval(const std::string& expression) {
        const int top = lua_gettop(L);
        if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return "error: " + error;
        }
        // A function that returns nothing leaves the stack as it was, and this is told apart
        // before index -1 is read.
        if (lua_gettop(L) == top) return "nil";
        // The length is passed along so that zero bytes inside a string do not cut it short.
        std::string out = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                          : lua_isnil(L, -1)   ? "nil"
                                               : std::string(lua_tostring(L, -1), lua_objlen(L, -1));
        lua_settop(L, top);
        return out;
    }
    // The game server's base, as the content names it.
    void use_server(const std::string& base) {
        content.folder().write("update.txt", "server=" + base + "\nedition=demo\n");
    }
    // A stored account: its 12-byte header, then "user".
    static std::vector<uint8_t> account() {
        std::vector<uint8_t> blob(12, 0);
        for (char c : std::string("user")) blob.push_back(static_cast<uint8_t>(c));
        return blob;
    }
    // Builds the expected text from the running module, so the tests hold for any version. A
    // product version with the high part 0x00010002 gives major 1 and minor 2; without a version
    // resource all three stay 0.
    static std::string version_query() {
        int major = 0, minor = 0, revision = 0;
        if (const VS_FIXEDFILEINFO* v = GetModuleVersion()) {
            major = HIWORD(v->dwProductVersionMS);
            minor = LOWORD(v->dwProductVersionMS);
            revision = HIWORD(v->dwProductVersionLS);
        }
        // Large enough: 24 fixed characters and three numbers of at most five digits.
        char text[96];
        std::snprintf(text, sizeof text, "&major=%d&minor=%d&revision=%d", major, minor, revision);
        return text;
    }

    testsupport::loopback_http server;
    testsupport::data_folder content;
    std::vector<std::string> opened;
    lua_State* L = nullptr;
};

TEST_F(NetBindings, NothingIsSentWithoutNetworkUseOrAnAccount) {
    server.on("/info/trelvash_27/news", {200, "hello"});
    // Keeps the login lookup in place for the whole test and takes it out again at the end of the
    // scope.
    dunvel::scoped_hook login(&dunvel::shell_dialogs::set_login_param_lookup, &logged_in_as_guest);
    settings::Settings().UserAccount = account();
    settings::Settings().ConnectNetwork = 0;
    // An account is stored here, so the network setting alone stops the request.
    EXPECT_EQ(eval("_RequestGameServer('news', 'x=1')"), "");
    EXPECT_EQ(eval("RequestGameServer('news', 'x=1')"), "");
    EXPECT_EQ(eval("IsLogin()"), "false");
    settings::Settings().ConnectNetwork = 1;
    // Now the network may be used but the account is missing, which stops the request just as
    // well.
    settings::Settings().UserAccount.clear();
    EXPECT_EQ(eval("_RequestGameServer('news', 'x=1')"), "");
    // The page is registered, so a request that slipped through would have been answered and
    // counted here.
    EXPECT_TRUE(server.requests().empty());
    // Being logged in rests on the lookup and the network setting, not on the stored account,
    // which is empty by now.
    EXPECT_EQ(eval("IsLogin()"), "true");
}

TEST_F(NetBindings, RequestsCarryTheProductTheVersionAndTheAccount) {
    server.on("/info/trelvash_27/news", {200, "hello"});
    server.on("/info/", {200, "root"});
    settings::Settings().UserAccount = account();
    const std::string query = "product=trelvash_27&type=demo" + version_query() + "&account=dXNlcg%3D%3D";
    // A named page is looked for in the product's folder below the base, and nil asks for the base
    // itself. The script's own parameters go last; an empty or nil text adds no trailing "&".
    EXPECT_EQ(eval("_RequestGameServer('news', 'x=1')"), "hello");
    EXPECT_EQ(eval("_RequestGameServer(nil, '')"), "root");
    // The floor bindings' request is the same one.
    EXPECT_EQ(eval("RequestGameServer('news', nil)"), "hello");
    // This base already has a query, so the parameters must be joined with "&" and not with a
    // second "?".
    use_server(server.url("/info/?site=2"));
    EXPECT_EQ(eval("_RequestGameServer(nil, nil)"), "root");
    const std::vector<std::string> expected = {"/info/trelvash_27/news?" + query + "&x=1", "/info/?" + query,
                                               "/info/trelvash_27/news?" + query, "/info/?site=2&" + query};
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.method + " " + r.target);
    // Asserted before the loop, which indexes both lists by the expected size.
    ASSERT_EQ(targets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(targets[i], "GET " + expected[i]);
}

TEST_F(NetBindings, AnswersAreCutTo4095BytesAndFailuresGiveTheEmptyText) {
    // A single byte, shorter than the header, is enough of an account for requests to be sent.
    settings::Settings().UserAccount = {1};
    std::string long_answer(5000, 'x');
    // A running alphabet shows a shifted or missing piece, which 5000 equal letters would hide.
    for (size_t i = 0; i < long_answer.size(); ++i) long_answer[i] = static_cast<char>('a' + i % 26);
    server.on("/info/trelvash_27/long", {200, long_answer});
    // The answer area keeps a byte for its terminator.
    EXPECT_EQ(eval("_RequestGameServer('long', nil)"), long_answer.substr(0, 4095));
    EXPECT_EQ(eval("#_RequestGameServer('long', nil)"), "4095");
    std::string closed;
    {
        // The server ends with this block, leaving an address where nothing listens.
        testsupport::loopback_http gone;
        closed = gone.url("/info/");
    }
    use_server(closed);
    EXPECT_EQ(eval("_RequestGameServer('long', nil)"), "");
}

TEST_F(NetBindings, TheUpdateCheckAsksTheEndpointAndLogsAFailedConnection) {
    server.on("/check", {200, "101\nname=x"});
    // Replaces the file from SetUp: the update check reads its own endpoint entry and works
    // without a server entry. The test stores no account either.
    content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\nedition=demo\n");
    // Nothing is asked while the player keeps the game off the network.
    settings::Settings().ConnectNetwork = 0;
    EXPECT_EQ(eval("CheckUpdate()"), "false");
    EXPECT_TRUE(server.requests().empty());
    settings::Settings().ConnectNetwork = 1;
    EXPECT_EQ(eval("CheckUpdate()"), "true");
    // Replaces the first answer: one that starts with 101 gives true, 100 gives false.
    server.on("/check", {200, "100"});
    EXPECT_EQ(eval("CheckUpdate()"), "false");
    // Two and not three, because the call made while the network was off sent nothing.
    EXPECT_EQ(server.requests().size(), 2u);
    std::string closed;
    {
        testsupport::loopback_http gone;
        closed = gone.url("/check");
    }
    content.folder().write("update.txt", "endpoint=" + closed + "\nedition=demo\n");
    (void)content.take_log();
    EXPECT_EQ(eval("CheckUpdate()"), "false");
    // The log was emptied just before the call, so the line comes from this failed connection.
    EXPECT_NE(content.take_log().find("Connect failed("), std::string::npos);
}

// A script's request to a server that holds it shows the wait note: the
// answer that comes while it is shown closes it, and its Cancel ends the
// request at once with the empty text.
TEST_F(NetBindings, AHeldRequestWaitsUnderANoteThatCanCancelIt) {
    settings::Settings().UserAccount = account();
    testsupport::loopback_http::answer held{200, "late"};
    held.held = true;
    server.on("/info/trelvash_27/slow", held);
    struct Case {
        bool cancel;
        const char* answer;
    };
    for (const Case c : {Case{false, "late"}, Case{true, ""}}) {
        // A server for each case starts with no requests, so waiting for one cannot be met by the
        // case before.
        testsupport::loopback_http own;
        own.on("/info/trelvash_27/slow", held);
        use_server(own.url("/info/"));
        int notes = 0;
        // Runs while the binding is still waiting and plays the user's part. An ASSERT in here
        // leaves only this function, not the test.
        platform::testing::set_dialog_driver([&](HWND d, WORD id) {
            ASSERT_EQ(dunvel::wait_note::kWaitTemplate, id);
            ++notes;
            // Acting before the request has arrived would cancel or release nothing in flight.
            ASSERT_TRUE(own.wait_for_requests(1));
            if (c.cancel) {
                ASSERT_TRUE(platform::dialog_click(d, IDCANCEL));
                return;
            }
            own.release();
            // The note closes only while messages are pumped; the deadline turns a note that stays
            // open into a failed check instead of a hang.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!platform::testing::dialog_ended(d) && std::chrono::steady_clock::now() < until)
                platform::dialog_pump();
            EXPECT_TRUE(platform::testing::dialog_ended(d)) << "the note closes when the answer is in";
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(eval("_RequestGameServer('slow', nil)"), c.answer) << c.cancel;
        // In the cancelled case the server is still holding its answer, so returning in time shows
        // that the request was not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.cancel;
        EXPECT_EQ(notes, 1) << c.cancel;
        // The driver holds references to this round's server, counter and case, so it is removed
        // before they go.
        platform::testing::set_dialog_driver(nullptr);
        // Lets go of the answer that a cancelled request left held, before its server is
        // destroyed.
        own.release();
    }
}

TEST_F(NetBindings, Base64OfTheTextsBytes) {
    struct Case {
        const char* call;
        std::string result;
    };
    // Eighteen groups make 72 characters; with the four of the first group the line has 76.
    const std::string abc18 = [] {
        std::string s;
        for (int i = 0; i < 18; ++i) s += "YWJj";
        return s;
    }();
    // The input ends at its first zero byte, so 'a\0bc' encodes as 'a'. The flag escapes "+" and
    // "/" in lower-case hex but leaves "=" and line breaks alone. Escaped characters count towards
    // the line: 12 + 64 = 76, which pushes the last 8 to the next one.
    const Case cases[] = {
        {"_EncodeBase64('abc', false)", "YWJj"},
        {"_EncodeBase64('a', false)", "YQ=="},
        {"_EncodeBase64('ab', true)", "YWI="},
        {"_EncodeBase64(nil, nil)", ""},
        {"_EncodeBase64('\\251\\255', false)", "+/8="},
        {"_EncodeBase64('\\251\\255', true)", "%2b%2f8="},
        {"_EncodeBase64('a\\0bc', false)", "YQ=="},
        // 57 bytes fill one line exactly; the escapes of the first group
        // move its break eight characters back.
        {"_EncodeBase64('\\251\\255\\255' .. string.rep('abc', 18), false)", "+///" + abc18 + "\r\n"},
        {"_EncodeBase64('\\251\\255\\255' .. string.rep('abc', 18), true)",
         "%2b%2f%2f%2f" + abc18.substr(0, 64) + "\r\n" + abc18.substr(64)},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.result) << c.call;
    // Beyond 3 KB of input the text is whole: 5334 characters, 72 breaks, "==".
    const std::string big = eval("_EncodeBase64(string.rep('a', 4000), false)");
    // Each break takes two characters: 5334 + 2 * 72 + 2 = 5480.
    EXPECT_EQ(big.size(), 5480u);
    EXPECT_EQ(big.substr(big.size() - 2), "==");
}

TEST_F(NetBindings, UrlEncodingEscapesReservedDoubleByteAndControlCharacters) {
    struct Case {
        const char* call;
        std::string result;
    };
    // Lua reads these escapes as decimal: \130\160 are the bytes 82 and A0, both escaped. Tab is
    // escaped too, while byte 7F and "~" pass unchanged. The hex digits are upper case, unlike
    // those of the Base64 escapes.
    const Case cases[] = {
        {"_UrlEncode('a b&c')", "a%20b%26c"},
        {"_UrlEncode(';/?:@=+,$#%<>\"')", "%3B%2F%3F%3A%40%3D%2B%2C%24%23%25%3C%3E%22"},
        {"_UrlEncode('\\130\\160x')", "%82%A0x"},
        {"_UrlEncode('\\t\\127~\\161')", "%09\x7F~%A1"},
        {"_UrlEncode(nil)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.result) << c.call;
    EXPECT_EQ(eval("_UrlEncode(string.rep('a', 5000))"), std::string(4094, 'a'));
    // The limit applies to the encoded text, 6000 characters here. It can fall inside an escape:
    // 1364 whole ones make 4092, leaving room for two characters more.
    EXPECT_EQ(eval("_UrlEncode(string.rep(' ', 2000))").size(), 4094u);
}

TEST_F(NetBindings, OnlyWebAddressesAndTheFixedPagesAreOpened) {
    (void)content.take_log();
    // Kinds 10 and -1 lie outside the page table; kind 0 takes the script's address, which must
    // begin with http or https.
    for (const char* call : {"_ShowWebSite(10, 'https://a.example/')", "_ShowWebSite(-1, nil)",
                             "_ShowWebSite(0, 'file:///bin/sh')", "_ShowWebSite(0, '/bin/sh')",
                             "_ShowWebSite(0, nil)", "_ShowWebSite(0, 'javascript:alert(1)')"})
        EXPECT_EQ(eval(call), "nil") << call;
    EXPECT_TRUE(opened.empty());
    const std::string log = content.take_log();
    EXPECT_NE(log.find("file:///bin/sh"), std::string::npos) << log;
    EXPECT_EQ(eval("_ShowWebSite(0, 'https://a.example/x?y=1')"), "nil");
    // The scheme is matched without regard to case, and the address is handed on as written.
    EXPECT_EQ(eval("_ShowWebSite(0, 'HTTP://b.example/')"), "nil");
    for (int kind = 1; kind <= 9; ++kind) (void)eval("_ShowWebSite(" + std::to_string(kind) + ", 'ignored')");
    ASSERT_EQ(opened.size(), 11u);
    EXPECT_EQ(opened[0], "https://a.example/x?y=1");
    EXPECT_EQ(opened[1], "HTTP://b.example/");
    // Two addresses were opened before the pages, so kind 1 is at index 2 and kind 9 at index 10.
    for (int kind = 1; kind <= 9; ++kind) {
        EXPECT_EQ(opened[1 + kind], web::WebSites().pages[kind]) << kind;
        EXPECT_EQ(opened[1 + kind].rfind("http://127.0.0.1:27027/", 0), 0u) << kind;
    }
    EXPECT_EQ(opened[6], opened[7]) << "kinds 5 and 6 are the same page";
}

TEST_F(NetBindings, VersionTextsAndFixedAnswers) {
    EXPECT_EQ(eval("_QueryName(1)"), GetFileDescription());
    EXPECT_EQ(eval("_QueryName(2)"), GetProductName());
    EXPECT_EQ(eval("_QueryName(3)"), GetCompanyName());
    // Without this, the comparisons above would also hold if the texts were empty on both sides.
    EXPECT_NE(eval("_QueryName(2)"), "");
    for (const char* kind : {"0", "4", "-1"}) EXPECT_EQ(eval(std::string("_QueryName(") + kind + ")"), "") << kind;
    // The calls run in this order, so the mode still reads 0 after a script has set it to 3.
    const std::pair<const char*, const char*> answers[] = {
        {"IsDebug()", "false"},           {"IsLeague()", "false"},        {"IsStreaming()", "false"},
        {"set_btlskipmode_id(3)", "nil"}, {"get_btlskipmode_id()", "0"},  {"get_btlskipmode_text(1)", ""},
        {"IsSkipBattle()", "false"},      {"IsSkipTrain()", "false"},     {"IsEntryRanking()", "false"},
        {"_IsSteam()", "false"},          {"_GetTrelvash()", "27"},       {"_GetBrunteval()", "0"},
        {"_GetOsquerin()", "0"},
    };
    for (const auto& [call, answer] : answers) EXPECT_EQ(eval(call), answer) << call;
    // The argument is required: leaving it out is an error, not an empty text.
    EXPECT_NE(eval("get_btlskipmode_text()").find("argument #1"), std::string::npos);
}

}  // namespace net_bindings_test
