// The network, version and edition bindings: the login state, the requests
// to the maker's information server, the text encoders of such requests,
// the web pages the scripts open, the executable's version texts and the
// update check; and the fixed answers about modes and editions this system
// does not offer.
#include "script/bindings/script_api.h"

#include "app/net/game_server.h"
#include "app/net/http_client.h"
#include "app/settings.h"
#include "app/window/shell_dialogs.h"
#include "app/start/startup.h"
#include "app/net/update.h"
#include "app/net/wait_note.h"
#include "app/net/web_sites.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"
#include "script/bindings/binding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net_bindings {

namespace http = dunvel::http;
namespace web = dunvel::web_sites;

// The URL encoding a script receives holds at most this many characters.
constexpr size_t kUrlEncodeLimit = 4094;

bool network_allowed() { return dunvel::settings::Settings().ConnectNetwork != 0; }

// The text handed to the script: each binding keeps its last result, of its
// true length, until its next call.
const char* keep(std::string& area, std::string text) {
    area = std::move(text);
    return area.c_str();
}

bool no() { return false; }
int32_t none() { return 0; }
int32_t trelvash() { return 27; }
void ignore_number(int32_t) {}
const char* empty_text(int32_t) { return ""; }

// A login the service accepted answers the player's nickname.
bool is_login() {
    std::string nickname;
    return network_allowed() && dunvel::shell_dialogs::GetLoginParam("nickname", &nickname);
}


const char* encode_base64(const char* text, bool escape) {
    static std::string area;
    const char* bytes = text ? text : "";
    return keep(area, http::EncodeBase64(bytes, std::strlen(bytes), escape));
}

const char* url_encode(const char* text) {
    static std::string area;
    std::string encoded = http::UrlEncode(text ? text : "");
    if (encoded.size() > kUrlEncodeLimit) encoded.resize(kUrlEncodeLimit);
    return keep(area, std::move(encoded));
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// The browser opens web addresses only: the shell's open action would also
// start a local program or open a file.
void show_web_site(int32_t kind, const char* url) {
    std::string target;
    if (kind == 0) {
        const std::string_view given = url ? url : "";
        if (!starts_with_nocase(given, "http://") && !starts_with_nocase(given, "https://")) {
            DebugPrintA("ShowWebSite: not a web address, not opened: \"%.200s\"", url ? url : "");
            return;
        }
        target = given;
    } else {
        target = web::WebPage(kind);
    }
    if (target.empty()) return;
    (void)ShellExecuteA(dunvel::startup::AppState().main_window, "open", target.c_str(), nullptr, nullptr,
                        SW_SHOWNORMAL);
}

const char* query_name(int32_t kind) {
    const char* text = nullptr;
    switch (kind) {
    case 1: text = GetFileDescription(); break;
    case 2: text = GetProductName(); break;
    case 3: text = GetCompanyName(); break;
    default: break;
    }
    return text ? text : "";
}

// A request of a script holds the script, not the player: it runs away from
// the main thread, under a note that the player can cancel.
bool with_wait_note(const std::function<bool()>& job) {
    return dunvel::wait_note::RunWithWaitNote(dunvel::startup::AppState().main_window, job) ==
           dunvel::wait_note::outcome_t::succeeded;
}

// Asks only while the player allows the network.
bool check_update() {
    if (!network_allowed()) return false;
    return with_wait_note([] {
        http::HttpHandle client;
        const bool newer = dunvel::update::CheckUpdateQuery(client);
        client.Close();
        return newer;
    });
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("IsDebug", &no),
    DV_BINDING("IsLeague", &no),
    DV_BINDING("IsStreaming", &no),
    DV_BINDING("IsLogin", &is_login),
    DV_BINDING("_RequestGameServer", &GameServerAnswer),
    DV_BINDING("_EncodeBase64", &encode_base64),
    DV_BINDING("_UrlEncode", &url_encode),
    DV_BINDING("_ShowWebSite", &show_web_site),
    DV_BINDING("_QueryName", &query_name),
    DV_BINDING("CheckUpdate", &check_update),
    DV_BINDING("set_btlskipmode_id", &ignore_number),
    DV_BINDING("get_btlskipmode_id", &none),
    DV_BINDING("get_btlskipmode_text", &empty_text),
    DV_BINDING("IsSkipBattle", &no),
    DV_BINDING("IsSkipTrain", &no),
    DV_BINDING("IsEntryRanking", &no),
    DV_BINDING("_IsSteam", &no),
    DV_BINDING("_GetTrelvash", &trelvash),
    DV_BINDING("_GetBrunteval", &none),
    DV_BINDING("_GetOsquerin", &none),
};

}  // namespace net_bindings

const char* GameServerAnswer(const char* path, const char* query) {
    static char area[dunvel::game_server::kAnswerBytes];
    const bool answered = net_bindings::network_allowed() && net_bindings::with_wait_note([path, query] {
        return dunvel::game_server::RequestGameServer(path, query, area, sizeof area);
    });
    if (!answered) area[0] = '\0';
    return area;
}

std::span<const script_api::row_t> NetBindings() { return net_bindings::kRows; }
