/*
 * Checks the texts that guides show for pad buttons and keyboard keys, against a fake device
 * layer. The fixture hooks the fake in before a test and drops the hook afterwards, so input_name
 * and expand_key_guide ask the fake whether a generic pad is in use and what a key is called.
 */
#include "battle/main/bt_guide.h"

#include "engine/hook_slot.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using battletest::engine;
namespace btText = dunvel::btText;

class fake_names_t final : public btText::input_names_i {
public:
    std::string key_display_name(uint32_t key) override {
        // A key missing from the map gives an empty name, and the guide text for it is then empty
        // too, as key 0x99 shows.
        auto it = names.find(key);
        return it == names.end() ? std::string() : it->second;
    }
    bool generic_pad_in_use() override { return generic; }

    std::map<uint32_t, std::string> names;
    bool generic = false;
};

class BtGuideTest : public ::testing::Test {
protected:
    void SetUp() override { input_names_hook.emplace(&btText::set_input_names, &names); }
    void TearDown() override { input_names_hook.reset(); }

    fake_names_t names;

private:
    // Holds the address of names, and is declared after it so that the hook is destroyed first.
    std::optional<dunvel::scoped_hook> input_names_hook;
};

TEST_F(BtGuideTest, PadButtonNames) {
    // Kind 1 counts from one in circled digits: index 0 gives ① and 19 gives ⑳, while 20 falls
    // back to the plain index. Index -1 is empty for the kinds tried, but -2 is printed as a
    // number.
    const struct {
        int32_t index, kind;
        bool generic;
        std::string expected;
    } cases[] = {
        {3, 2, false, engine(u8"[ffff00]Ｙ[]")},
        {0, 2, true, engine(u8"[67ff00]Ａ[]")},
        {9, 2, false, engine(u8"右アナログ押込")},
        {10, 2, false, "10"},
        {0, 1, false, engine(u8"①")},
        {19, 1, false, engine(u8"⑳")},
        {20, 1, false, "20"},
        {25, 1, false, "25"},
        {-1, 1, false, ""},
        {-1, 0, false, ""},
        {-1, 7, false, ""},
        {-2, 1, false, "-2"},
        {4, 0, false, "LB"},
        {4, 0, true, engine(u8"⑤")},
        {4, 3, false, "4"},
    };
    for (const auto& c : cases) {
        names.generic = c.generic;
        EXPECT_EQ(btText::input_name(c.index, c.kind), c.expected) << c.index << "," << c.kind << "," << c.generic;
    }
}

TEST_F(BtGuideTest, PadKindZeroWithoutDeviceLayerIsXInput) {
    // Replaces the fake that SetUp hooked in, so the calls below find no device layer.
    btText::set_input_names(nullptr);
    EXPECT_EQ(btText::input_name(7, 0), "Start");
    EXPECT_EQ(btText::expand_key_guide(0x20), "");
}

TEST_F(BtGuideTest, KeyNamesLoseTheirWhiteSpace) {
    // Blanks go from inside a name as well as from its ends, and the full-width space in the name
    // for 0x60 counts as one.
    names.names = {{0x22, "Page Down"},
                   {0x0D, " Enter\t"},
                   {0x60, engine(u8"テンキーの　0")},
                   {0x41, "A"}};
    EXPECT_EQ(btText::expand_key_guide(0x22), "PageDown");
    EXPECT_EQ(btText::expand_key_guide(0x0D), "Enter");
    EXPECT_EQ(btText::expand_key_guide(0x60), engine(u8"テンキーの0"));
    EXPECT_EQ(btText::expand_key_guide(0x41), "A");
    EXPECT_EQ(btText::expand_key_guide(0x99), "");
}

}  // namespace
