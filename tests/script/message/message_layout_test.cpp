// Message text layout on a recording line-draw function: line ends and the
// characters that may not begin a line, indents, ruby, runs of digits,
// variables, colour tags under the typewriter, the name line, and the
// plain-text length.
#include "message_fixture.h"
#include "script_fixture.h"
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

namespace scripttest {
namespace {

class MessageLayout : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        env_ = std::make_unique<message_environment>();
        // Lines are drawn whole unless a test asks for the typewriter.
        dunvel::settings::Settings().TextSpeed = 12;
    }
    void TearDown() override {
        env_.reset();
        ScriptVariables().clear();
        ScriptTest::TearDown();
    }

    static std::string repeat(std::u16string_view ch, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += sj(ch);
        return out;
    }

    std::unique_ptr<message_environment> env_;
};

// The line is 30 cells of 27 pixels: the indent and 29 full-width
// characters fill it.
TEST_F(MessageLayout, LineEndsIndentsAndDigitRuns) {
    const std::string full = repeat(u"あ", 29);
    const std::string sp = sj(u"\u3000");
    struct row {
        const char* what;
        std::string message;
        std::vector<std::string> lines;
    } rows[] = {
        {"。 hangs past a full line", full + sj(u"。い"), {sp + full + sj(u"。"), sp + sj(u"い")}},
        {"。」 wraps together", full + sj(u"。」い"), {sp + full, sp + sj(u"。」い")}},
        {"「 is not indented", sj(u"「あ」"), {sj(u"「あ」")}},
        {"a continuation line is", full + sj(u"あう"), {sp + full, sp + sj(u"あう")}},
        {"a message starting with 　 gets two", sj(u"　あ"), {sp + sp + sj(u"あ")}},
        {"five digits move whole", repeat(u"あ", 27) + "12345" + sj(u"円"),
         {sp + repeat(u"あ", 27), sp + "12345" + sj(u"円")}},
        {"digits ending the text go one by one", repeat(u"あ", 27) + "12345", {sp + repeat(u"あ", 27) + "12345"}},
        {"escaped and real line breaks", "ab\\ncd\\r\\nef\r\ngh", {sp + "ab", sp + "cd", sp + "ef", sp + "gh"}},
        {"a brace without its slash is a character", "a{b}c", {sp + "a{b}c"}},
    };
    for (const row& r : rows) {
        ResetMessageWindows(true);
        drawn().clear();
        EXPECT_EQ(lay_out(r.message), r.lines) << r.what;
    }
}

// A line holds the indent and 60 single bytes (27 + 60 x 13 = 807, under
// the limit of 810): English moves to the next line a word at a time.
TEST_F(MessageLayout, EnglishBreaksBetweenWords) {
    const std::string sp = sj(u"\u3000");
    const std::string x70(70, 'x');
    struct row {
        const char* what;
        std::string message;
        std::vector<std::string> lines;
    } rows[] = {
        {"the word that would pass the limit moves whole",
         "So the companion from the camp joins the traveller for the deep rooms.",
         {sp + "So the companion from the camp joins the traveller for the ", sp + "deep rooms."}},
        {"a word wider than a line breaks where it reaches the limit", x70 + " end.",
         {sp + x70.substr(0, 61), sp + x70.substr(61) + " end."}},
        {"after Japanese text too", repeat(u"あ", 27) + "rooms", {sp + repeat(u"あ", 27), sp + "rooms"}},
        {"a word that fits stays", repeat(u"あ", 27) + "deep", {sp + repeat(u"あ", 27) + "deep"}},
        {"signs cling to their word", std::string(55, 'a') + " (deep).", {sp + std::string(55, 'a') + " ", sp + "(deep)."}},
    };
    for (const row& r : rows) {
        ResetMessageWindows(true);
        drawn().clear();
        EXPECT_EQ(lay_out(r.message), r.lines) << r.what;
    }
}

// Under the typewriter an inline icon is one draw of its whole tag, so the
// font draws the icon and not its number, and a tag never splits.
TEST_F(MessageLayout, AnInlineIconIsPlacedWhole) {
    dunvel::settings::Settings().TextSpeed = 8;
    const std::string text = "a{0}b{1f}";
    int32_t count = 0;
    (void)LayoutMessageLine(nullptr, text, &count, nullptr, nullptr, false, nullptr, true, &record_draw);
    std::vector<std::string> queued;
    for (const auto& e : Characters().entries) queued.push_back(e.text);
    EXPECT_EQ(queued, (std::vector<std::string>{sj(u"\u3000"), "a", "{0}", "b", "{1f}"}));
    EXPECT_EQ(count, static_cast<int32_t>(text.size()) + 1);
}

TEST_F(MessageLayout, LinesStackFromTheWindowLayout) {
    (void)lay_out(repeat(u"あ", 40));
    ASSERT_EQ(drawn().size(), 2u);
    // Text x 262 less a cell; y half a cell below the window top, which lies
    // 26 pixels above the text top; the next line one line offset lower.
    EXPECT_EQ(drawn()[0].x, 235);
    EXPECT_EQ(drawn()[0].y, 13 + 26);
    EXPECT_EQ(drawn()[1].y, 39 + 12);
    EXPECT_EQ(MessageWindowRecord(0).line_count, 2);
}

TEST_F(MessageLayout, RubyIsCentredOrSpreadAndAlwaysConsumed) {
    // Base of two cells under a six-byte reading: spread at (b + 1) x 54 / 6.
    (void)lay_out(sj(u"{漢字/かんじ}です"));
    ASSERT_EQ(drawn().size(), 4u);
    const int spread[] = {265, 283, 301};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn()[i].x, spread[i]);
        EXPECT_EQ(drawn()[i].y, 39 - 12);
    }
    EXPECT_EQ(drawn()[0].text, sj(u"か"));
    EXPECT_EQ(drawn()[3].text, sj(u"\u3000漢字です"));

    // One cell under the same reading: centred at a pitch of 12 per two bytes.
    ResetMessageWindows(true);
    drawn().clear();
    (void)lay_out(sj(u"{字/かんじ}"));
    ASSERT_EQ(drawn().size(), 4u);
    const int centred[] = {257, 269, 281};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn()[i].x, centred[i]);

    // Without ruby only the base shows; the whole group is still consumed.
    dunvel::settings::Settings().MsgUseRuby = 0;
    ResetMessageWindows(true);
    drawn().clear();
    const std::string text = sj(u"{漢字/かんじ}です");
    int32_t count = 0;
    (void)LayoutMessageLine(nullptr, text, &count, nullptr, nullptr, false, nullptr, true, &record_draw);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].text, sj(u"\u3000漢字です"));
    EXPECT_EQ(count, static_cast<int32_t>(text.size()) + 1);
}

TEST_F(MessageLayout, VariablesAndInvalidBytes) {
    SetScriptVar("Result", -42);
    SetScriptVar("Code", -1);
    ScriptVar("Result").set_real(2.5);
    const std::string sp = sj(u"\u3000");
    int result = 1;
    EXPECT_EQ(lay_out("#0/#3/#4", &result), (std::vector<std::string>{sp + "0/4294967295/2.5"}));
    EXPECT_EQ(result, 1);
    SetScriptVar("Result", -42);
    EXPECT_EQ(lay_out("#0#2"), (std::vector<std::string>{sp + "-424294967254"}));
    (void)log();
    EXPECT_EQ(lay_out("a#9b"), (std::vector<std::string>{sp + "ab"}));
    EXPECT_NE(log().find("GetGlobalWord: error. no(9)"), std::string::npos);
    // Control bytes and half-width katakana become spaces and the line says so.
    EXPECT_EQ(lay_out("a\x01" "b\xB1", &result), (std::vector<std::string>{sp + "a b "}));
    EXPECT_EQ(result, 0);
}

TEST_F(MessageLayout, ColourTagsUnderTheTypewriter) {
    dunvel::settings::Settings().TextSpeed = 8;  // 0.015 s a character
    MessageWindowRecord(0).text_colour = 0x80FFFFFF;
    const std::string text = "a[ff0000]b[]c[ffff0000]d";
    int32_t count = 0;
    D3DCOLOR colour = 0;
    (void)LayoutMessageLine(nullptr, text, &count, &colour, nullptr, false, nullptr, true, &record_draw);
    EXPECT_TRUE(drawn().empty()) << "the typewriter draws nothing at once";
    const auto& q = Characters().entries;
    ASSERT_EQ(q.size(), 5u);  // the indent, then a b c d
    struct expect {
        const char* text;
        D3DCOLOR colour;
        double reveal;
    } want[] = {{"a", 0x80FFFFFF, 0.0}, {"b", 0x80FF0000, 0.015}, {"c", 0x80FFFFFF, 0.03}, {"d", 0xFFFF0000, 0.045}};
    EXPECT_EQ(q[0].text, sj(u"\u3000"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i + 1].text, want[i].text);
        EXPECT_EQ(q[i + 1].colour, want[i].colour) << want[i].text;
        EXPECT_NEAR(q[i + 1].reveal, want[i].reveal, 1e-9) << want[i].text;
    }
    EXPECT_EQ(colour, 0xFFFF0000u);

    // Revealing draws each character once, when its time has come.
    EXPECT_FALSE(AllCharactersShown());
    RevealAllCharacters();
    EXPECT_EQ(count, static_cast<int32_t>(text.size()) + 1);
}

TEST_F(MessageLayout, SpeedTwelveDrawsWholeLinesEvenWithTheTypewriter) {
    dunvel::settings::Settings().TextSpeed = 12;
    (void)lay_out("abc");
    EXPECT_TRUE(Characters().entries.empty());
    ASSERT_EQ(drawn().size(), 1u);
    // A text speed of its own wins over the setting.
    ResetMessageWindows(true);
    drawn().clear();
    dunvel::settings::Settings().TextSpeed = 0;
    MessageText().text_speed = 0.0;
    (void)lay_out("abc");
    EXPECT_TRUE(Characters().entries.empty());
    EXPECT_EQ(drawn().size(), 1u);
    EXPECT_DOUBLE_EQ(TextSpeedTable(0), 0.115);
    EXPECT_DOUBLE_EQ(TextSpeedTable(40), 0.0);
}

TEST_F(MessageLayout, NameLineUsesTheSpeakerRecordAsData) {
    env_->neighbours.speaker = {"%d <%s> %n", 1, 0xFF8080FF};
    const std::string message = "hello";
    int32_t count = 3;
    (void)LayoutMessageLine("Ann", message, &count, nullptr, nullptr, true, nullptr, true, &record_draw);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].text, "%d <Ann> %n");
    // Centred on x 262 (11 bytes of 13 pixels), one cell to the right.
    EXPECT_EQ(drawn()[0].x, 262 - 143 / 2 + 27);
    EXPECT_EQ(drawn()[0].y, 0);
    EXPECT_EQ(drawn()[0].colour, 0xFF8080FFu);
    EXPECT_EQ(count, 3) << "the name consumes no message text";
    EXPECT_EQ(MessageWindowRecord(0).line_count, 0);
}

TEST_F(MessageLayout, NoFixedLimitsAndEveryLineMovesOn) {
    // Eleven lines and more keep their offsets; a long text is not cut.
    (void)lay_out(repeat(u"あ", 29 * 14));
    EXPECT_EQ(MessageWindowRecord(0).line_count, 14);
    EXPECT_EQ(drawn().back().y, 39 + 13 * 12);
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "#0";
    SetScriptVar("Result", 5);
    EXPECT_EQ(MessageCommand(many), std::string(3000, '5'));
    const std::string line(6000, 'x');
    ResetMessageWindows(true);
    drawn().clear();
    MessageText().chars_per_line = 8000;
    EXPECT_EQ(lay_out(line).at(0).size(), 2u + 6000u);  // the indent and the whole text

    // A piece wider than a whole line takes a line of its own instead of
    // ending every line before it.
    MessageText().chars_per_line = 1;  // three cells
    SetScriptVar("Result", 123456789);
    const std::string sp = sj(u"\u3000");
    struct row {
        std::string message;
        std::vector<std::string> lines;
    } rows[] = {
        {sj(u"{漢字漢字/かんじかんじ}あ"), {sp + sj(u"漢字漢字"), sp + sj(u"あ")}},
        {"#0a", {sp + "123456789", sp + "a"}},
        {"1234567890a", {sp + "1234567890", sp + "a"}},
    };
    for (const row& r : rows) {
        ResetMessageWindows(true);
        MessageText().chars_per_line = 1;
        drawn().clear();
        EXPECT_EQ(lay_out(r.message), r.lines) << r.message;
    }
}

TEST_F(MessageLayout, MessageCommandAndPlainLength) {
    SetScriptVar("Result", 7);
    SetScriptVar("Code", 3);
    EXPECT_EQ(MessageCommand("a#1b#c#12"), "a3b7c");
    EXPECT_NE(log().find("GetGlobalWord: error. no(12)"), std::string::npos);
    struct row {
        std::string text, plain;
    } rows[] = {
        {sj(u"#0点{漢字/かんじ}を[ff0000]赤[]く"), sj(u"7点漢字を赤く")},
        {"a{3}b", "ab"},         // an icon goes whole
        {"a{b", "a{b"},          // an unclosed brace stays
        {"a[ff0000b", "a"},      // an unclosed tag takes the rest
        {sj(u"aーb"), sj(u"aーb")},  // a trail byte 0x5B opens no tag
    };
    for (const row& r : rows) EXPECT_EQ(GetMsgLength(r.text), r.plain) << r.text;
}

}  // namespace
}  // namespace scripttest
