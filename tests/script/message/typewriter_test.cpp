// The typewriter queue: reveal times at a fixed text speed and when the
// page counts as fully shown.
#include "app/settings.h"
#include "script/message/char_queue.h"
#include "script/message/message_window.h"

#include <gtest/gtest.h>

namespace {

TEST(Typewriter, RevealTimesFollowTheTextSpeed) {
    ClearCharacterQueue();
    MessageText().text_speed = 0.02;
    for (const char* c : {"a", "b", "c"}) QueueCharacterDraw(nullptr, 10, 20, nullptr, 0xFFFFFFFF, c, true);
    QueueCharacterDraw(nullptr, 40, 20, nullptr, 0xFFFFFFFF, "ruby", false);  // shown with the next, no time of its own
    QueueCharacterDraw(nullptr, 50, 20, nullptr, 0xFFFFFFFF, "d", true);
    std::vector<double> times;
    for (const CharacterDraw& e : Characters().entries) times.push_back(e.reveal);
    ASSERT_EQ(times.size(), 5u);
    const double want[] = {0.0, 0.02, 0.04, 0.06, 0.06};
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], want[i], 1e-12) << i;
    EXPECT_NEAR(Characters().reveal_clock, 0.08, 1e-12);

    EXPECT_FALSE(AllCharactersShown());
    RevealAllCharacters();  // a click: every waiting draw is due now
    for (const CharacterDraw& e : Characters().entries) EXPECT_EQ(e.reveal, 0.0);
    EXPECT_FALSE(AllCharactersShown());  // due, not yet drawn
    for (CharacterDraw& e : Characters().entries) e.reveal = -1.0;
    EXPECT_TRUE(AllCharactersShown());

    // The setting's table when the speed is negative.
    MessageText().text_speed = -1.0;
    dunvel::settings::Settings().TextSpeed = 0;
    EXPECT_DOUBLE_EQ(SecondsPerCharacter(), 0.115);
    dunvel::settings::Settings().TextSpeed = 99;
    EXPECT_DOUBLE_EQ(SecondsPerCharacter(), 0.0);
    dunvel::settings::ResetSettings();
    ClearCharacterQueue();
    EXPECT_EQ(Characters().reveal_clock, 0.0);
    EXPECT_TRUE(AllCharactersShown());
}

TEST(Typewriter, TextEndPointMovesToTheScreenWithTheDrawPoint) {
    ClearCharacterQueue();
    Characters().end_x = 100;
    Characters().end_y = 40;
    ResetMessageTextState();
    EXPECT_EQ(GetTextEndPoint().x, 100);
    EXPECT_EQ(GetTextEndPoint().y, 40);
    MessageText().draw_point_x = 10;
    MessageText().draw_point_y = 20;
    const MessageMeasures m = GetMessageMeasures();
    const auto q = static_cast<int32_t>(m.scale * 0.25);
    // No word plane: relative to the drawing area's origin.
    EXPECT_EQ(GetTextEndPoint().x, 100 + static_cast<int32_t>(10 * m.scale + m.area.left) - m.area.left - q);
    EXPECT_EQ(GetTextEndPoint().y, 40 + static_cast<int32_t>(20 * m.scale + m.area.top) - m.area.top - q - m.ruby);
    ResetMessageTextState();
}

}  // namespace
