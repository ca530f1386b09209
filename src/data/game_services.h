// What the saved game needs of the modules above the data layer: the battle
// system object (whether a battle runs, and its own save document), the camp
// facility object, the battle HUD's operation guide and the battle
// configuration values.
//
// The battle system and the camp facility are process-wide objects that keep
// their reference count inside. The data layer holds at most one reference
// to each: the owning module hands the object over with hold_*, which takes a
// reference of its own; the new-game reset gives that reference back. A slot
// releases only a reference it holds and is empty afterwards, so a reset
// never releases an object the data layer does not hold.
//
// The HUD and the configuration register themselves at start-up; until then,
// and after they unregister, the HUD's calls do nothing and every
// configuration value is its default. Main thread only.
#pragma once

#include "klib/kdl_writer.h"

#include <cstdint>
#include <memory>

namespace dunvel::data {

struct roll_context_t;

// A process-wide object whose count is kept inside it.
class counted_i {
public:
    virtual void add_ref() = 0;
    // The last release destroys the object.
    virtual void release() = 0;

protected:
    ~counted_i() = default;
};

// The battle system object (battle::system_t), as far as the save uses it.
class battle_system_i : public counted_i {
public:
    // Whether the object holds a current battle.
    [[nodiscard]] virtual bool has_running_battle() = 0;
    // Writes the running battle into a fresh map document; true when it wrote one.
    [[nodiscard]] virtual bool save(kdl::writer_t& map_document) = 0;
    // The generators the running battle's item rolls draw from, or null
    // (then the data layer rolls with its own).
    [[nodiscard]] virtual roll_context_t* item_roll_context() { return nullptr; }

protected:
    ~battle_system_i() = default;
};

// The camp facility object.
class camp_facility_i : public counted_i {
public:
    // The facility's event operation: what the item-action interface hands
    // on to the camp (two values and a shared object).
    virtual void on_event(int32_t value_a, const std::shared_ptr<void>& object, int32_t value_b) = 0;

protected:
    ~camp_facility_i() = default;
};

// The data layer's reference to the battle system: hold takes a reference to
// the object (null: none) and gives back the one held before.
void hold_battle_system(battle_system_i* system);
// The object held, or null.
[[nodiscard]] battle_system_i* battle_system();
// Gives back the held reference, if any, and empties the slot.
void release_battle_system();

void hold_camp_facility(camp_facility_i* facility);
[[nodiscard]] camp_facility_i* camp_facility();
void release_camp_facility();

// The battle HUD's operation guide.
class hud_i {
public:
    // Hides every operation-guide drawer at once, without fading.
    virtual void hide_operation_guide() = 0;
    // Empties the container of operation-guide drawers.
    virtual void clear_operation_guide_drawers() = 0;

protected:
    ~hud_i() = default;
};

// Registers the HUD (null: none) and returns the previous registration. A
// registered HUD must outlive its registration.
hud_i* set_hud(hud_i* hud);
// The registered HUD, or a stand-in that does nothing.
hud_i& hud();

// The battle configuration's numbered values.
class config_source_i {
public:
    // Entry n as an integer, or the fallback when there is no such entry.
    virtual int32_t config_int(uint32_t n, int32_t fallback) = 0;

protected:
    ~config_source_i() = default;
};

config_source_i* set_config_source(config_source_i* source);
int32_t config_int(uint32_t n, int32_t fallback);

}  // namespace dunvel::data
