// A game server of the test's own on loopback, named in the content
// folder's "update.txt", with the settings and the registry in temporary
// folders, the network allowed and message boxes answered and recorded.
#pragma once

#include "app/net/game_server.h"
#include "app/settings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "support/data_folder.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server_fixture {

inline int& box_answer() {
    static int answer = IDOK;
    return answer;
}
inline int answer_box(const char*, const char*, UINT) { return box_answer(); }

class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_registry_folder(registry_.path().string());
        dunvel::settings::ResetSettings();
        platform::testing::set_network_state(platform::testing::network_state::online);
        platform::testing::set_message_box_answer(&answer_box);
        (void)platform::testing::take_message_boxes();
        box_answer() = IDOK;
        content.folder().write("update.txt", "server=" + server.url("/base/") + "\nedition=demo\ninformation=" +
                                                 server.url("/info") + "\n");
    }
    void TearDown() override {
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_network_state(platform::testing::network_state::system);
        dunvel::settings::ResetSettings();
        platform::testing::set_registry_folder("");
    }
    // Any account: twelve header bytes and three bytes whose Base64 is "+/+/".
    static std::vector<uint8_t> any_account() {
        std::vector<uint8_t> blob(12, 0x5A);
        blob.insert(blob.end(), {0xFB, 0xFF, 0xBF});
        return blob;
    }

    testsupport::temp_folder registry_;
    testsupport::loopback_http server;
    testsupport::data_folder content;
};

}  // namespace game_server_fixture
