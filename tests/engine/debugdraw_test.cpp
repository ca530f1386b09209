/*
 * Types words into the fake shell and checks that they switch a core's debug overlay and its nodes
 * on and off, and that the text node draws supplied lines on a band at the bottom of the screen.
 * type() runs a whole frame, so a word acts in the same call that enters it. The fixture's font
 * factory logs requested heights and drawn texts; together with the backend's draw records these
 * tell what a frame put on screen. Callback handles and nodes must be held by the test, since the
 * overlay lets go of released ones.
 */
#include "engine/debugdraw.h"

#include "core_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::core_testing {
namespace {

struct drawn_text_t {
    int x, y;
    std::string text;
    D3DCOLOR colour;
};

// Keeps the colour it was made with and writes it into each entry. The log belongs to the fixture,
// which outlives the fonts.
class recording_font_t : public debugdraw::font_i {
public:
    recording_font_t(D3DCOLOR colour, std::vector<drawn_text_t>* log) : colour(colour), log(log) {}
    void Draw(int x, int y, const char* text) override { log->push_back({x, y, text, colour}); }
    D3DCOLOR colour;
    std::vector<drawn_text_t>* log;
};

class DebugDraw : public core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        // The factory captures this, so TearDown has to replace it before the fixture is gone.
        debugdraw::set_font_factory([this](int height, D3DCOLOR colour) -> std::shared_ptr<debugdraw::font_i> {
            heights.push_back(height);
            if (!fonts_available) return nullptr;
            return std::make_shared<recording_font_t>(colour, &texts);
        });
        body = std::make_unique<CProcess>("Camp");
        core = make_core();
        core->advance(body.get(), false, 1.0 / 60);
    }
    void TearDown() override {
        core.reset();
        // body must be gone before the base TearDown, which expects an empty process stack.
        body.reset();
        debugdraw::set_font_factory({});
        core_fixture::TearDown();
    }

    debugdraw::implement_t& overlay() { return *core->debug()->implement(); }
    debugdraw::text_draw_t& text_node() { return *overlay().text; }
    bool text_in_draw_list() {
        bool found = false;
        core->draw_nodes().walk([&](draw::node_t& node) { found = found || &node == overlay().text_raw; });
        return found;
    }

    // Types `word` and runs a frame with the debug key held or not.
    void type(const std::string& word, bool key_held) {
        shell.type(word);
        devices.scan_keys[debugdraw::implement_t::debug_scan_code] = key_held ? 0x80 : 0;
        poll();
        core->advance(body.get(), false, 1.0 / 60);
        core->draw(body.get());
    }
    std::vector<platform::d3d9::draw_record_t> draws() const {
        std::vector<platform::d3d9::draw_record_t> out;
        for (const auto& r : backend->log) {
            if (r.kind == platform::d3d9::draw_record_t::kind_t::draw) out.push_back(r);
        }
        return out;
    }

    std::unique_ptr<CProcess> body;
    std::shared_ptr<test_core> core;
    std::vector<drawn_text_t> texts;
    std::vector<int> heights;
    bool fonts_available = true;
};

TEST_F(DebugDraw, TypedWordToggleTheOverlayOnlyWhileTheKeyIsHeld) {
    EXPECT_EQ(overlay().visible, 0);
    EXPECT_EQ(text_node().enabled, 1);
    EXPECT_EQ(text_node().shown, 0);
    EXPECT_FALSE(text_in_draw_list());

    type("debugdraw", false);
    EXPECT_EQ(overlay().visible, 0);
    EXPECT_STREQ(shell.typed, "debugdraw") << "left alone without the key";

    shell.typed[0] = 0;
    // The word is matched at the end of what was typed and without regard to case, so the leading
    // xx does no harm.
    type("xxDEBUGdraw", true);
    EXPECT_EQ(overlay().visible, 1);
    EXPECT_EQ(text_node().shown, 1);
    EXPECT_TRUE(text_in_draw_list());
    EXPECT_STREQ(shell.typed, "");
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
    EXPECT_TRUE(core->debug()->debug_key());

    type("debugdraw", true);
    EXPECT_EQ(overlay().visible, 0);
    EXPECT_EQ(text_node().shown, 0);
    EXPECT_FALSE(text_in_draw_list());
    EXPECT_FALSE(core->debug()->debug_key());
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se002"}));
}

TEST_F(DebugDraw, AnInactiveWindowTypesNothing) {
    // The debug key is held below, so the inactive window alone keeps the word from being taken.
    core->message(shell.window, 6, 0, body.get());
    type("debugdraw", true);
    EXPECT_EQ(overlay().visible, 0);
    EXPECT_STREQ(shell.typed, "debugdraw");
}

TEST_F(DebugDraw, NodeWordsToggleOneNodeWhileTheOverlayIsVisible) {
    type("tvisible", true);
    EXPECT_EQ(text_node().enabled, 1) << "no effect while the overlay is hidden";
    EXPECT_STREQ(shell.typed, "tvisible");
    shell.typed[0] = 0;

    type("debugdraw", true);
    sound.played.clear();
    // The letter before visible picks the node; t is the text node. enabled is the node's own
    // switch, while shown also needs the overlay to be visible.
    type("TVisible", true);
    EXPECT_EQ(text_node().enabled, 0);
    EXPECT_EQ(text_node().shown, 0);
    EXPECT_FALSE(text_in_draw_list());
    EXPECT_EQ(overlay().visible, 1);
    EXPECT_STREQ(shell.typed, "");
    EXPECT_FALSE(core->debug()->debug_key());

    type("tvisible", true);
    EXPECT_EQ(text_node().enabled, 1);
    EXPECT_EQ(text_node().shown, 1);
    EXPECT_TRUE(text_in_draw_list());
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002", "se001"}));

    // No node answers to "x": the word is eaten anyway.
    type("xvisible", true);
    EXPECT_STREQ(shell.typed, "");
    EXPECT_EQ(sound.played.size(), 2u);
}

TEST_F(DebugDraw, OtherNodesFollowTheMasterSwitch) {
    struct counting_node_t : debugdraw::node_t {
        void show() override { ++shows; }
        void hide() override { ++hides; }
        int shows = 0, hides = 0;
    };
    auto node = std::make_shared<counting_node_t>();
    overlay().register_node('c', node);
    {
        // Dies at the end of this block, since the overlay holds nodes weakly; its entry lingers
        // until registering e sweeps it out.
        auto dead = std::make_shared<counting_node_t>();
        overlay().register_node('d', dead);
    }
    overlay().register_node('e', std::make_shared<counting_node_t>());
    EXPECT_EQ(overlay().nodes.count('d'), 0u) << "dead nodes leave at the next registration";

    type("debugdraw", true);
    EXPECT_EQ(node->shows, 1);
    type("cvisible", true);
    EXPECT_EQ(node->hides, 1);
    EXPECT_EQ(text_node().shown, 1);
    // Off and on again: the overlay returns, but the c node was switched off by its own word, so
    // show is not called a second time.
    type("debugdraw", true);
    type("debugdraw", true);
    EXPECT_EQ(node->shows, 1) << "disabled: stays hidden when the overlay comes back";

    // Registered while visible: shown at once.
    auto late = std::make_shared<counting_node_t>();
    overlay().register_node('l', late);
    EXPECT_EQ(late->shows, 1);
}

TEST_F(DebugDraw, SuppliedLinesAreDrawnUpFromTheBottomOnABand) {
    auto handle = core->debug()->raw_push([](string_t& text) { text = string_t("abc"); });
    type("debugdraw", true);
    const DWORD fvf_before = now().fvf;
    backend->log.clear();
    texts.clear();
    core->draw(body.get());

    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "abc");
    EXPECT_EQ(texts[0].x, 1);
    // A font height of 13 gives a line pitch of 14, and the first line sits one pitch above the
    // bottom edge, at 706.
    EXPECT_EQ(texts[0].y, 720 - 14);
    EXPECT_EQ(texts[0].colour, 0xFF00FF00u);
    EXPECT_EQ(heights, (std::vector<int>{13}));
    EXPECT_EQ(text_node().height, 14.0f);

    const auto recorded = draws();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& band = recorded[0];
    EXPECT_EQ(band.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(band.primitive_count, 2u);
    // Four floats and a four-byte colour make 20 bytes, and four corners make the 80 checked below
    // before the copy.
    EXPECT_EQ(band.stride, 20u);
    EXPECT_EQ(band.state->fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(band.state->textures[0], nullptr);
    ASSERT_EQ(band.vertices.size(), 80u);
    debugdraw::text_draw_t::vertex_t v[4];
    std::memcpy(v, band.vertices.data(), sizeof v);
    // That is 704.5: the text's 14 pixels plus one of margin, with the half pixel by which
    // Direct3D 9 screen coordinates are offset so that the band covers whole pixels.
    const float top = 720.0f - 14.0f - 1.5f;
    const float expected[4][2] = {{-0.5f, top}, {1279.5f, top}, {1279.5f, 719.5f}, {-0.5f, 719.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].colour, 0x80000000u);
    }
    EXPECT_EQ(now().fvf, fvf_before);

    handle.reset();
    texts.clear();
    backend->log.clear();
    core->draw(body.get());
    EXPECT_TRUE(texts.empty()) << "the released supplier is gone from the next frame on";
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(text_node().height, 0.0f);
}

TEST_F(DebugDraw, EmptyTextsAddNoLines) {
    class three_lines_t : public debugdraw::supplier_t {
    public:
        // A supplier is asked by rising index until it returns null; an empty string skips a line
        // but does not end the list, so third still arrives.
        const char* line(int index) override {
            static const char* const lines[] = {"first", "", "third"};
            return index < 3 ? lines[index] : nullptr;
        }
    };
    auto empty = core->debug()->raw_push([](string_t& text) { text = string_t(); });
    type("debugdraw", true);
    backend->log.clear();
    core->draw(body.get());
    EXPECT_TRUE(draws().empty()) << "no lines: nothing is drawn";
    EXPECT_TRUE(texts.empty());

    auto three = std::make_shared<three_lines_t>();
    core->debug()->add_supplier(three);
    core->draw(body.get());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "first");
    EXPECT_EQ(texts[0].y, 706);
    EXPECT_EQ(texts[1].text, "third");
    // The empty middle line takes no slot: 720 - 28 is 692, and the height is two pitches of 14.
    EXPECT_EQ(texts[1].y, 692);
    EXPECT_EQ(text_node().height, 28.0f);
}

TEST_F(DebugDraw, AnEmptyCallbackRegistersNothing) {
    auto handle = core->debug()->raw_push({});
    // The caller gets a handle to hold either way, though there is nothing behind it to call.
    EXPECT_TRUE(handle);
    EXPECT_TRUE(text_node().suppliers.empty());
}

TEST_F(DebugDraw, TheFontIsMadeOnceAndReleasedOnHide) {
    auto handle = core->debug()->raw_push([](string_t& text) { text = string_t("x"); });
    type("debugdraw", true);
    core->draw(body.get());
    // The frame inside type made the font, and the extra draw reuses it.
    EXPECT_EQ(heights.size(), 1u);
    type("tvisible", true);
    EXPECT_FALSE(text_node().font);
    EXPECT_TRUE(text_node().lines.empty());
    type("tvisible", true);
    EXPECT_EQ(heights.size(), 2u);

    // Without a font the band is still drawn, the text not.
    type("tvisible", true);
    // Changed while the text node is hidden, as a shown node keeps the font it has and would not
    // ask the factory again.
    fonts_available = false;
    texts.clear();
    type("tvisible", true);
    backend->log.clear();
    core->draw(body.get());
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(texts.empty());
    // The height stays 0 without a font, even though the band was drawn.
    EXPECT_EQ(text_node().height, 0.0f);
}

}  // namespace
}  // namespace dunvel::core_testing
