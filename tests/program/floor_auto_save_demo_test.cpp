// The floor's automatic save on a save folder that refuses a part of it:
// each Auto slot's picture file, or its document, is held by a folder of
// that name, as a full disk refuses a write. A save without its thumbnail,
// as one that did not happen, is told to the player with the warning a menu
// save gives.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "engine/string.h"
#include "system/save_data.h"
#include "system/slot_files.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace floor_auto_save_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;

// The file of each Auto slot that cannot be written.
std::u16string g_held;

struct outcome_t {
    bool auto_slot_written = false;
    bool warned = false;
    std::string warning;
};
outcome_t g_outcome;

bool any_auto_slot_used() {
    scan_save_slots(false);
    for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot)
        if (SaveSlots()[size_t(slot)].used) return true;
    return false;
}

play_t play_into_the_hall(driver_t& d) {
    for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot) {
        std::u16string path = slot_file_path(slot, g_held);
        std::replace(path.begin(), path.end(), u'\\', u'/');
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path), error);
        PLAY_ASSERT(!error);
    }
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, !sm::toplevel_menus().empty() &&
                      sm::toplevel_menus().front()->kind() == sm::toplevel_menu_t::kind_t::message_box,
               600);
    g_outcome.warned = true;
    g_outcome.auto_slot_written = any_auto_slot_used();
    for (const auto& item : sm::toplevel_menus().front()->menu.items) g_outcome.warning += item.text;
}

class FloorAutoSaveDemo : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_outcome = {};
    }
};

// The play with one refused file; what the player was told.
void play_refusing(const char16_t* held, bool document_kept, void (*run)(driver_t&)) {
    g_held = held;
    driver_t driver(&play_into_the_hall);
    run(driver);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_outcome.auto_slot_written, document_kept);
    EXPECT_TRUE(g_outcome.warned) << "only the log heard of the save";
    // In the demo's language.
    EXPECT_NE(g_outcome.warning.find("The game could not be saved."), std::string::npos) << g_outcome.warning;
}

TEST_F(FloorAutoSaveDemo, ASaveWithoutItsThumbnailIsToldToThePlayer) {
    play_refusing(u".bmp", true, [](driver_t& d) { run(d, 60 * 120); });
}

// A suite of its own: the program starts once per process.
class FloorAutoSaveDocumentDemo : public FloorAutoSaveDemo {};

TEST_F(FloorAutoSaveDocumentDemo, ASaveThatDidNotHappenIsToldToThePlayer) {
    play_refusing(u".dat", false, [](driver_t& d) { run(d, 60 * 120); });
    // The folder in the file's place refuses the write: the warning says so.
    EXPECT_NE(g_outcome.warning.find("The save folder cannot be written."), std::string::npos) << g_outcome.warning;
}

}  // namespace floor_auto_save_demo_test
