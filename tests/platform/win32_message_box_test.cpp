#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Windows with video (the dummy driver) on no display at all: the window
// system has video but no box can be shown.
class MessageBoxWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (const char* value = std::getenv(kNames[i])) saved[i] = value;
            ::unsetenv(kNames[i]);
        }
        platform::set_headless_windows(false);
        platform::testing::set_message_box_answer(nullptr);
        (void)platform::testing::take_message_boxes();
    }
    void TearDown() override {
        platform::testing::set_message_box_answer(nullptr);
        platform::set_headless_windows(true);
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (saved[i]) ::setenv(kNames[i], saved[i]->c_str(), 1);
    }
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::optional<std::string> saved[std::size(kNames)];
};

// A box nobody saw answers as a player who declined it: never Yes, so no
// consent (the network question's, say) is stored without being asked.
TEST_F(MessageBoxWithoutDisplay, ABoxThatCannotBeShownAnswersAsDeclined) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONINFORMATION, IDNO},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_ICONSTOP, IDCANCEL},
        {MB_OK, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxA(nullptr, "question", "確認", c.type), c.answer);
    }
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(boxes.size(), std::size(cases));
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[0].text, "question");
}

// A test's hook still answers the boxes that cannot be shown.
TEST_F(MessageBoxWithoutDisplay, TheTestHookStillAnswers) {
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDYES; });
    EXPECT_EQ(MessageBoxA(nullptr, "question", "確認", MB_YESNO), IDYES);
}

// A shown box answers in the language of its question: a Japanese question
// (code page 932) gets Japanese buttons, any other text English ones.
TEST(MessageBoxButtons, SpeakTheLanguageOfTheQuestion) {
    // "最新の情報を取得しますか？"
    const char* japanese = "\x8d\xc5\x90\x56\x82\xcc\x8f\xee\x95\xf1\x82\xf0\x8e\xe6\x93\xbe\x82\xb5\x82\xdc"
                           "\x82\xb7\x82\xa9\x81\x48";
    const struct {
        const char* text;
        UINT type;
        std::vector<std::string> buttons;
    } cases[] = {
        {japanese, MB_YESNO | MB_ICONINFORMATION, {"はい", "いいえ"}},
        {japanese, MB_YESNOCANCEL, {"はい", "いいえ", "キャンセル"}},
        {japanese, MB_OKCANCEL, {"OK", "キャンセル"}},
        {"\x82\x6e\x82\x6a", MB_YESNO, {"はい", "いいえ"}},  // full-width "ＯＫ"
        {"Fetch the latest news?", MB_YESNO, {"Yes", "No"}},
        {"Save failed.", MB_OKCANCEL, {"OK", "Cancel"}},
        {"", MB_OK, {"OK"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::testing::message_box_buttons(c.text, c.type), c.buttons) << c.text << " " << c.type;
}

}  // namespace
