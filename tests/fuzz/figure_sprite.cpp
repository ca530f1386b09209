// Any bytes as a unit's sprite figure file "sprite\unit\ch009.spr" (beside a
// small texture), loaded as the screen loads figures: a pop-up's sprite
// shape and a display puppet of a standing and of a floating race, each
// placed, scaled, faded, played and drawn on a null device.
#include "device/sprite.h"
#include "engine/core.h"
#include "font_fuzz_device.h"
#include "fuzz_folder.h"
#include "interface/actors/actor_table.h"
#include "interface/actors/display_puppet.h"
#include "interface/implement.h"
#include "interface/effects/pop_any.h"
#include "klib/fld_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Races 9 (standing) and 12 (floating), both figure 9.
void write_actor_table(const fuzzsupport::fuzz_folder& folder) {
    // Zeroed first, so every byte not set below reaches the table as 0.
    uint8_t records[2 * 96] = {};
    const int32_t races[2] = {9, 12};
    for (int i = 0; i < 2; ++i) {
        uint8_t* r = records + 96 * i;
        const int32_t number = 9;
        const float scale = 1.5f;
        // Fields are copied to fixed offsets within the 96-byte record: race at 0, figure number
        // at 8, scale at 56. The second record thus has its race at byte 96 and its scale at 152.
        std::memcpy(r, &races[i], 4);
        r[4] = 'S';
        std::memcpy(r + 8, &number, 4);
        std::memcpy(r + 56, &scale, 4);
        // Only this byte and the race differ between the two records; bit 0x04 marks the floating
        // one.
        r[92] = i == 1 ? 0x04 : 0x00;
    }
    // The record size given here must equal the stride used in the loop.
    const std::vector<uint8_t> file = kdl::make_fld1(std::vector<uint8_t>(records, records + sizeof records), 96);
    folder.write_data("btActor", file.data(), file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const fuzzsupport::fuzz_folder folder;
    // Runs once, after the folder's constructor has set the program paths. The table has to be on
    // disk before it is reloaded, and a failed step stays false and traps below.
    static const bool ready = [] {
        if (!font_fuzz_device()) return false;
        const std::filesystem::path unit = folder.root() / "program" / "sprite" / "unit";
        std::filesystem::create_directories(unit);
        // 4 x 4 pixels of 4 bytes each make the 64 bytes.
        platform::testing::rgba_image texture{4, 4, std::vector<uint8_t>(64, 0xC0)};
        if (!platform::testing::save_png((unit / "units.png").string(), texture)) return false;
        write_actor_table(folder);
        Interface::reload_actor_table();
        return true;
    }();
    if (!ready) __builtin_trap();
    // Each input truncates and replaces the file, so a shorter one keeps no tail of the last.
    fuzzsupport::fuzz_folder::write(folder.root() / "program" / "sprite" / "unit" / "ch009.spr", data, size);

    const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(9));
    auto shape = Interface::POP_ANY::make_sprite_shape(nullptr, record);
    auto pop = Interface::POP_ANY::make_pop_any(nullptr, {3, 4}, shape);
    for (int i = 0; i < 4; ++i) {
        pop->elapsed += 0.4;
        pop->update();
        // The shape can lack a sprite, yet it is still drawn.
        if (shape->sprite) (void)shape->sprite->Update(0.4);
        shape->draw(draw::draw_context::root());
    }
    pop.reset();
    shape.reset();

    // Both races name figure 9, so both puppets load the same input file.
    for (const int32_t race : {9, 12}) {
        auto puppet = Interface::interface_t::load_puppet(nullptr, static_cast<gameid::RACE_ID>(race), {640.0f, 360.0f},
                                                          0.4f, 0x7FFF8011, 0.75);
        // A puppet is required whatever the file holds; only its sprite may be null.
        if (!puppet) __builtin_trap();
        auto* sprite = static_cast<Interface::display_puppet::sprite_t*>(puppet.get());
        advance_info info;
        info.dt = info.game_dt = 0.25;
        info.running = 1;
        for (int i = 0; i < 3; ++i) {
            sprite->advance(info);
            if (sprite->sprite) (void)sprite->sprite->Update(0.25);
            // Alpha takes 0, 0.3 and 0.6, so the first draw is at zero.
            puppet->set_alpha(0.3 * i);
            puppet->draw();
        }
    }
    return 0;
}
