// The camp's balloon texts over hostile tables: the input is cut into passive
// records (44 bytes), skill action records (24 bytes) and skill rows (8
// bytes), and they go through the passive notes, the bonus summary, the
// effect run (with skills naming skills, themselves included) and the skill
// list. Every text is missing, so the builders meet empty names throughout;
// nothing may loop, read out of bounds or print past a buffer.
#include "camp/viewers/balloon_texts.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::camp;

class reader_t {
public:
    reader_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool has(size_t n) const { return size_ - at_ >= n; }
    uint8_t byte() { return has(1) ? data_[at_++] : 0; }
    int32_t word() {
        if (!has(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(data_[at_++]) << (8 * i);
        return int32_t(v);
    }
    float real() {
        const uint32_t bits = uint32_t(word());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Small kinds and targets are where the builders branch: fold the words into them.
int32_t small(int32_t v, int32_t range) { return int32_t(uint32_t(v) % uint32_t(range)) - 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in(data, size);
    const uint8_t counts = in.byte();
    const size_t passives = counts & 0x0F, effects = (counts >> 4) & 0x0F;

    counted_passives_t table;
    std::vector<passive_note_t> unit_passives;
    for (size_t i = 0; i < passives && in.has(1); ++i) {
        passive_note_t p;
        p.owner = in.word();
        p.granting = small(in.word(), 16);
        p.kind = small(in.word(), 150);
        p.target = small(in.word(), 8);
        p.p1 = small(in.word(), 5);
        p.p2 = small(in.word(), 5);
        p.p3 = in.word();
        p.w1 = in.real();
        p.w2 = in.real();
        p.flags = in.byte();
        table.emplace_back(p, unsigned(in.byte() % 4));
        unit_passives.push_back(p);
    }

    counted_lines_t lines;
    passive_note_lines(table, in.byte(), uint32_t(in.word()), lines);
    (void)lines.joined();

    bonus_source_t source;
    source.has_info = in.byte() & 1;
    source.descriptor = uint32_t(in.word());
    for (float& a : source.amounts) a = in.real();
    source.passives = table;
    (void)bonus_summary_of(source);

    std::vector<effect_record_t> records;
    for (size_t i = 0; i < effects && in.has(1); ++i) {
        effect_record_t r;
        r.kind = small(in.word(), 90);
        r.subtype = small(in.word(), 8);
        r.f1 = in.byte();
        r.f2 = in.byte();
        r.flags = in.byte();
        const uint8_t present = in.byte();
        const float v = in.real(), c = in.real();
        if (present & 1) r.value = v;
        if (present & 2) r.chance = c;
        r.amount = in.real();
        r.percent = present & 4;
        r.skill = small(in.word(), 4);
        records.push_back(r);
    }
    // Every skill's records are the whole list: every link is a cycle.
    const effect_lookup_t lookup = [&records](int32_t skill) -> std::optional<std::vector<effect_record_t>> {
        if (skill < 0) return std::nullopt;
        return records;
    };
    const uint8_t flags = in.byte();
    (void)effect_run(records, flags, flags & 1, lookup, flags & 2);

    skill_list_source_t list;
    list.unit_kind = 1;
    while (in.has(8) && list.rows.size() < 32) {
        skill_row_t row;
        row.skill = small(in.word(), 16);
        row.from_level = (in.byte() & 1) ? 0x7FFF : in.byte();
        row.to_level = in.byte();
        list.rows.push_back(row);
        if (row.skill & 1) list.available_then.push_back(row.skill);
        if (row.skill & 2) list.available_now.push_back(row.skill);
    }
    list.unit_passives = unit_passives;
    list.notes_wanted = [](int32_t skill) { return (skill & 4) != 0; };
    (void)skill_list_of(list, string_t("[3f7fff]"));
    return 0;
}
