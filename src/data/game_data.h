// The saved game as one document, and the new-game reset.
//
// The save document is a tagged-value map without key table: "inf" (the
// dungeon state) inline, every section of sections.h as a blob, then the run
// records ("status" and "dungeon" as blobs, "dung2" inline) when they exist,
// "result", and "battle" (the battle system's own map document) while a
// battle runs and its save succeeds.
//
// Loading first runs the reset, then keeps only each section's bytes: the
// sections decode on first use. A document whose root is not a map is
// refused and leaves the reset state; missing keys and values of the wrong
// type keep their defaults.
//
// The reset calls into components above and beside the game state (the
// passive caches, the item selection, the database tables, caches of the
// battle layer, ...). They join it with add_reset_hook, at a named point of
// the reset's order, and join the passive invalidation with
// add_passive_invalidation_hook. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dunvel::data {

// Builds the save document and appends its bytes to out; true.
[[nodiscard]] bool save_game_data(std::vector<uint8_t>& out);
// Resets, then distributes a save document into the sections; false when
// the bytes are no map document.
[[nodiscard]] bool load_game_data(const uint8_t* bytes, size_t size);
// The new-game reset; every load runs it first.
void reset_game_data();

// The bytes found under "battle" by the last load, kept until the battle
// restores itself from them; emptied by the reset.
std::vector<uint8_t>& battle_blob();

// Points of the reset at which hooks run, in this order.
enum class reset_point : uint8_t {
    // Every section has been set back to its default: state tied to the
    // sections (the item selection, the passive caches).
    sections,
    // After the fixed integer variables are set: database tables flagged for
    // reloading and what is looked up from them.
    tables,
    // After the dungeon state is cleared: caches of the sound and battle
    // layers, the battle texts, tables built on first use.
    caches,
};

using hook_id_t = uint32_t;
// Hooks of one point run in the order they were added.
hook_id_t add_reset_hook(reset_point point, std::function<void()> hook);
void remove_reset_hook(hook_id_t id);

// Invalidates whatever was derived from the party's passives: runs the
// invalidation hooks (the passive tables and their caches), then puts the
// status record's three passive-derived values back to 0, -1 and 0,
// flagging the record stale when any of them differed.
void invalidate_passives();
hook_id_t add_passive_invalidation_hook(std::function<void()> hook);
void remove_passive_invalidation_hook(hook_id_t id);

}  // namespace dunvel::data
