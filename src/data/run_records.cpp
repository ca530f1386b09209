/*
 * Decodes and encodes the three run records and holds the live instance of each. The status and
 * dungeon records move between a blob and a decoded value under two flags: parsed() decodes when
 * decoded is 0, and encoded() rebuilds the blob when blob_valid is 0. Whoever changes a decoded
 * value must therefore clear blob_valid, or the old bytes are returned. Condition tables and the
 * dungeon body are handled through the registered operations. The battle-run record has no blob
 * and is written straight into its parent list.
 */
#include "data/run_records.h"

#include "data/kdl_record.h"
#include "engine/hook_slot.h"
#include "klib/kdl_reader.h"

#include <span>

namespace dunvel::data {

namespace {

using kdl::node_t;
using kdl::writer_t;

// The span points into the node's own list, so the node must outlive it. A node without a list
// gives an empty span, which lets callers check sizes alone.
std::span<const node_t> elements(const node_t& node) {
    const node_t::list_t* list = node.list();
    return list ? std::span<const node_t>(*list) : std::span<const node_t>();
}

// The held-condition table's and the dungeon body's own operations unless a
// test puts others in.
dunvel::hook_slot<const condition_table_ops_t*> condition_ops{"data/run_records.condition_table_ops",
                                                              &held_condition_table_ops()};
dunvel::hook_slot<const dungeon_body_ops_t*> body_ops{"data/run_records.dungeon_body_ops", &dungeon_body_ops()};

condition_table_ptr new_conditions() {
    return condition_table_ptr(condition_ops.get() ? condition_ops.get()->make() : nullptr);
}

void read_conditions(const node_t& saved, condition_table_ptr& table) {
    if (condition_ops.get() && table) condition_ops.get()->read(saved, *table);
}

// Without a table (nothing registered yet) the empty table's form is written:
// a list of the three empty columns.
void write_conditions(writer_t& parent, const condition_table_ptr& table) {
    if (condition_ops.get() && table) return condition_ops.get()->write(parent, *table);
    auto columns = writer_t::open_list(parent);
    for (int i = 0; i < 3; ++i) writer_t::open_list(columns);
}

// A double element when it reads, else the value kept.
double double_or_kept(const node_t& element, double kept) {
    const auto [x, ok] = element.as_double();
    return ok ? x : kept;
}

// Expects the defaults to be set already, since a missing or unreadable field keeps its value. The
// document is a header list of HP, MP, satiety, deviltry and conditions, then one list of id and
// blob per unit.
void decode_status(status_body_t& body, const node_t& root) {
    const auto items = elements(root);
    if (items.empty()) return;
    if (items[0].is_list()) {
        const auto header = elements(items[0]);
        if (header.size() > 0) body.hp = double_or_kept(header[0], body.hp);
        if (header.size() > 1) body.mp = header[1].int_or(body.mp);
        if (header.size() > 2) body.satiety = header[2].int_or(body.satiety);
        if (header.size() > 3) body.deviltry = static_cast<float>(double_or_kept(header[3], body.deviltry));
        if (header.size() > 4) read_conditions(header[4], body.conditions);
    }
    for (const node_t& element : items.subspan(1)) {
        const auto unit = elements(element);
        const int32_t id = unit.empty() ? 0 : unit[0].int_or(0);
        // Id 0 stands for a missing or unreadable id, so such an entry is dropped.
        if (id == 0) continue;
        serial_cache_t<unit_status_t>& entry = body.units[id];
        const auto bytes = unit.size() > 1 ? unit[1].as_binary().first : std::span<const uint8_t>();
        // Only the bytes are copied here; unit_hp_pair decodes them on first use. A repeated id
        // overwrites the earlier entry's blob.
        entry.blob.assign(bytes.begin(), bytes.end());
        entry.blob_valid = 1;
        entry.decoded = 0;
    }
}

// Goes through unit_hp_pair so that an entry not decoded yet gets its values first. The order HP,
// conditions, spawn is the one unit_hp_pair reads by index.
void encode_unit(serial_cache_t<unit_status_t>& entry) {
    const unit_status_t& unit = unit_hp_pair(entry);
    auto doc = writer_t::new_list_document();
    kdl::put_double(doc, unit.hp);
    write_conditions(doc, unit.conditions);
    doc.put_int(unit.spawn);
    doc.finish(entry.blob);
    entry.blob_valid = 1;
}

// The first number is the width of each group, whose first two values are id and value. Both 2, 5,
// 70, 9, 80 and 3, 5, 70, 1, 9, 80, 1 give (5, 70) and (9, 80). A width of 1 or less reads
// nothing.
void read_pairs(const node_t& saved, std::vector<std::pair<int32_t, uint32_t>>& pairs) {
    const auto values = elements(saved);
    if (values.empty()) return;
    const int32_t per_pair = values[0].int_or(0);
    if (per_pair <= 1) return;
    const size_t step = static_cast<size_t>(per_pair);
    // i is checked against the size before the subtraction, which is unsigned and would wrap. A
    // lone id at the end, such as the 9 in 2, 5, 70, 9, is left out.
    for (size_t i = 1; i < values.size() && values.size() - i >= 2; i += step) {
        const int32_t id = values[i].int_or(0);
        const auto [value, ok] = values[i + 1].as_uint();
        if (id != 0 && ok && value != 0xFFFFFFFFu) pairs.emplace_back(id, value);
    }
}

struct owners_t {
    std::unique_ptr<status_data_t> status;
    std::unique_ptr<dungeon_data_t> dungeon;
    std::unique_ptr<dungeon2_data_t> dungeon2;
};

owners_t& owners() {
    static owners_t o;
    return o;
}

template <class T> void install(std::unique_ptr<T>& owner, std::unique_ptr<T> record) {
    // Moving a record onto an owner with the same pointer would delete it and leave the owner
    // dangling, so the argument gives it up instead. A null record skips this and empties the
    // owner.
    if (record && record.get() == owner.get()) {
        (void)record.release();  // already ours
        return;
    }
    owner = std::move(record);
}

}  // namespace

const condition_table_ops_t* set_condition_table_ops(const condition_table_ops_t* ops) { return condition_ops.set(ops); }

// The operations are looked up when the table is destroyed, not when it is made, so replacement
// operations must be able to destroy tables still alive.
void condition_table_deleter_t::operator()(condition_table_t* table) const noexcept {
    if (table && condition_ops.get()) condition_ops.get()->destroy(table);
}

const dungeon_body_ops_t* set_dungeon_body_ops(const dungeon_body_ops_t* ops) { return body_ops.set(ops); }

void dungeon_body_deleter_t::operator()(dungeon_body_t* body) const noexcept {
    if (body && body_ops.get()) body_ops.get()->destroy(body);
}

status_body_t& status_data_t::parsed() {
    if (!decoded) {
        // The defaults come before the decode because decode_status keeps whatever the blob does
        // not supply. Clearing units drops entries left from an earlier decode.
        value.hp = DBL_MAX;
        value.mp = INT32_MAX;
        value.satiety = INT32_MAX;
        value.deviltry = 0.0f;
        value.conditions = new_conditions();
        value.units.clear();
        if (blob_valid) {
            const node_t root = kdl::deserialize(blob.data(), blob.data() + blob.size());
            decode_status(value, root);
        }
        // Set without a blob too, so later calls return the live body instead of resetting it.
        decoded = 1;
    }
    return value;
}

const std::vector<uint8_t>& status_data_t::encoded() {
    if (blob_valid) return blob;
    status_body_t& body = parsed();
    auto doc = writer_t::new_list_document();
    {
        // The enclosing block ends the header before the unit lists open, so they become its
        // siblings and not its children.
        auto header = writer_t::open_list(doc);
        kdl::put_double(header, body.hp);
        header.put_int(body.mp);
        header.put_int(body.satiety);
        kdl::put_float(header, body.deviltry);
        write_conditions(header, body.conditions);
    }
    for (auto& [id, entry] : body.units) {
        // A unit blob that is still valid is written as it stands, with no decoding. A changed
        // unit needs both its own blob_valid and the record's cleared to reach the save.
        if (!entry.blob_valid) encode_unit(entry);
        auto unit = writer_t::open_list(doc);
        unit.put_int(id);
        unit.put_binary(entry.blob.data(), entry.blob.data() + entry.blob.size());
    }
    doc.finish(blob);
    blob_valid = 1;
    return blob;
}

unit_status_t& unit_hp_pair(serial_cache_t<unit_status_t>& entry) {
    if (!entry.decoded) {
        unit_status_t& unit = entry.value;
        unit.hp = DBL_MAX;
        unit.conditions = new_conditions();
        unit.spawn = 0;
        if (entry.blob_valid) {
            const node_t root = kdl::deserialize(entry.blob.data(), entry.blob.data() + entry.blob.size());
            const auto items = elements(root);
            if (items.size() > 0) unit.hp = double_or_kept(items[0], unit.hp);
            if (items.size() > 1) read_conditions(items[1], unit.conditions);
            if (items.size() > 2) unit.spawn = items[2].int_or(unit.spawn);
        }
        entry.decoded = 1;
    }
    return entry.value;
}

dungeon_body_t* dungeon_data_t::parsed() {
    if (!decoded) {
        value = dungeon_body_ptr(body_ops.get() ? body_ops.get()->make() : nullptr);
        if (blob_valid && value) {
            const node_t root = kdl::deserialize(blob.data(), blob.data() + blob.size());
            body_ops.get()->read(*value, root);
        }
        decoded = 1;
    }
    return value.get();
}

const std::vector<uint8_t>& dungeon_data_t::encoded() {
    // Without operations the bytes held are returned untouched, even when flagged stale.
    if (blob_valid || !body_ops.get()) return blob;
    if (dungeon_body_t* body = parsed()) {
        // The document is written aside and swapped in, so blob keeps its old bytes until the
        // write has returned.
        std::vector<uint8_t> fresh;
        body_ops.get()->write(*body, fresh);
        blob.swap(fresh);
        blob_valid = 1;
    }
    return blob;
}

void write_dungeon2(kdl::writer_t& parent, const dungeon2_data_t& record) {
    auto list = writer_t::open_list(parent);
    list.put_int(record.value1);
    // A nil holds the place of an empty part, because read_dungeon2 finds the ten values by
    // position.
    if (record.pairs.empty()) {
        list.put_nil();
    } else {
        auto pairs = writer_t::open_list(list);
        pairs.put_int(2);
        for (const auto& [id, value] : record.pairs) {
            pairs.put_int(id);
            pairs.put_uint(value);
        }
    }
    list.put_bool(record.flag != 0);
    list.put_int(record.value2);
    list.put_uint(record.value3);
    list.put_int(record.value4);
    if (record.queue.empty()) {
        list.put_nil();
    } else {
        auto queue = writer_t::open_list(list);
        for (uint32_t x : record.queue) queue.put_uint(x);
    }
    list.put_int(record.value5);
    if (record.id_map.empty()) {
        list.put_nil();
    } else {
        auto ids = writer_t::open_list(list);
        for (const auto& [id, values] : record.id_map) {
            auto entry = writer_t::open_list(ids);
            entry.put_int(id);
            entry.put_uint(values.first);
            entry.put_int(values.second);
        }
    }
    write_reserves(list, record.reserves);
}

// Pairs, queue and reserves are appended to what the record holds, so reading into a used record
// would mix old and new entries.
void read_dungeon2(const kdl::node_t& list, dungeon2_data_t& record) {
    const auto items = elements(list);
    const size_t n = items.size();
    if (n > 0) record.value1 = items[0].int_or(record.value1);
    if (n > 1) read_pairs(items[1], record.pairs);
    if (n > 2) {
        const auto [flag, ok] = items[2].as_bool();
        if (ok) record.flag = flag ? 1 : 0;
    }
    if (n > 3) record.value2 = items[3].int_or(record.value2);
    if (n > 4) {
        const auto [x, ok] = items[4].as_uint();
        if (ok) record.value3 = x;
    }
    if (n > 5) record.value4 = items[5].int_or(record.value4);
    if (n > 6) {
        for (const node_t& element : elements(items[6])) {
            const auto [x, ok] = element.as_uint();
            if (ok && x != 0xFFFFFFFFu) record.queue.push_back(x);
        }
    }
    if (n > 7) record.value5 = items[7].int_or(record.value5);
    if (n > 8) {
        for (const node_t& element : elements(items[8])) {
            const auto entry = elements(element);
            const int32_t id = entry.empty() ? 0 : entry[0].int_or(0);
            if (id == 0) continue;
            // A new id starts as (0xFFFFFFFF, -1). A repeated id finds its entry again, and parts
            // that are missing or unreadable keep the earlier values.
            auto& values = record.id_map.try_emplace(id, 0xFFFFFFFFu, -1).first->second;
            if (entry.size() > 1) {
                const auto [x, ok] = entry[1].as_uint();
                if (ok) values.first = x;
            }
            if (entry.size() > 2) values.second = entry[2].int_or(values.second);
        }
    }
    if (n > 9) read_reserves(items[9], record.reserves);
}

status_data_t& status_data() {
    auto& owner = owners().status;
    if (!owner) owner = status_data_make();
    return *owner;
}

dungeon_data_t& dungeon_data() {
    auto& owner = owners().dungeon;
    if (!owner) owner = dungeon_data_make();
    return *owner;
}

dungeon2_data_t& dungeon2_data() {
    auto& owner = owners().dungeon2;
    if (!owner) owner = dungeon2_make();
    return *owner;
}

status_data_t* existing_status_data() { return owners().status.get(); }
// Lives outside owners_t, so replacing the dungeon record does not reset it.
int32_t& dungeon_music_number() {
    static int32_t number = 0;
    return number;
}

dungeon_data_t* existing_dungeon_data() { return owners().dungeon.get(); }
dungeon2_data_t* existing_dungeon2_data() { return owners().dungeon2.get(); }

std::unique_ptr<status_data_t> status_data_make() {
    auto record = std::make_unique<status_data_t>();
    // decoded is still 0, so the first parsed() sets the defaults again and makes a new table,
    // replacing values stored before that call.
    record->value.conditions = new_conditions();
    return record;
}

std::unique_ptr<dungeon_data_t> dungeon_data_make() {
    auto record = std::make_unique<dungeon_data_t>();
    record->value = dungeon_body_ptr(body_ops.get() ? body_ops.get()->make() : nullptr);
    return record;
}

std::unique_ptr<dungeon2_data_t> dungeon2_make() { return std::make_unique<dungeon2_data_t>(); }

void replace_status_data(std::unique_ptr<status_data_t> record) { install(owners().status, std::move(record)); }
void dungeon_data_install(std::unique_ptr<dungeon_data_t> record) { install(owners().dungeon, std::move(record)); }
void dungeon2_install(std::unique_ptr<dungeon2_data_t> record) { install(owners().dungeon2, std::move(record)); }

}  // namespace dunvel::data
