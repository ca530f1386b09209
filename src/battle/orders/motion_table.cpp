/*
 * Reads the motion table file into scripts of timed parts, and looks scripts up and resolves times
 * for actions. The first request for the table loads the file, walks the document's two levels of
 * maps and turns each entry's items into parts, which are filed by time base and time in the
 * schedules that their flag bits select. While an entry is read, the current base and time carry
 * over from item to item, so the order of items matters. The finished parts copy what they need,
 * so neither the document nor the file buffer outlives the load. Lookups return pointers into the
 * one shared table, which hold until it is reset.
 */
#include "battle/orders/motion_table.h"

#include "battle/orders/act_values.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/system.h"
#include "klib/kdl_format.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace dunvel::battle::act {

namespace {

constexpr int kDataFileKind = 4;
constexpr uint32_t kTimeBases = 0x1F00;
// Bits 16 to 26, the part_bits range and its neighbours; the kind and the time base are masked off
// before flags reach a part.
constexpr uint32_t kFlagBits = 0x07FF0000;
constexpr uint32_t kEndMarker = 0x80;
// The order matters: when a code holds several bases, the one listed first here becomes the
// primary.
constexpr uint32_t kBaseOrder[] = {0x100, 0x200, 0x400, 0x800, 0x1000};

// LoadFile's block is released with LocalFree, so a plain delete must not be used on it.
struct local_free_t {
    void operator()(void* block) const noexcept { LocalFree(block); }
};

// A null slot means the table has not been read yet, which differs from a table that was read and
// came out empty.
std::unique_ptr<motion_table_t>& table_slot() {
    static std::unique_ptr<motion_table_t> table;
    return table;
}

// The position is checked against the buffer end before it is dereferenced, so a scalar without
// bytes gives 0 instead of reading past the data.
uint8_t tag_of(const kdl::node_t& node) {
    if (!node.is_scalar() || node.position() >= node.buffer_end()) return 0;
    return kdl::tag_type(*node.position());
}

bool is_integer(uint8_t tag) { return tag == kdl::kInt || tag == kdl::kUInt; }
bool is_number(uint8_t tag) { return is_integer(tag) || tag == kdl::kReal; }

// The low 32 bits of an integer element.
uint32_t integer_bits(const kdl::node_t& node) {
    if (tag_of(node) == kdl::kUInt) return static_cast<uint32_t>(node.as_uint64().first);
    return static_cast<uint32_t>(node.as_int64().first);
}

// Truncates toward zero, so 3.9 gives 3. The negated comparison also catches NaN and the
// infinities, whose cast to int32_t would be undefined; -2147483648.0 itself gives the fallback
// too.
int32_t double_to_int(double value, int32_t fallback) {
    if (!(std::fabs(value) < 2147483648.0)) return fallback;
    return static_cast<int32_t>(value);
}

std::string scalar_text(const kdl::node_t& node) {
    auto [text, ok] = node.text();
    (void)ok;  // numbers come back as their decimal text either way
    return std::string(text.view());
}

// A decimal number at the start of the text (after white space and a sign).
bool text_number(const kdl::node_t& node, double& out) {
    // Trailing characters are ignored, so "12ab" reads as 12. Only text in which strtod finds no
    // number at all fails, and then `out` is left untouched.
    if (!node.is_text()) return false;
    const std::string text = scalar_text(node);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    out = value;
    return true;
}

// The parameter readers: a missing or unreadable value gives the default.
class cursor_t {
public:
    explicit cursor_t(const part_params_t& params) : values_(params.values), flags(params.flags) {}

    // Moves on even if the value then proves unreadable, so one bad parameter falls back alone and
    // those after it keep their places. Past the end it keeps returning null.
    const kdl::node_t* next() { return at_ < values_.size() ? &values_[at_++] : nullptr; }

    double real(double fallback) { return act::kdl_get_double_or(next(), fallback); }
    float single(float fallback) { return act::kdl_get_float_or(next(), fallback); }
    int32_t integer(int32_t fallback) {
        const kdl::node_t* node = next();
        if (!node) return fallback;
        const uint8_t tag = tag_of(*node);
        // Integers keep their low 32 bits without a range check: an unsigned 4294967295 reads as
        // -1. Reals and numeric text go through double_to_int and give the fallback when out of
        // range.
        if (is_integer(tag)) return static_cast<int32_t>(integer_bits(*node));
        if (tag == kdl::kReal) return double_to_int(node->as_double().first, fallback);
        double value = 0.0;
        return text_number(*node, value) ? double_to_int(value, fallback) : fallback;
    }
    // Only an integer element counts; anything else reads 0.
    int32_t integer0() {
        const kdl::node_t* node = next();
        return node && is_integer(tag_of(*node)) ? static_cast<int32_t>(integer_bits(*node)) : 0;
    }
    bool boolean(bool fallback) { return act::kdl_get_bool_or(next(), fallback); }
    string_t text() {
        const kdl::node_t* node = next();
        // A number is accepted as text, so 5 gives "5"; a missing value, list or map gives an
        // empty string.
        if (!node || !(node->is_text() || is_number(tag_of(*node)))) return {};
        return string_t(scalar_text(*node));
    }

private:
    std::span<const kdl::node_t> values_;
    size_t at_ = 0;

public:
    uint32_t flags;
};

template <class T> std::shared_ptr<T> made() { return std::make_shared<T>(); }

// Keys are decimal numbers: leading white space and a sign accepted, reading
// stops at the first non-digit, no number gives 0. Ids written unsigned keep
// their bits.
uint32_t decimal_key(const kdl::map_key_t& key) {
    const long long value = std::strtoll(key.c_str(), nullptr, 10);
    // "-1" and "4294967295" both give 0xFFFFFFFF and so name the same key. Values outside the
    // range are clamped: "5000000000" gives 2147483647.
    if (value >= INT32_MIN && value <= static_cast<long long>(UINT32_MAX)) return static_cast<uint32_t>(value);
    return static_cast<uint32_t>(value < 0 ? INT32_MIN : INT32_MAX);
}

// Takes a single base bit. 0x100 is the action's own zero, and 0, meaning no base, falls to the
// default and counts from timing.end.
double anchor_of(const timing_t& timing, uint32_t bit) {
    switch (bit) {
    case 0x100: return 0.0;
    case 0x200: return timing.start;
    case 0x400: return timing.contact;
    case 0x800: return timing.follow;
    case 0x1000: return timing.release;
    default: return timing.end;
    }
}

// Files one item into its schedules. The three outcome bits are independent, and each one set gets
// a part object of its own: flags 0x30000 make one part in `hooked` and another in `plain`. Only
// without an outcome bit do the user bits count, and there user_moved wins over user_still, so
// 0x180000 files into `user_moved` alone.
void file_part(motion_script_t& script, uint32_t kind, uint32_t flags, uint32_t base, double time,
               std::span<const kdl::node_t> values) {
    const part_params_t params{values, flags};
    const bool outcome = (flags & (part_bits::hooked | part_bits::overridden | part_bits::plain)) != 0;
    if (flags & part_bits::hooked) make_part(script.hooked, kind, base, params, script, time);
    if (flags & part_bits::overridden) make_part(script.overridden, kind, base, params, script, time);
    if (flags & part_bits::plain) make_part(script.plain, kind, base, params, script, time);
    if (outcome) return;
    if (flags & part_bits::user_moved)
        make_part(script.user_moved, kind, base, params, script, time);
    else if (flags & part_bits::user_still)
        make_part(script.user_unmoved, kind, base, params, script, time);
    else
        make_part(script.common, kind, base, params, script, time);
}

// Fills the script in place without clearing it. When two keys reduce to the same id and variant,
// the later entry adds its parts to the earlier ones and replaces the name, number or end marker
// only where it has its own.
void parse_entry(motion_script_t& script, const kdl::node_t::list_t& entry) {
    size_t i = 0;
    if (i < entry.size() && is_number(tag_of(entry[i]))) {
        const kdl::node_t& first = entry[i];
        script.number = tag_of(first) == kdl::kReal ? double_to_int(first.as_double().first, 0)
                                                      : static_cast<int32_t>(integer_bits(first));
        ++i;
    }
    // A nil here is not used up; the item loop below skips it because it is no list. An entry
    // without a name therefore needs a nil in this slot if its first item is to be kept.
    if (i < entry.size() && tag_of(entry[i]) != kdl::kNil) {
        const kdl::node_t& name = entry[i];
        // A list or map in the name slot reads as no name; it is used up all the same.
        const string_t upper = name.is_scalar() ? upper_cp932(scalar_text(name)) : string_t();
        if (!upper.empty()) script.name = upper;
        ++i;
    }
    // Items before the first time item play at 0.0 from the action's zero.
    uint32_t base = 0x100;
    double time = 0.0;
    for (; i < entry.size(); ++i) {
        const kdl::node_t::list_t* item = entry[i].list();
        // The emptiness check also guards front() and begin() + 1 below.
        if (!item || item->empty()) continue;
        // A code that is no integer becomes 0, a kind for which new_part makes nothing.
        const uint32_t code = is_integer(tag_of(item->front())) ? integer_bits(item->front()) : 0;
        const std::span<const kdl::node_t> values(item->begin() + 1, item->end());
        if (code & kTimeBases) {
            // Both values are replaced, not added to: after [0x400, 0.25] the following parts sit
            // 0.25 after the contact anchor. Several base bits may be set together, and a missing
            // time reads as 0.
            base = code & kTimeBases;
            cursor_t cursor(part_params_t{values, 0});
            time = cursor.real(0.0);
        } else if ((code & 0xFF) == kEndMarker) {
            // Reading goes on after the marker, so later items are still filed and a later marker
            // replaces this one.
            script.end_base = base;
            script.end_time = time;
            script.end_flags = code & kFlagBits;
        } else {
            file_part(script, code & 0xFF, code & kFlagBits, base, time, values);
        }
    }
}

}  // namespace

part_selectors_t part_selectors(uint32_t flags, bool fallback_all) {
    part_selectors_t s;
    s.on_user = (flags & part_bits::on_user) ? 1 : 0;
    s.on_subjects = (flags & part_bits::on_subjects) ? 1 : 0;
    // The overridden and hooked bits count only together with on_subjects. Flags 0x410000 give
    // on_subjects and on_multi_hit, while 0x10000 alone selects nothing and takes the fallback
    // below.
    s.on_overridden = (flags & part_bits::overridden) && (flags & part_bits::on_subjects) ? 1 : 0;
    s.on_multi_hit = (flags & part_bits::hooked) && (flags & part_bits::on_subjects) ? 1 : 0;
    if (!s.on_user && !s.on_subjects && !s.on_overridden && !s.on_multi_hit) {
        s.on_user = 1;
        if (fallback_all) s.on_subjects = s.on_overridden = s.on_multi_hit = 1;
    }
    return s;
}

namespace {

// A step out and back.
std::shared_ptr<part_t> make_step(cursor_t& c) {
    auto p = made<step_t>();
    p->dx = c.single(0.0f);
    // NaN marks a value the file did not give. It compares unequal even to itself, so a reader
    // must test for it with isnan, not with ==.
    p->dy = c.single(no_value_f);
    p->out_time = c.real(0.1);
    p->back_time = c.real(no_value_d);
    p->end_offset = c.real(0.25);
    p->anchor = c.integer(1);
    p->reach = c.single(0.45f);
    p->select = part_selectors(c.flags, false);
    p->toward_user = (c.flags & part_bits::toward_user) ? 1 : 0;
    return p;
}

// A fade of the figure.
std::shared_ptr<part_t> make_alpha(cursor_t& c) {
    auto p = made<alpha_t>();
    // Read as float and then widened, so the stored double carries float precision: 0.1 becomes
    // about 0.10000000149.
    p->alpha = static_cast<double>(c.single(0.0f));
    p->length = static_cast<double>(c.single(0.0f));
    p->in_time = static_cast<double>(c.single(0.0f));
    p->out_time = static_cast<double>(c.single(0.0f));
    p->select = part_selectors(c.flags, true);
    return p;
}

// A move there and back.
std::shared_ptr<part_t> make_recipro(cursor_t& c) {
    auto p = made<recipro_t>();
    p->toward_target = c.integer0();
    p->out_time = c.real(0.0);
    p->stay_time = c.real(0.0);
    p->back_time = c.real(0.0);
    p->dx = c.single(0.0f);
    p->dy = c.single(0.0f);
    return p;
}

// A change of the figure's size.
std::shared_ptr<part_t> make_scale(cursor_t& c) {
    auto p = made<scale_t>();
    p->scale = c.single(0.0f);
    p->length = static_cast<double>(c.single(0.0f));
    p->in_time = static_cast<double>(c.single(0.0f));
    p->out_time = static_cast<double>(c.single(0.0f));
    p->select = part_selectors(c.flags, true);
    return p;
}

}  // namespace

// Builds the part from the parameters in file order; a new parameter has to be read after the
// present ones or existing files shift. Kinds 0, 6 to 8, 10, 11, 13 and those above 30 give null.
std::shared_ptr<part_t> new_part(uint32_t kind, const part_params_t& params) {
    cursor_t c(params);
    switch (kind) {
    case 1: return make_step(c);
    case 2: {
        auto p = made<damage_t>();
        p->mode = c.integer(3);
        p->pose = c.integer(0);
        return p;
    }
    case 3: {
        auto p = made<se_t>();
        p->sound = c.text();
        p->volume = c.single(1.0f);
        p->guard_sound = c.boolean(false);
        return p;
    }
    case 4: {
        auto p = made<hitmark_t>();
        p->singly = c.integer0();
        p->on_user = (c.flags & part_bits::on_user) ? 1 : 0;
        return p;
    }
    case 5: {
        auto p = made<effect_t>();
        p->effect = c.integer0();
        p->range = c.integer(0x220000F1);
        // This value decides the part's needs_emit, so it must be read before make_part asks.
        p->sets_timing = c.boolean(true);
        p->at_target = (c.flags & part_bits::at_target) ? 1 : 0;
        p->from_figure = (c.flags & part_bits::from_figure) ? 1 : 0;
        return p;
    }
    case 9: {
        auto p = made<shake_t>();
        p->strength = c.single(0.5f);
        p->duration = c.real(0.5);
        return p;
    }
    case 12: {
        auto p = made<warp_t>();
        p->mode = c.integer0();
        return p;
    }
    case 14: {
        auto p = made<user_move_t>();
        p->anchor = c.integer(1);
        p->duration = c.real(0.0);
        p->height = c.single(0.0f);
        p->option = c.boolean(false);
        return p;
    }
    case 15: {
        auto p = made<voice_t>();
        // A real such as 2.0 reads as 0 here, whereas the speaker below would convert it to 2.
        p->kind = c.integer0();
        p->speaker = c.integer(0);
        return p;
    }
    case 16: {
        // Only three fields come from the file; `rise` and `land_time` keep their defaults, 0.9
        // and 0.15.
        auto p = made<blow_t>();
        p->cell_time = static_cast<double>(c.single(0.0f));
        p->face = c.boolean(false);
        p->cube_root = c.boolean(false);
        return p;
    }
    case 17: {
        auto p = made<singly_t>();
        p->singly = c.integer0();
        return p;
    }
    case 18: return make_alpha(c);
    case 19: return made<valets_flash_t>();
    case 20: return make_recipro(c);
    case 21: return make_scale(c);
    case 22: return made<end_regard_t>();
    case 23: {
        auto p = made<resume_music_t>();
        p->mode = c.integer(0);
        return p;
    }
    case 24: {
        auto p = made<dark_t>();
        p->level = static_cast<double>(c.single(0.5f));
        p->duration = static_cast<double>(c.single(0.0f));
        return p;
    }
    case 25: return made<support_t>();
    case 26: {
        auto p = made<passive_anime_t>();
        p->pose = c.integer0();
        p->duration = c.real(0.0);
        return p;
    }
    case 27: {
        auto p = made<pause_bogey_t>();
        // min() is the smallest positive normal double, not the most negative one: practically no
        // time, yet still greater than zero.
        p->duration = c.real(std::numeric_limits<double>::min());
        return p;
    }
    case 28: {
        auto p = made<rise_t>();
        p->duration = c.real(1.0);
        return p;
    }
    case 29: {
        auto p = made<fall_t>();
        p->sink_time = c.real(1.0);
        p->delay = c.real(0.0);
        p->back_time = c.real(0.5);
        p->back_distance = c.single(1.0f);
        return p;
    }
    case 30: {
        auto p = made<toss_t>();
        p->height = c.single(1.0f);
        p->up_time = c.real(1.0);
        p->down_time = c.real(1.0);
        p->dx = c.single(0.0f);
        p->dy = c.single(0.0f);
        return p;
    }
    default: return nullptr;
    }
}

void make_part(part_schedule_t& schedule, uint32_t kind, uint32_t base, const part_params_t& params,
               motion_script_t& script, double time) {
    std::shared_ptr<part_t> part = new_part(kind, params);
    // Leaving before the schedule is indexed keeps an unknown kind from creating an empty slot.
    if (!part) return;
    // The bytes are only ever set, so they cover all schedules of the script together, whichever
    // one this part goes into.
    if (part->needs_emit()) script.has_emit = 1;
    if (part->is_damage()) script.has_damage = 1;
    if (part->is_valets_flash()) script.has_valets_flash = 1;
    // The base is the whole mask, so 0x600 is a key apart from 0x200 and 0x400. Equal times share
    // one list, which keeps file order.
    schedule[base][time].push_back(std::move(part));
}

void parse_motion_root(motion_table_t& table, const kdl::node_t& root) {
    const kdl::node_t::map_t* motions = root.map();
    if (!motions) return;
    for (const auto& [id_key, variants_node] : *motions) {
        const kdl::node_t::map_t* variants = variants_node.map();
        if (!variants) continue;
        const uint32_t id = decimal_key(id_key);
        for (const auto& [variant_key, entry_node] : *variants) {
            const kdl::node_t::list_t* entry = entry_node.list();
            if (!entry || entry->empty()) continue;
            parse_entry(table[motion_key_t{id, decimal_key(variant_key)}], *entry);
        }
    }
}

void parse_motion_document(motion_table_t& table, std::span<const uint8_t> bytes) {
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    parse_motion_root(table, root);
}

motion_table_t& motion_table() {
    auto& slot = table_slot();
    if (slot) return *slot;
    // The slot is filled before the file is sought, so every early return below leaves an empty
    // table in place and later calls do not search again.
    slot = std::make_unique<motion_table_t>();
    const char* path = MakePathA(kDataFileKind, "btMotion");
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, CP_THREAD_ACP);
    // A missing table is no fault worth a line: look before the reader would log it.
    int where = 0;
    ArchiveFindData found{};
    if (!FindFile(wide.c_str(), &where, &found)) return *slot;
    DWORD size = 0;
    std::unique_ptr<void, local_free_t> file(LoadFile(wide.c_str(), &size, 0));
    if (!file || size == 0) return *slot;
    parse_motion_document(*slot, {static_cast<const uint8_t*>(file.get()), size});
    return *slot;
}

// Ends the life of every script: references from motion_table and pointers from find_motion dangle
// afterwards and must be fetched again.
void reset_motion_table() { table_slot().reset(); }

const motion_script_t* find_motion(uint32_t id, uint32_t variant) {
    const motion_table_t& table = motion_table();
    // Variant 0 is the shared script itself, so it goes straight to the second lookup.
    if (variant != 0)
        if (const auto it = table.find(motion_key_t{id, variant}); it != table.end()) return &it->second;
    const auto it = table.find(motion_key_t{id, 0});
    return it != table.end() ? &it->second : nullptr;
}

// This finds the first other bit, not the one after `current`: for 0x600 it gives 0x200 with 0,
// 0x400 with 0x200, and 0x200 again with 0x400.
uint32_t next_time_base(uint32_t bits, uint32_t current) {
    for (const uint32_t bit : kBaseOrder)
        if ((bits & bit) && bit != current) return bit;
    return 0;
}

// The lowest base bit set is the primary and the next one the secondary; further bits are ignored.
// With a single base the time is an offset from its anchor: base 0x400, contact at 1.5 and t of
// 0.25 give 1.75.
double resolve_time(const timing_t& timing, uint32_t base, double t) {
    const uint32_t primary = next_time_base(base, 0);
    const double b = anchor_of(timing, primary);
    const uint32_t secondary = next_time_base(base, primary);
    if (secondary == 0) return b + t;
    const double e = anchor_of(timing, secondary);
    return e == t ? e : e + (t - e) * b;
}

}  // namespace dunvel::battle::act
