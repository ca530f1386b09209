#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
