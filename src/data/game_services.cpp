/*
 * Holds the objects that the data layer borrows from higher modules, in two ways. The battle
 * system and the camp facility sit in counted slots, where hold takes a reference and release
 * gives it back; the HUD and the configuration source are plain registrations without a count.
 * Lookups of the last two fall back to a do-nothing HUD or the caller's default.
 */
#include "data/game_services.h"
#include "engine/hook_slot.h"

namespace dunvel::data {

namespace {

// One held reference, or none.
template <class T> class held_ref_t {
public:
    // The new object is counted and stored before the old one is released, so code run by that
    // release already finds the new object in the slot. Holding the same object again changes no
    // count.
    void hold(T* object) {
        if (object == held_) return;
        if (object) object->add_ref();
        T* previous = held_;
        held_ = object;
        if (previous) previous->release();
    }
    T* get() const { return held_; }
    void release() {
        T* previous = held_;
        held_ = nullptr;
        if (previous) previous->release();
    }

private:
    T* held_ = nullptr;
};

held_ref_t<battle_system_i>& battle_slot() {
    static held_ref_t<battle_system_i> slot;
    return slot;
}

held_ref_t<camp_facility_i>& camp_slot() {
    static held_ref_t<camp_facility_i> slot;
    return slot;
}

class no_hud_t final : public hud_i {
public:
    void hide_operation_guide() override {}
    void clear_operation_guide_drawers() override {}
};

no_hud_t no_hud;
dunvel::hook_slot<hud_i*> registered_hud{"data/game_services.hud"};
dunvel::hook_slot<config_source_i*> registered_config{"data/game_services.config_source"};

}  // namespace

void hold_battle_system(battle_system_i* system) { battle_slot().hold(system); }
battle_system_i* battle_system() { return battle_slot().get(); }
void release_battle_system() { battle_slot().release(); }

void hold_camp_facility(camp_facility_i* facility) { camp_slot().hold(facility); }
camp_facility_i* camp_facility() { return camp_slot().get(); }
void release_camp_facility() { camp_slot().release(); }

hud_i* set_hud(hud_i* hud) { return registered_hud.set(hud); }

hud_i& hud() { return registered_hud.get() ? *registered_hud.get() : no_hud; }

config_source_i* set_config_source(config_source_i* source) { return registered_config.set(source); }

int32_t config_int(uint32_t n, int32_t fallback) {
    return registered_config.get() ? registered_config.get()->config_int(n, fallback) : fallback;
}

}  // namespace dunvel::data
