// Battle objects: everything that stands or lies on a dungeon floor. The
// units (player, companions, enemies, neutral units; battle/unit.h) and the
// floor objects (traps, items and other fixed things; battle/lower.h) share
// this base: the owning battle system, an object id unique within the battle,
// the on-screen attachment handed to the object's actor, and the unit-table
// record the object was made from and the one it currently shows.
//
// Objects are always owned through shared references (the battle system's
// unit map and floor-object index, the rules, the screen). Ids are
// 0x20000000 | a 24-bit serial from the battle system's object counter; the
// serial wraps after 16,777,216 objects.
//
// Main thread only.
#pragma once

#include "data/unit_table.h"
#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kdl {
class writer_t;
}

namespace dunvel::battle {
class system_t;
}

namespace dunvel::battle::unit {

// Takes the next object id from a battle system's counter: 0x20000000 | the
// counter's low 24 bits; the counter then grows by one.
uint32_t take_object_id(uint32_t& counter);

// A rectangle of cells; x1 and z1 are exclusive.
struct rect_t {
    int32_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    friend bool operator==(const rect_t&, const rect_t&) = default;
};

// start + length, held inside the 32-bit range: coordinates come from saved
// games too, and a damaged one must not make an area wrap round.
inline int32_t cell_end(int32_t start, int32_t length) {
    const int64_t end = int64_t{start} + length;
    return end > INT32_MAX ? INT32_MAX : end < INT32_MIN ? INT32_MIN : static_cast<int32_t>(end);
}
// The square of `size` cells whose first corner is (x, z).
inline rect_t cell_square(int32_t x, int32_t z, int32_t size) {
    return {x, z, cell_end(x, size), cell_end(z, size)};
}

// One interaction an object offers for an action type.
struct interaction_t {
    int32_t info_id = 0;
    int32_t value = 0;
    int32_t action_type = 0;
    friend bool operator==(const interaction_t&, const interaction_t&) = default;
};

// Saved object id -> new object id, built when a battle is restored.
using id_remap_t = std::map<int32_t, int32_t>;

class object_t : private noncopyable, public std::enable_shared_from_this<object_t> {
public:
    object_t(system_t* system, uint32_t id, std::shared_ptr<void> actor_attachment, info::unitinf_t info);
    virtual ~object_t();

    // Writes "unit" (the object id) and "race" (the current info id).
    virtual void save(::kdl::writer_t& map) const;
    // Re-links saved references after a restore; false when nothing was linked.
    virtual bool relink_hug(const id_remap_t& remap);
    // Hands the pending attachment to the object's actor on the battle screen.
    virtual void actor_call();
    // Group 1 of the battle texts for the current info id.
    virtual string_t name() const;
    virtual string_t detail_name() const { return name(); }
    // The name, or "R(%d)" with the origin info id when the name is empty.
    virtual string_t label() const;
    virtual std::vector<interaction_t> interactions(int32_t action_type, int32_t argument) const;
    // Appends {current info id, 0, type} when the current record has the
    // interaction flag and the object accepts the action type.
    virtual void append_interaction(std::vector<interaction_t>& list, int32_t action_type) const;
    [[nodiscard]] virtual bool accepts_action(int32_t action_type) const;
    virtual rect_t area() const = 0;
    [[nodiscard]] virtual bool is_present() const { return true; }

    [[nodiscard]] system_t* system() const { return system_; }
    uint32_t id() const { return id_; }
    const info::unitinf_t& origin_info() const { return origin_info_; }
    const info::unitinf_t& info() const { return info_; }
    int32_t info_id() const { return info_ ? info_.id() : 0; }
    const std::shared_ptr<void>& actor_attachment() const { return actor_attachment_; }
    void set_actor_attachment(std::shared_ptr<void> attachment) { actor_attachment_ = std::move(attachment); }

protected:
    void replace_info(info::unitinf_t info) { info_ = info; }

private:
    system_t* system_;
    uint32_t id_;
    std::shared_ptr<void> actor_attachment_;
    info::unitinf_t origin_info_;
    info::unitinf_t info_;
};

// The flags of a unit-table record that the battle objects read.
[[nodiscard]] bool has_interaction_flag(const info::unitinf_t& info);  // byte 70 bit 5 (0x20)
[[nodiscard]] bool has_object_flag(const info::unitinf_t& info);
[[nodiscard]] bool has_fixed_hp_flag(const info::unitinf_t& info);
[[nodiscard]] bool has_no_drop_flag(const info::unitinf_t& info);  // byte 68 bit 2
// Units with the side-override flag stand aside for movers with the pass-through flag.
[[nodiscard]] bool has_side_override_flag(const info::unitinf_t& info);  // byte 72 bit 0
[[nodiscard]] bool has_pass_through_flag(const info::unitinf_t& info);   // byte 72 bit 1
// Units whose skills reach further than their shapes (configuration 178 more).
[[nodiscard]] bool has_reach_bonus_flag(const info::unitinf_t& info);  // byte 72 bit 3
int32_t info_size(const info::unitinf_t& info);  // cells per side (at least 1)
int32_t info_word(const info::unitinf_t& info);  // the record's second word

// The screen's handling of an attachment: appends it to the attachment list
// of the actor with the given object id. The battle screen registers it;
// until then attachments stay with their objects. Answers the previous one.
using attach_to_actor_fn = void (*)(system_t* system, uint32_t object_id, const std::shared_ptr<void>& attachment);
attach_to_actor_fn set_attach_to_actor(attach_to_actor_fn fn);

}  // namespace dunvel::battle::unit
