/*
 * Decides whether a unit's marker shows and records which units have completed theirs.
 * marker_t::refresh makes that decision; block_marker, the watcher and update_markers all go
 * through it. The completed set exists as a decoded set and as encoded bytes, with one flag for
 * each form telling whether it is current, and code that changes the set clears the encoded flag.
 * Loading hands the saved ids back to the caller and leaves the live set empty, to be filled again
 * as markers complete.
 */
#include "interface/actors/markers.h"

#include "battle/system/system_floor.h"
#include "engine/log.h"
#include "battle/floor/stratum_map.h"
#include "engine/pre_shared.h"
#include "interface/implement.h"
#include "klib/kdl_format.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>

namespace dunvel::Interface {

namespace {

// Trims from the back only, so a live entry shields expired ones before it: expired, live, expired
// becomes expired, live. The list is therefore empty after the call exactly when no blocker is
// alive, which is what the callers test.
void drop_expired_blockers(std::vector<std::weak_ptr<const void>>& list) {
    while (!list.empty() && list.back().expired()) list.pop_back();
}

}  // namespace

uint8_t& marker_hold() {
    static uint8_t hold = 0;
    return hold;
}

// Several kinds share a bit: 5 and 6 use bit 6, and 7 to 12 use bit 1. Bit 0 is not given to a
// kind, because update_markers reads it as the map reveal.
int32_t marker_mask_bit(int32_t kind) {
    switch (kind) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 4;
    case 4: return 3;
    case 5:
    case 6: return 6;
    default: return kind >= 7 && kind <= 12 ? 1 : -1;
    }
}

std::vector<uint8_t> encode_marker_set(const std::set<uint32_t>& units) {
    kdl::writer_t document = kdl::writer_t::new_list_document();
    // The set is ordered by unsigned value, so an id above the signed range is written as a
    // negative number after the smaller ids; 0xFFFFFFFF goes out as -1. The decoder's cast turns
    // it back.
    for (const uint32_t unit : units) document.put_int(static_cast<int32_t>(unit));
    std::vector<uint8_t> bytes;
    document.finish(bytes);
    return bytes;
}

// Only what the encoder writes is accepted: a list tag, plain integer values
// of at most four bytes, one close byte, nothing after it, and the ids in
// the encoder's order and widths (checked by encoding them again).
bool decode_marker_set(std::span<const uint8_t> bytes, std::set<uint32_t>& units) {
    units.clear();
    // Ids are gathered apart and moved to `units` only after the last check, so a failure halfway
    // leaves the result empty.
    std::set<uint32_t> read;
    const uint8_t* pos = bytes.data();
    const uint8_t* const end = pos + bytes.size();
    if (pos == end || *pos != kdl::kList) return false;
    ++pos;
    while (pos != end) {
        const uint8_t tag = *pos;
        if (tag == kdl::kClose) {
            if (pos + 1 != end) return false;
            // Duplicates fail here too: the set merges them, so the new encoding comes out shorter
            // than the input.
            if (encode_marker_set(read) != std::vector<uint8_t>(bytes.begin(), bytes.end())) return false;
            units = std::move(read);
            return true;
        }
        if (kdl::tag_type(tag) != kdl::kInt || (tag & kdl::kCloseBit) || kdl::tag_width(tag) > 3) return false;
        const size_t field = kdl::field_size(kdl::tag_width(tag));
        // The tag byte and its whole field must lie inside the input before read_int may touch
        // them.
        if (static_cast<size_t>(end - pos) < 1 + field) return false;
        const auto [value, ok] = kdl::read_int(pos, end);
        if (!ok) return false;
        read.insert(static_cast<uint32_t>(value));
        pos += 1 + field;
    }
    return false;
}

// ------------------------------------------------------------------ marker

void marker_t::refresh(implement_t& owner) {
    if (kind == 0) {
        visible = 0;
        return;
    }
    // Completion outranks both the blockers and the mask, so a blocker added later does not hide
    // such a marker.
    if (kind == 13 || done) {
        visible = 1;
        return;
    }
    if (marked) {
        if (marker_hold() == 0) {
            drop_expired_blockers(blockers);
            visible = blockers.empty() ? 1 : 0;
            if (blockers.empty()) {
                // Kinds 7 to 12 show here without being recorded, so a later refresh judges them
                // afresh and a new blocker can hide them.
                if (kind >= 1 && kind <= 6) {
                    done = 1;
                    // The set must be fetched before the flag is cleared: decoded_completed reads
                    // the saved bytes only while the encoded flag is set, and would otherwise
                    // start from an empty set.
                    owner.decoded_completed().insert(unit);
                    owner.completed_encoded = 0;
                }
                return;
            }
        }
        // Reached when a blocker lives or the hold is set. The weak `watcher` keeps repeated
        // refreshes from starting a second one.
        if (const auto actor = self.lock(); actor && watcher.expired()) {
            auto made = pre_shared::make<watcher_t>(actor, this, &owner);
            if (owner.core) {
                owner.core->advancers().push(made);
                suicider::adopt(owner.core->keep_alive(), made);
            }
            watcher = made;
        }
    }
    // The mask can show a marker that is blocked or unmarked. With mask 0x20, kind 2 (bit 5) shows
    // and kind 1 (bit 2) does not.
    if (owner.marker_mask != 0) {
        const int32_t bit = marker_mask_bit(kind);
        visible = bit >= 0 ? static_cast<uint8_t>((owner.marker_mask >> bit) & 1u) : 0;
        return;
    }
    visible = 0;
}

// Kind 13 stays complete but is hidden until the next refresh; other kinds lose their completion
// and leave the set.
void marker_t::reset(implement_t& owner) {
    visible = 0;
    if (kind == 13) {
        done = 1;
    } else if (done) {
        done = 0;
        owner.decoded_completed().erase(unit);
        owner.completed_encoded = 0;
    }
}

marker_t::watcher_t::watcher_t(std::weak_ptr<actor_t> actor, marker_t* marker, implement_t* owner)
    : actor(std::move(actor)), marker(marker), owner(owner) {}

marker_t::watcher_t::~watcher_t() = default;

// The raw marker pointer is used only while the lock keeps its actor alive. The hold is lifted
// around the refresh, so the marker can complete although the hold is set for others, and is then
// put back.
void marker_t::watcher_t::advance(const advance_info&) {
    const auto live = actor.lock();
    if (live) {
        drop_expired_blockers(marker->blockers);
        if (!marker->blockers.empty()) return;
        const uint8_t saved = marker_hold();
        marker_hold() = 0;
        marker->refresh(*owner);
        marker_hold() = saved;
    }
    if (suicider::node_t::owner()) suicider::suicide(*this);
}

void actor_t::block_marker(const std::shared_ptr<const void>& blocker) {
    if (!blocker) return;
    drop_expired_blockers(marker.blockers);
    marker.blockers.push_back(blocker);
    // Refreshing at once hides a marked marker that is not yet complete, and starts its watcher.
    if (owner) marker.refresh(*owner);
}

// ------------------------------------------------------- the completed set

std::set<uint32_t>& implement_t::decoded_completed() {
    if (!completed_decoded) {
        completed.clear();
        if (completed_encoded && !decode_marker_set(completed_bytes, completed))
            DebugPrintA("Screen: the saved marker set is unreadable (%zu bytes); no marker is restored",
                        completed_bytes.size());
        completed_decoded = 1;
    }
    return completed;
}

const std::vector<uint8_t>& implement_t::encoded_completed() {
    if (!completed_encoded) {
        completed_bytes = encode_marker_set(decoded_completed());
        completed_encoded = 1;
    }
    return completed_bytes;
}

std::set<uint32_t> implement_t::restore_completed(const std::vector<uint8_t>* bytes) {
    if (bytes)
        completed_bytes = *bytes;
    else
        completed_bytes.clear();
    // These two flags make decoded_completed below read the new bytes rather than return the old
    // set.
    completed_encoded = 1;
    completed_decoded = 0;
    // No value at all is an empty set, not an unreadable one.
    std::set<uint32_t> restored;
    if (!completed_bytes.empty()) restored = std::move(decoded_completed());
    // The set was moved from, so it is cleared to a known state. The flags then name the empty set
    // as current, and the loaded bytes will not be written out again.
    completed.clear();
    completed_decoded = 1;
    completed_encoded = 0;
    return restored;
}

void implement_t::refresh_markers(const std::set<uint32_t>& marked, bool flag) {
    decoded_completed().clear();
    completed_encoded = 0;
    for (auto& [unit, actor] : actors) {
        if (!actor) continue;
        actor->marker.marked = marked.count(unit) != 0 ? 1 : 0;
        actor->marker.refresh(*this);
    }
    update_markers(flag);
}

void implement_t::update_markers(bool keep) {
    for (auto& [unit, actor] : actors)
        if (actor) actor->marker.refresh(*this);
    // Bit 0 of the marker mode reveals the whole radar map; switching it off
    // takes the reveal back unless the caller keeps it.
    const auto revealed = static_cast<uint8_t>(marker_mask & 1u);
    if (revealed == reveal_state) return;
    reveal_state = revealed;
    if (!second || !second->map) return;
    ROGUE::CRogueMap& radar = second->map->generator();
    // With `keep` set, switching the bit off takes the other branch and leaves the map revealed.
    if (revealed == 0 && !keep) {
        for (auto& c : radar.cells) c.flags &= ~static_cast<uint32_t>(ROGUE::CRogueMap::kFlagRevealed);
    } else {
        second->map->reveal_all();
    }
    radar.RedrawOpenMap();
}

void interface_t::save_markers(kdl::writer_t& map) const {
    const std::vector<uint8_t>& bytes = implement_raw->encoded_completed();
    map.put_string("marker");
    map.put_binary(bytes.data(), bytes.data() + bytes.size());
}

// A missing entry, or one that is not binary, counts as no value: the result is an empty set and
// nothing is logged.
std::set<uint32_t> interface_t::restore_markers(const kdl::node_t& document) const {
    const kdl::node_t* value = kdl::map_find(document, string_t("marker"));
    if (value) {
        if (const auto [bytes, ok] = value->as_binary(); ok) {
            const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
            return implement_raw->restore_completed(&copy);
        }
    }
    return implement_raw->restore_completed(nullptr);
}

void interface_t::refresh_markers(const std::set<uint32_t>& marked, bool flag) const {
    implement_raw->refresh_markers(marked, flag);
}

}  // namespace dunvel::Interface
