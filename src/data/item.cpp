/*
 * Builds, compares, saves, loads and names one item. Two fields change meaning with the kind of
 * item: count_or_owner is the owner of equipment but the count of anything else, and level is an
 * integer for equipment but the bits of a float otherwise, so nearly every method branches on
 * is_equipment first. The saved form reuses flag bits 0x02, 0x04 and 0x40 to tell which optional
 * values follow; write sets them, read consumes them, and comparisons mask them out. Names are
 * assembled from the text source, with the toolkit supplying icons and the storage settings one
 * number.
 */
#include "data/item.h"

#include "data/game_data.h"
#include "data/script_ops.h"
#include "data/text_source.h"
#include "engine/hook_slot.h"

#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace dunvel::data {

namespace {

bool is_equipment_type(int32_t type) noexcept { return type >= 7 && type <= 9; }

class no_toolkit_t final : public gui_toolkit_i {
public:
    bool find_user_icon_record(int32_t, int32_t&) override { return false; }
};

no_toolkit_t g_no_toolkit;
dunvel::hook_slot<gui_toolkit_i*> g_toolkit{"data/item.gui_toolkit"};
// The script side's settings (data/script_ops.h) unless a test puts its own in.
std::array<int32_t, 3> script_settings() {
    const storage_settings_t s = script_storage_settings();
    return {s.first, s.second, s.third};
}
bool script_settings_valid() { return script_storage_settings().valid != 0; }

dunvel::hook_slot<storage_settings_source_t> g_storage_settings{
    "data/item.storage_settings_source", {&script_settings, &script_settings_valid},
    [](const storage_settings_source_t& s) { return s.settings != nullptr; }};

// The low byte as sorting and kind comparison see it: the saved-form bits out.
uint32_t kind_flags(uint32_t flags) noexcept { return (flags & ~0xFFu) | (flags & 0xB9u); }

// A text of the table used as a format takes one argument. A pattern with any
// other conversions (a damaged or mistyped text) would read arguments that
// were never passed, so it is shown as it stands instead.
bool takes_one(const string_t& pattern, const char* conversions) {
    int found = 0;
    const char* p = pattern.c_str();
    while ((p = std::strchr(p, '%')) != nullptr) {
        ++p;
        // A doubled percent sign is literal text and takes no argument: "50%% %s" counts one
        // conversion, not two.
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        // The end of the text is tested first because strchr also finds the terminating zero. A
        // length modifier or a star width is not among the accepted letters, so such a pattern is
        // refused as well.
        if (!*p || !std::strchr(conversions, *p)) return false;
        ++found;
        ++p;
    }
    return found == 1;
}

}  // namespace

// A null row leaves the item at its defaults. Mode 1 marks it unidentified (0x08), 2 or more
// identified (0x10); any other mode sets neither bit and leaves the answer to the row.
item_t::item_t(const info::unitinf_t& row, int mode) {
    if (!row) return;
    id = row.id();
    info = row;
    flags = is_equipment_type(row.type()) ? 0x01u : 0u;
    if (id != 0 && mode == 1) flags |= 0x08u;
    if (id != 0 && mode >= 2) flags |= 0x10u;
    count_or_owner = is_equipment() ? 0 : 1;
}

float item_t::level_float() const noexcept { return std::bit_cast<float>(level); }
void item_t::set_level_float(float v) noexcept { level = std::bit_cast<uint32_t>(v); }

// The item's own bits come before the row: 0x10 wins even when 0x08 is set too, and bit 0 of the
// row's flags_a decides only when both are clear.
bool item_t::is_identified() const noexcept {
    if (id == 0) return false;
    if (flags & 0x10) return true;
    if (flags & 0x08) return false;
    return info && (info.flags_a() & 0x01) != 0;
}

uint32_t item_t::normalised_identification() const noexcept { return is_identified() ? 0x10u : 0x08u; }

// Answers 0 when the owner may equip the item, otherwise a reason code: 8 for no owner or an owner
// without a row, 1 for something that is not usable equipment, 7 for a mismatch. Types 8 and 9
// suit any nonzero owner, whose row is not looked up.
int32_t item_t::can_use_with(int32_t owner) const {
    if (owner == 0) return 8;
    if (id == 0 || !info || !is_equipment()) return 1;
    const int32_t t = info.type();
    if (t == 8 || t == 9) return 0;
    if (t != 7) return 7;
    const info::unitinf_t owner_row = info::find_unitinf(owner);
    if (!owner_row) return 8;
    // Both values are read as class masks here, and one shared bit is enough: 0x02 against 0x06
    // gives 0, 0x01 against 0x06 gives 7.
    return (owner_row.price_or_classes() & info.stack_or_classes()) != 0 ? 0 : 7;
}

void item_t::unequip() {
    if (!is_equipment() || count_or_owner == 0) return;
    // Cleared before the invalidation, so that hooks which look at the item already find it
    // without an owner.
    count_or_owner = 0;
    invalidate_passives();
}

// The rest of append beyond this number is ignored by the searches and the naming. Equipment
// without a row counts one slot.
int32_t item_t::used_slots() const noexcept {
    if (!is_equipment()) return 0;
    return info && (info.flags_a() & 0x08) ? 2 : 1;
}

// Asking for 0 finds an empty slot among those in use; for non-equipment the answer is false
// whatever the value.
bool item_t::has_append(int32_t value) const noexcept {
    for (int32_t i = 0; i < used_slots(); ++i)
        if (append[static_cast<size_t>(i)] == value) return true;
    return false;
}

int32_t item_t::append_count() const noexcept {
    int32_t n = 0;
    for (int32_t i = 0; i < used_slots(); ++i)
        if (append[static_cast<size_t>(i)] > 0) ++n;
    return n;
}

// INT32_MIN stands for "no use value", which keeps 0 free as a real one.
int32_t item_t::use_value() const noexcept {
    if (is_equipment() || !info) return INT32_MIN;
    const int32_t t = info.type();
    if (t < 6 || t > 11 || info.use_kind() == 0) return INT32_MIN;
    return info.use_value();
}

// The mask 0xB9 leaves out the saved-form bits 0x02, 0x04 and 0x40 but keeps 0x08 and 0x10, so an
// item identified by its own bit and one identified by its row are different kinds. Count, owner
// and the float level of non-equipment play no part.
bool item_t::same_kind(const item_t& other) const noexcept {
    if (id != other.id) return false;
    if (normalised_identification() != other.normalised_identification()) return false;
    if ((flags & ~0xFFu) != (other.flags & ~0xFFu)) return false;
    if ((flags & 0xB9u) != (other.flags & 0xB9u)) return false;
    if (is_equipment() != other.is_equipment()) return false;
    if (is_equipment()) return level == other.level && append == other.append;
    return true;
}

bool item_t::equals(const item_t& other) const noexcept {
    if (!same_kind(other)) return false;
    if (count_or_owner != other.count_or_owner) return false;
    return is_equipment() || level_float() == other.level_float();
}

bool item_t::less(const item_t& other) const noexcept {
    if (id != other.id) return id < other.id;
    const uint32_t fa = kind_flags(flags), fb = kind_flags(other.flags);
    if (fa != fb) return fa < fb;
    if (is_equipment() != other.is_equipment()) return !is_equipment();
    if (!is_equipment()) {
        if (count_or_owner != other.count_or_owner) return count_or_owner < other.count_or_owner;
        return level_float() < other.level_float();
    }
    // Compared as signed integers, so that a negative level sorts before 0; the raw unsigned word
    // would put it last. The owner only breaks ties between otherwise equal pieces.
    if (level_int() != other.level_int()) return level_int() < other.level_int();
    if (append != other.append) return append < other.append;
    return count_or_owner < other.count_or_owner;
}

// Non-equipment is saved as id, flags, count and, unless it is zero, the float level. Equipment is
// saved as id and a mask, then just the values the mask announces, in the order owner, level,
// append pair. Flags 0x11 with owner 5, level 0 and append 3, 0 become mask 0x53 and the list id,
// 0x53, 5, 3, 0.
void item_t::write(kdl::writer_t& parent) const {
    kdl::writer_t list = kdl::writer_t::open_list(parent);
    list.put_int(id);
    if (!is_equipment()) {
        list.put_uint(flags);
        list.put_int(count_or_owner);
        if (level_float() != 0.0f) list.put_f32(level_float());
        return;
    }
    // Starting from the masked flags keeps a leftover saved-form bit from announcing a value that
    // is not written.
    uint32_t mask = kind_flags(flags);
    if (count_or_owner != 0) mask |= 0x02;
    if (level != 0) mask |= 0x04;
    if (append[0] != 0 || append[1] != 0) mask |= 0x40;
    list.put_uint(mask);
    if (mask & 0x02) list.put_int(count_or_owner);
    if (mask & 0x04) list.put_int(level_int());
    if (mask & 0x40) {
        list.put_int(append[0]);
        list.put_int(append[1]);
    }
}

// A node that is no list, or an empty one, gives a default item, and missing elements read as 0.
// The flags are filled in before the layout is chosen, since that choice rests on what kind of
// item this is.
item_t item_t::read(const kdl::node_t& node) {
    item_t item;
    const kdl::node_t::list_t* list = node.list();
    if (!list || list->empty()) return item;
    const auto at = [list](size_t i) -> const kdl::node_t* { return i < list->size() ? &(*list)[i] : nullptr; };
    const auto int_at = [&](size_t i) { return at(i) ? at(i)->int_or(0) : 0; };
    item.id = int_at(0);
    item.flags = at(1) ? at(1)->as_uint().first : 0u;
    item.info = info::find_unitinf(item.id);
    if (item.is_equipment()) {
        // Optional values have no fixed index: each one present moves the next along, so these
        // reads must keep the order used by write. With mask 0x53 the owner is at 2 and the append
        // pair at 3 and 4.
        size_t next = 2;
        if (item.flags & 0x02) item.count_or_owner = int_at(next++);
        if (item.flags & 0x04) item.set_level_int(int_at(next++));
        if (item.flags & 0x40) {
            item.append[0] = int_at(next++);
            item.append[1] = int_at(next++);
        }
        // The three bits described the list alone; the fields now hold that information and write
        // derives the bits again.
        item.flags &= ~0x46u;
    } else {
        item.count_or_owner = int_at(2);
        item.set_level_float(at(3) ? static_cast<float>(at(3)->double_or(0.0)) : 0.0f);
    }
    return item;
}

string_t item_t::long_name(const name_options_t& o) const {
    if (id == 0) return {};
    std::string out;
    bool coloured = false;
    if (o.icon) {
        const int32_t key = info && info.group() != 0 ? info.group() : id;
        int32_t icon = 0;
        if (!gui_toolkit().find_user_icon_record(key, icon)) icon = 0;
        out += make_string("{%02x}", icon).view();
        // The curse colour appears only once the item is worn or identified, so the name does not
        // give the curse away earlier. It belongs to the icon form; names without an icon stay
        // uncoloured.
        if (is_equipment() && is_cursed() && (count_or_owner != 0 || is_identified())) {
            out += "[ff8080]";
            coloured = true;
        }
    }
    text_source_i& texts = text_source();
    if (is_identified() || o.full) {
        std::vector<int32_t> ids;
        const int32_t t = type();
        if (is_equipment() && (t == 7 || t == 8)) {
            const int32_t slots = used_slots();
            for (int32_t i = 0; i < slots; ++i) {
                const int32_t v = append[static_cast<size_t>(i)];
                // Values 1 and 3 to 9 map to texts 0x101 and 0x103 to 0x109. Text 0x102 comes from
                // flag 0x200 instead, placed in front and only while a slot is left: two slots
                // holding 4 and 0 give 0x102, 0x104, but a single slot holding 4 gives just 0x104.
                if (v == 1 || (v >= 3 && v <= 9)) ids.push_back(0x100 + v);
            }
            if ((flags & 0x200) && static_cast<int32_t>(ids.size()) < slots) ids.insert(ids.begin(), 0x102);
        }
        const int32_t first_sub = t == 7 ? o.b : o.c;
        const int32_t further_sub = t == 7 ? o.d : o.e;
        string_t first;
        std::vector<string_t> further;
        for (int32_t text_id : ids) {
            // Until a nonempty text is found, each id is tried in the leading form; an id whose
            // text is empty is passed over and the next may lead. Later ids use the further form
            // and follow the item's name.
            if (first.empty()) {
                first = texts.text_or(0, text_id, first_sub);
                continue;
            }
            const string_t& s = texts.text_or(0, text_id, further_sub);
            if (!s.empty()) further.push_back(s);
        }
        if (!first.empty()) {
            out += first.view();
            if (first_sub == further_sub) out += "-";
        }
        out += texts.text_or(1, id, o.a).view();
        for (const string_t& s : further) {
            out += "-";
            out += s.view();
        }
        if (o.level && is_equipment()) {
            // Level 0 adds nothing, 3 adds " +3" and -2 adds " -2". The negative case is negated
            // as unsigned, which also holds for INT32_MIN, where a signed negation would overflow.
            const int32_t lv = level_int();
            if (lv >= 1) out += make_string(" +%d", lv).view();
            else if (lv < 0) out += make_string(" -%u", 0u - static_cast<uint32_t>(lv)).view();
        }
    } else {
        const string_t& generic = texts.text_or(0, 101, 4);
        const int32_t group = info ? info.group() : 0;
        const string_t& group_name = group != 0 ? texts.text(1, group) : generic;
        // Without a usable pattern or group name, the plain text 101 stands in for the
        // unidentified item.
        if (generic.empty() || group == 0 || group == 0x21FFFFFF || group_name.empty()) {
            out += texts.text(0, 101).view();
        } else {
            string_t formatted = generic;
            if (takes_one(generic, "s")) string_format(formatted, generic.c_str(), group_name.c_str());
            out += formatted.view();
        }
    }
    if (coloured) out += "[]";
    // The finished name is passed as an argument, not as the format, so a percent sign in a text
    // stays literal.
    return make_string("%s", out.c_str());
}

string_t item_t::short_name() const { return long_name({0, 5, 10, 3, 8, false, false, true}); }

string_t item_t::menu_name() const { return long_name({is_identified() ? 3 : 2, 6, 11, 4, 9, false, false, false}); }

// The first nonempty text wins: for equipment that of flag 0x200, then those of the slots in
// order, where value v selects text v + 3 (4 selects 7). Other items have a description only for
// use kind 7, whose pattern receives the first storage setting.
string_t item_t::description_text() const {
    text_source_i& texts = text_source();
    if (is_equipment()) {
        if (flags & 0x200) {
            const string_t& s = texts.text_or(1, id, 5);
            if (!s.empty()) return s;
        }
        for (int32_t i = 0; i < used_slots(); ++i) {
            const int32_t v = append[static_cast<size_t>(i)];
            if (v == 0) continue;
            const string_t& s = texts.text_or(1, id, v + 3);
            if (!s.empty()) return s;
        }
        return {};
    }
    if (info && info.type() >= 6 && info.type() <= 11 && info.use_kind() == 7) {
        const string_t& pattern = texts.text_or(1, id, 1);
        if (pattern.empty()) return {};
        string_t formatted = pattern;
        if (takes_one(pattern, "diuxX")) string_format(formatted, pattern.c_str(), storage_settings()[0]);
        return formatted;
    }
    return {};
}

string_t item_t::name_text() const {
    string_t d = description_text();
    return d.empty() ? text_source().text_or(1, id, 1) : d;
}

// Type 6 qualifies outright, type 7 only while bit 0x10 of its class mask is clear.
bool is_primary_attack_kind(const info::unitinf_t& row) {
    if (!row) return false;
    return row.type() == 6 || (row.type() == 7 && (row.stack_or_classes() & 0x10) == 0);
}

gui_toolkit_i* set_gui_toolkit(gui_toolkit_i* toolkit) { return g_toolkit.set(toolkit); }
gui_toolkit_i& gui_toolkit() { return g_toolkit.get() ? *g_toolkit.get() : g_no_toolkit; }

storage_settings_source_t set_storage_settings_source(storage_settings_source_t source) {
    // A validity check without a settings function is dropped, so a source is never stored with
    // the check alone.
    if (!source.settings) source.valid = nullptr;
    return g_storage_settings.set(source);
}
bool storage_settings_available() {
    const storage_settings_source_t& source = g_storage_settings.get();
    // A source that brings no check of its own counts as available.
    return source.settings != nullptr && (source.valid == nullptr || source.valid());
}

// The validity check is not consulted here; zeros come back only when there is no settings
// function. A caller to whom validity matters asks storage_settings_available.
std::array<int32_t, 3> storage_settings() {
    const storage_settings_source_t& source = g_storage_settings.get();
    return source.settings ? source.settings() : std::array<int32_t, 3>{};
}

}  // namespace dunvel::data
