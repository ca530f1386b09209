/*
 * Keeps the process-wide dungeon mode and maze state, and turns modes, seal kinds and ids into
 * display text. The setter brings the rank into range before it derives no_maze, so readers get a
 * consistent pair. The name functions try fixed words or the text table first and end in a number,
 * so they have something to show for an unknown value.
 */
#include "data/dungeon_state.h"

#include "data/lock.h"
#include "data/text_source.h"

#include <cstdio>

namespace dunvel::data {

namespace {

dungeon_state_t g_state;

// Group 0 of the text table holds the restriction names of the seal kinds.
const char* seal_text(int32_t kind, int32_t text_id, int32_t index) {
    const string_t& s = text_source().text_or(0, text_id, index);
    return s.empty() ? id_text(static_cast<uint32_t>(kind)) : s.c_str();
}

// Created on first use, deleted at process exit.
struct id_text_lock_t {
    id_text_lock_t() { InitializeCriticalSection(&section); }
    ~id_text_lock_t() { DeleteLock(&section); }
    CRITICAL_SECTION section;
};

}  // namespace

const dungeon_state_t& dungeon_state() { return g_state; }

void set_dungeon_state(int32_t mode, int32_t rank, int32_t parameter, uint8_t flag) {
    g_state.dungeon_mode = mode;
    // The upper limit holds for all modes, the lower one depends on the mode. Mode 2 with rank 0
    // is stored as rank 1, mode 0 with rank -1 as rank 0.
    if (rank > 3)
        g_state.maze_rank = 3;
    else if (mode != 0 && rank < 1)
        g_state.maze_rank = 1;
    else if (mode == 0 && rank < 0)
        g_state.maze_rank = 0;
    else
        g_state.maze_rank = rank;
    g_state.maze_param = parameter;
    // Uses the stored rank, not the argument, so it has to come after the limits.
    g_state.no_maze = g_state.maze_rank <= 0;
    g_state.dungeon_flag = flag;
}

void reset_dungeon_state() { g_state = dungeon_state_t{}; }

string_t dungeon_mode_name(int32_t mode) {
    switch (mode) {
    case 0: return string_t("Normal");
    case 1: return string_t("Kaerazu");
    case 2: return string_t("_rouge");
    case 3: return string_t("Kodoku");
    default: return make_string("%d", mode);
    }
}

const char* seal_kind_name(int32_t kind) {
    switch (kind) {
    case -1: return "seal";
    case 0: return "none";
    case 1: return seal_text(kind, 257, 5);
    case 2: return "weapon_not_use";
    case 19: return seal_text(kind, 258, 5);
    case 21: return seal_text(kind, 257, 10);
    case 22: return "protect_not_use";
    case 39: return seal_text(kind, 258, 10);
    case 41: return seal_text(kind, 269, 0);
    default: break;
    }
    // Kinds 3 to 9 and 23 to 29 share text ids 259 to 265 and differ only in the index, 5 or 10.
    // Kinds 1 and 21, and 19 and 39, are paired in the same way.
    if (kind >= 3 && kind <= 9) return seal_text(kind, kind + 256, 5);
    if (kind >= 23 && kind <= 29) return seal_text(kind, kind + 236, 10);
    return id_text(static_cast<uint32_t>(kind));
}

const char* id_text(uint32_t id) {
    static id_text_lock_t lock;
    static char buffers[8][64];
    static unsigned next = 0;
    // Held while the text is written too, so that two threads can neither take the same buffer nor
    // disturb the counter.
    LockGuard guard(&lock.section);
    char* out = buffers[next];
    next = (next + 1) & 7;
    std::snprintf(out, sizeof buffers[0], "0x%08x", id);
    return out;
}

const char* id_short_text(uint32_t id) {
    const uint32_t type = id >> 24;
    // 0x26000012 is looked up as 0x12, while 0x25000012 is looked up whole. The fallback shows the
    // full id in both cases.
    const uint32_t key = (type == 0x26 || type == 0x29 || type == 0x2A) ? (id & 0xFFFFFF) : id;
    const string_t& s = text_source().text(1, static_cast<int32_t>(key));
    return s.empty() ? id_text(id) : s.c_str();
}

}  // namespace dunvel::data
