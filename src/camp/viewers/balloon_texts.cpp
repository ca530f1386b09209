/*
 * Turns items, skills, passives and effects into text for the pages of a balloon viewer. Raw table
 * rows are first copied into plain records, the wording is worked out from those records and the
 * text tables, and the show functions open a page, place the text by row and column, and hand back
 * the page's handle. Passive notes gather in a list that counts repeats, while effects gather into
 * runs of equal descriptions. Between calls the code keeps only the cached colour tags and a flag
 * that limits the warning about a bad filter pattern to one.
 */
#include "camp/viewers/balloon_texts.h"

#include "camp/camp_system.h"
#include "camp/viewers/passive_visitors.h"
#include "camp/viewers/unit_status.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "data/item_params.h"
#include "data/passives.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/text_format.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace dunvel::camp {

namespace {

const string_t& text0(int32_t id) { return btText::text(0, id); }
const string_t& name1(int32_t id) { return btText::text(1, id); }

string_t fill(const string_t& format, std::initializer_list<btText::text_arg_t> args) {
    return btText::fill_text(format, args);
}

std::string number(int64_t n) { return std::to_string(n); }

// Takes views, so a part may come from a temporary: it lives until the end of the calling
// expression, and the result is a string of its own.
string_t cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return string_t(out);
}

// Rounds halves away from zero; what data cannot mean (not finite, beyond
// any count) becomes 0 or the nearest bound.
int64_t round_away(double v) {
    if (!std::isfinite(v)) return 0;
    // The clamp has to come first, since the result of llround is unspecified for a value that
    // does not fit its type.
    return int64_t(std::llround(std::clamp(v, -1e15, 1e15)));
}

// Calls f once per count, so a passive held three times leads to three calls. Use has_kind where
// one line is enough however often the passive occurs.
template <class F> void each_of_kind(const counted_passives_t& passives, int32_t kind, F&& f) {
    for (const auto& [note, count] : passives)
        if (note.kind == kind)
            for (unsigned i = 0; i < count; ++i) f(note);
}

bool has_kind(const counted_passives_t& passives, int32_t kind) {
    return std::any_of(passives.begin(), passives.end(),
                       [kind](const auto& p) { return p.first.kind == kind && p.second > 0; });
}

counted_passives_t item_collection(const data::item_t& item) {
    counted_passives_t out;
    const data::passive_table_t table = data::collect_item_passives(item, 0, true);
    // The collection's order is the rows' order in the passive table.
    std::map<const uint8_t*, std::pair<passive_note_t, unsigned>> ordered;
    for (const auto& [kind, entry] : table) {
        (void)kind;
        // The row's address is the key, so entries that lead to the same passive row merge and
        // their counts add up: 2 and 1 become 3.
        auto& slot = ordered[entry.first.row.bytes().data()];
        slot.first = passive_note_t::of(entry.first.row);
        slot.second += entry.second;
    }
    for (auto& [address, entry] : ordered) {
        (void)address;
        out.push_back(entry);
    }
    return out;
}

}  // namespace

// ---- colours

string_t colour_tag(uint32_t r, uint32_t g, uint32_t b) {
    // Each channel is masked to one byte and prints as two digits, so the tag takes 9 bytes with
    // its terminator. Callers lean on the mask: for 0xFF4020 effect_description passes colour >>
    // 8, which is 0xFF40, and 40 comes out.
    char tag[16];
    std::snprintf(tag, sizeof tag, "[%02x%02x%02x]", r & 0xFFu, g & 0xFFu, b & 0xFFu);
    return string_t(tag);
}

const string_t& label_colour() {
    static const string_t tag = colour_tag(0x3F, 0x7F, 0x3F);
    return tag;
}
const string_t& increase_colour() {
    static const string_t tag = colour_tag(0x3F, 0x7F, 0xFF);
    return tag;
}
const string_t& decrease_colour() {
    static const string_t tag = colour_tag(0xFF, 0x3F, 0x3F);
    return tag;
}

// ---- records

passive_note_t passive_note_t::of(const info::passiveinf_t& row) {
    // Copies the fields out of the raw row by byte offset. memcpy is used because the row is a
    // plain byte sequence with no promise of alignment. The last byte read is at offset 44, so a
    // row must hold at least 45 bytes.
    passive_note_t n;
    const auto b = row.bytes();
    const auto word = [&b](size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const auto real = [&b](size_t at) {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    n.owner = word(0);
    n.granting = word(8);
    n.kind = word(12);
    n.target = word(16);
    n.p1 = word(20);
    n.p2 = word(24);
    n.p3 = word(28);
    n.w1 = real(32);
    n.w2 = real(36);
    n.flags = b[44];
    return n;
}

// Keeps the order in which texts first came: adding A, B, A leaves A with count 2 and then B with
// count 1. An empty text is ignored, so a missing table entry makes no line.
void counted_lines_t::add(const string_t& text) {
    if (text.empty()) return;
    for (auto& entry : entries) {
        if (entry.first == text) {
            ++entry.second;
            return;
        }
    }
    entries.emplace_back(text, 1);
}

string_t counted_lines_t::joined() const {
    std::string out;
    bool first = true;
    for (const auto& [text, count] : entries) {
        for (int32_t i = 0; i < count; ++i) {
            // Text 214 leads the first line and text 215 each later one, repeats included: A twice
            // and B once give 214 A 215 A 215 B.
            out += (first ? text0(214) : text0(215)).view();
            out += text.view();
            first = false;
        }
    }
    return string_t(out);
}

// ---- passive notes

namespace {

struct condition_line_t {
    int32_t condition;
    int32_t text;
};
// The order here is the order on the page, because passive_note_lines walks this table in the
// outer loop and the passives in the inner one.
constexpr condition_line_t condition_lines[] = {
    {0x24000014, 258}, {0x24000001, 259}, {0x24000002, 260}, {0x24000003, 261}, {0x24000004, 262}, {0x24000006, 263},
    {0x24000005, 264}, {0x24000008, 265}, {0x2400000B, 266}, {0x2400000D, 267}, {0x2400000F, 268},
};

string_t redden(const string_t& text) { return recolour_tags(text, -1); }

// Words a kind 8 passive, and only for target 1. The rate w2 becomes whole percent and w1 a whole
// number; if both round to 0 there is no line. The rate decides between the raising text 231 and
// the lowering text 232 unless it rounds to 0, and the sign is then carried by the choice of text:
// w2 of -0.25 with w1 of 0 fills text 232 with 25%.
void kind8(const passive_note_t& p, counted_lines_t& out) {
    if (p.target != 1) return;
    const int64_t d = round_away(double(p.w2) * 100.0), n = round_away(double(p.w1));
    if (d == 0 && n == 0) return;
    char buf[64];
    if (d >= 1 || d <= -1) {
        const int64_t dd = d >= 1 ? d : -d, nn = d >= 1 ? n : -n;
        if (n == 0) std::snprintf(buf, sizeof buf, "%lld%%", (long long)dd);
        else std::snprintf(buf, sizeof buf, "%lld%%%-lld", (long long)dd, (long long)nn);
        out.add(fill(text0(d >= 1 ? 231 : 232), {std::string(buf)}));
    } else if (n > 0) {
        std::snprintf(buf, sizeof buf, "%lld%%", (long long)n);
        out.add(fill(text0(231), {std::string(buf)}));
    } else {
        std::snprintf(buf, sizeof buf, "%lld%%", (long long)-n);
        out.add(fill(text0(232), {std::string(buf)}));
    }
}

// Two separate tests, so a passive whose w1 is positive and whose w2 is negative gets both lines.
void plus_minus(const passive_note_t& p, const string_t& name, int32_t plus, int32_t minus, counted_lines_t& out) {
    if (p.w1 > 0 || p.w2 > 0) out.add(fill(text0(plus), {name.str()}));
    if (p.w1 < 0 || p.w2 < 0) out.add(fill(text0(minus), {name.str()}));
}

// Only w2 counts here, and its sign picks the text. The target 0x80000000 stands for no particular
// name and takes text 209; a target without a name gives no line.
void named_rate(const passive_note_t& p, int32_t plus, int32_t minus, counted_lines_t& out) {
    if (p.w2 == 0.0f) return;
    const string_t& name = p.target == int32_t(0x80000000u) ? text0(209) : name1(p.target);
    if (name.empty()) return;
    out.add(fill(text0(p.w2 > 0 ? plus : minus), {name.str()}));
}

// Picks the wording for one passive by its kind. Which field decides differs from kind to kind, so
// check the case before reusing one; a kind that is not listed adds nothing.
void describe(int32_t kind, const passive_note_t& p, counted_lines_t& out) {
    switch (kind) {
    case 8: kind8(p, out); break;
    case 97:
        if (p.w1 == 0.0f && p.w2 == 0.0f) return;
        plus_minus(p, p.target == 1 ? name1(0x21000062) : text0(213), 231, 232, out);
        break;
    case 9:
        if (p.w2 > 0) out.add(text0(233));
        else if (p.w2 < 0) out.add(text0(234));
        break;
    case 63: named_rate(p, 235, 236, out); break;
    case 72: named_rate(p, 237, 238, out); break;
    case 115:
        if (p.w1 == 0.0f && p.w2 == 0.0f) return;
        // Unlike in named_rate, an empty name does not suppress the line: when p2 is not 1 the
        // text is filled with an empty string.
        plus_minus(p, p.p2 == 1 ? name1(0x21000062) : string_t(), 243, 244, out);
        break;
    case 10:
        // This kind is decided by the integer p1; the real fields are not looked at.
        if (p.p1 >= 1) out.add(text0(229));
        else if (p.p1 < 0) out.add(text0(230));
        break;
    case 15:
        if (p.w1 > 0) out.add(text0(228));
        break;
    case 105:
        // w1 and w2 are worded on their own, under the names 210 and 211, so one passive can add
        // two lines.
        if (p.w1 > 0) out.add(fill(text0(241), {text0(210).str()}));
        if (p.w1 < 0) out.add(fill(text0(242), {text0(210).str()}));
        if (p.w2 > 0) out.add(fill(text0(241), {text0(211).str()}));
        if (p.w2 < 0) out.add(fill(text0(242), {text0(211).str()}));
        break;
    case 13:
        // Here the negative value takes the lower text id, the reverse of the neighbouring cases.
        if (p.w1 < 0) out.add(text0(239));
        else if (p.w1 > 0) out.add(text0(240));
        break;
    case 79:
        // Holds when one of the two favours the line and the other does not oppose it: (1, 0), (0,
        // -1) and (1, -1) pass, while (0, 0), (1, 1) and (-1, -1) do not.
        if ((p.w1 > 0 && p.w2 <= 0) || (p.w1 >= 0 && p.w2 < 0)) out.add(text0(245));
        break;
    default: break;
    }
}

}  // namespace

void describe_passive(int32_t kind, const passive_note_t& note, counted_lines_t& out) { describe(kind, note, out); }

// Appends the notes in a fixed order of groups that does not depend on the order of the passives.
// Groups that go through each_of_kind write a line per count; those that ask has_kind write one at
// most.
void passive_note_lines(const counted_passives_t& passives, uint8_t info_flags, uint32_t item_flags,
                        counted_lines_t& out) {
    each_of_kind(passives, 21, [&](const passive_note_t&) { out.add(text0(221)); });
    for (const auto& line : condition_lines)
        each_of_kind(passives, 2, [&](const passive_note_t& p) {
            if (p.target == line.condition) out.add(btText::text_or(0, line.text, 7));
        });
    // Kind 62 shares the condition texts of kind 2, but passes them through redden. Kind 3 below
    // uses variant 12 of the same entries.
    for (const auto& line : condition_lines)
        each_of_kind(passives, 62, [&](const passive_note_t& p) {
            if (p.target == line.condition) {
                const string_t& text = btText::text_or(0, line.text, 7);
                if (!text.empty()) out.add(redden(text));
            }
        });
    for (const auto& line : condition_lines)
        each_of_kind(passives, 3, [&](const passive_note_t& p) {
            if (p.target == line.condition) out.add(btText::text_or(0, line.text, 12));
        });
    if (has_kind(passives, 19)) out.add(text0(218));
    // Summed per target before anything is decided, so opposite passives cancel: w1 of 10 and -10
    // on one target leave 0 and no line. The map also puts the lines in ascending order of target.
    std::map<int32_t, std::pair<double, double>> sums;
    each_of_kind(passives, 57, [&](const passive_note_t& p) {
        sums[p.target].first += p.w1;
        sums[p.target].second += p.w2;
    });
    for (const auto& [target, sum] : sums) {
        if (sum.first <= 0 && sum.second <= 0) continue;
        const string_t& name = name1(target);
        if (!name.empty()) out.add(fill(text0(219), {name.str()}));
    }
    if (has_kind(passives, 64)) out.add(text0(246));
    if (has_kind(passives, 20)) out.add(text0(220));
    if (has_kind(passives, 82)) out.add(text0(247));
    // The order of this list sets the order of the lines.
    for (int32_t kind : {8, 97, 9, 63, 72, 115, 10, 15, 105, 13, 79})
        each_of_kind(passives, kind, [&](const passive_note_t& p) { describe(kind, p, out); });
    static constexpr std::pair<int32_t, int32_t> once[] = {{12, 227}, {16, 225}, {65, 224}, {14, 226}, {107, 223}};
    for (const auto& [kind, id] : once)
        if (has_kind(passives, kind)) out.add(text0(id));
    if (info_flags & 0x04) out.add(text0(217));
    // Both bits are required; either one alone adds nothing.
    if ((item_flags & 0x21u) == 0x21u) out.add(text0(222));
}

// ---- bonus summary

string_t bonus_summary_of(const bonus_source_t& source) {
    std::string out;
    bool wrote = false;
    if (source.has_info) {
        std::array<double, 4> absolute{}, rate{};
        for (size_t n = 0; n < 4; ++n) {
            // Each amount has a 4-bit group in the descriptor: bit 3 marks it as used, bit 2 makes
            // it a rate instead of an absolute figure, and the low two bits name the slot it is
            // added to. With 0xD8 and amounts 12 and 0.5, the group 8 adds 12 to absolute slot 0
            // and the group D adds 0.5 to rate slot 1, which is later shown as +50%.
            const uint32_t nibble = (source.descriptor >> (4 * n)) & 0xFu;
            if (!(nibble & 0x8u)) continue;
            (nibble & 0x4u ? rate : absolute)[nibble & 0x3u] += source.amounts[n];
        }
        for (size_t j = 0; j < 4; ++j) {
            // Fractions are cut, not rounded, so a rate of 0.256 shows as 25%. A slot that is not
            // finite is skipped without losing the others, and the clamp below keeps the
            // conversion to an integer within range.
            const double a = std::trunc(absolute[j]), r = std::trunc(rate[j] * 100.0);
            if (!std::isfinite(a) || !std::isfinite(r)) continue;
            const int64_t n = int64_t(std::clamp(a, -1e15, 1e15)), d = int64_t(std::clamp(r, -1e15, 1e15));
            if (n == 0 && d == 0) continue;
            out += text0(285 + int32_t(j)).view();
            // Only the plus is written here, since number already gives a negative figure its
            // minus.
            if (d != 0) out += (d > 0 ? "+" : "") + number(d) + "%";
            if (n != 0) out += (n > 0 ? "+" : "") + number(n);
            out += " ";
            wrote = true;
        }
    }
    std::array<int64_t, 3> e{};
    each_of_kind(source.passives, 5, [&](const passive_note_t& p) { add_element_bonus(e, p.target, p.p1, p.w2); });
    if (e[0] != 0 || e[1] != 0 || e[2] != 0) {
        // Three equal bonuses share one entry, but only behind other figures: after these, 5, 5, 5
        // becomes the three names with a single +5%. Without such figures each one is listed on
        // its own. The test above ensures that the shared value is not 0.
        if (wrote && e[0] == e[1] && e[1] == e[2]) {
            out += std::string(btText::text(3, 0).view()) + std::string(btText::text(3, 1).view()) +
                   std::string(btText::text(3, 2).view()) + std::string(text0(208).view());
            out += (e[0] >= 0 ? "+" : "") + number(e[0]) + "% ";
        } else {
            for (int32_t i = 0; i < 3; ++i) {
                if (e[size_t(i)] == 0) continue;
                out += std::string(btText::text(3, i).view()) + std::string(text0(208).view());
                out += (e[size_t(i)] >= 0 ? "+" : "") + number(e[size_t(i)]) + "% ";
            }
        }
    }
    return string_t(out);
}

// Fills the record for bonus_summary_of from an item. The order of the amounts must match the
// descriptor's groups, lowest group first. Base parameter 0 is left out, and an item without an
// info row can still show the bonuses of its passives.
string_t bonus_summary(const data::item_t& item) {
    bonus_source_t source;
    if (item.info) {
        source.has_info = true;
        source.descriptor = uint32_t(item.info.growth_id());
        const auto params = item.info.base_params();
        source.amounts = {params[1], params[2], params[3], item.info.item_value4()};
    }
    source.passives = item_collection(item);
    return bonus_summary_of(source);
}

// ---- effect run

effect_record_t effect_record_of(const info::skillinf_t& row) {
    effect_record_t r;
    const auto b = row.bytes();
    // A real that is not a number is reported as absent, which is different from 0:
    // effect_description reads an absent value as 1.
    const auto real = [&b](size_t at) -> std::optional<double> {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        if (std::isnan(v)) return std::nullopt;
        return double(v);
    };
    r.kind = row.action_kind();
    const auto params = row.params();
    // The same parameter goes into both fields, because its meaning depends on the kind:
    // effect_description reads it as a subtype for kind 3, and effect_run as a skill id for kinds
    // 84 and 86.
    r.subtype = params[0];
    r.skill = params[0];
    // The row's first two reals: an attack's multiplier and addend, a
    // repair's factor and offset. Bytes 44 and 48 hold whole numbers, never
    // a rate, so they are not read as one.
    r.value = real(52);
    r.amount = real(56).value_or(0.0);
    r.f1 = b[81];
    r.f2 = b[82];
    r.flags = b[83];
    r.percent = (b[83] & 0x01) != 0;
    return r;
}

// Nothing is returned when the skill has no row, so a caller can tell an unknown skill from one
// with rows; an empty vector does not come back.
std::optional<std::vector<effect_record_t>> skill_action_records(int32_t skill) {
    std::vector<effect_record_t> out;
    bool found = false;
    for (const info::skillinf_t& row : info::skillinf_equal_range(skill)) {
        found = true;
        out.push_back(effect_record_of(row));
    }
    if (!found) return std::nullopt;
    return out;
}

namespace {

std::string effect_number(double v, bool percent) {
    // In the default rounding mode halves go to the even neighbour, unlike in round_away: 1.125
    // gives 112.5 and then 112.
    const double r = std::nearbyint(v * 100.0);
    const int64_t n = std::isfinite(r) ? int64_t(std::clamp(r, -1e15, 1e15)) : 0;
    return percent ? number(n / 100) : number(n) + "%";
}

}  // namespace

// Words one effect: an optional factor for the chance around a coloured label with its multiplier
// and amount. An effect of a kind that has no label gives an empty string, which effect_run then
// drops.
string_t effect_description(const effect_record_t& record, bool flag, bool hide_values) {
    int32_t id = 0;
    uint32_t colour = 0x3F7F3F;
    if (record.kind == 3) {
        switch (record.subtype) {
        case 1: id = 285; break;
        case 2: id = 286, colour = 0xFF4020; break;
        case 3: id = 287; break;
        case 4: id = 288, colour = 0x4020FF; break;
        default: break;
        }
    } else if (record.kind == 2 && !(record.f1 & 0x08) && !(record.f2 & 0x30)) {
        // The first matching bit wins, so the order matters: with both 0x08 and 0x02 set in f2 the
        // label is 285, and 288 is not reached.
        if (record.f1 & 0x10) id = 280;
        else if (record.f2 & 0x04) id = 284;
        else if (record.f2 & 0x08) id = 285;
        else if (record.f2 & 0x02) id = 288, colour = 0x4020FF;
        else id = 286, colour = 0xFF4020;
    }
    if (id == 0) return {};
    // Hidden values count as absent (and the amount as 0); an absent value counts as 1.
    const bool has_v = !hide_values && record.value.has_value();
    const double v = has_v ? *record.value : 1.0;
    const bool has_c = !hide_values && record.chance.has_value();
    const double c = has_c ? *record.chance : 1.0;
    const double a = hide_values ? 0.0 : record.amount;
    // A chance of exactly 1 says nothing new, so only another one puts the text in brackets with
    // its own factor behind.
    const bool bracket = has_c && c != 1.0;
    std::string out;
    if (bracket) out += "(";
    if (record.flags & 0x04) out += std::string(colour_tag(0x03, 0x72, 0x51).view()) + std::string(text0(283).view()) + "[]x";
    if (!has_v || v != 0.0) {
        out += std::string(colour_tag(colour >> 16, colour >> 8, colour).view()) + std::string(text0(id).view()) + "[]";
        // A multiplier of 1 is left out when an amount tells the story: value 1 with amount 30
        // gives just +30 after the label. The flag, or an amount of 0, brings the multiplier back.
        if (flag || v != 1.0 || a == 0.0) out += "x" + effect_number(v, record.percent);
        const int64_t amount = std::isfinite(a) ? int64_t(std::trunc(std::clamp(a, -1e15, 1e15))) : 0;
        if (amount > 0) out += "+" + number(amount);
        else if (amount < 0) out += "-" + number(-amount);
    }
    if (bracket) out += ")x" + effect_number(c, record.percent);
    return string_t(out);
}

// Joins neighbouring records with the same description into one line with a count: A, A, B gives
// (A)x2 and B. Only neighbours join, so A, B, A stays three lines.
std::vector<string_t> effect_run(const std::vector<effect_record_t>& records, uint8_t skill_flags, bool flag,
                                 const effect_lookup_t& lookup, bool hide_values) {
    std::vector<string_t> out;
    string_t current;
    int64_t count = 0;
    bool any = false;
    const auto flush = [&] {
        // Nothing has been taken before the first record, and an empty description makes no line.
        // It still ends the run before it, so equal texts on either side of it are not joined.
        if (!any || current.empty()) return;
        out.push_back(count > 1 ? cat({"(", current.view(), ")x", number(count)}) : current);
    };
    const auto take = [&](const effect_record_t& record, int32_t weight) {
        string_t d = effect_description(record, flag, hide_values);
        if (any && d == current) {
            count += weight;
            return;
        }
        flush();
        current = std::move(d);
        count = weight;
        any = true;
    };
    for (const effect_record_t& record : records) {
        if (record.kind == 84 || record.kind == 86) {
            // One level only: records named again inside are described as they stand.
            if (auto named = lookup ? lookup(record.skill) : std::nullopt) {
                // The records of the named skill weigh 1 each, whatever the flags of the outer
                // skill say. If the lookup finds nothing, the record falls through and is
                // described itself.
                for (const effect_record_t& inner : *named) take(inner, 1);
                continue;
            }
        }
        // Flag 0x80 doubles the weight, so even a single record comes out as (A)x2.
        take(record, (skill_flags & 0x80) ? 2 : 1);
    }
    // take writes a run only when the next one starts, so the last run has to be written here.
    flush();
    return out;
}

// Writes the run into the right-hand column from row 1 on, each line at the row the previous call
// returned. With nothing to write the result is 1.
int32_t effect_lines(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page,
                     const std::vector<effect_record_t>& records, uint8_t skill_flags, bool flag,
                     const effect_lookup_t& lookup, bool hide_values) {
    int32_t row = 1;
    for (const string_t& line : effect_run(records, skill_flags, flag, lookup, hide_values))
        row = viewer.add_text_right(page, row, line, false, 89.0);
    return row;
}

int32_t effect_lines(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, int32_t skill, bool flag) {
    const auto records = skill_action_records(skill);
    if (!records) return 1;
    const info::skillinf_t first = info::find_skillinf(skill);
    // Figures are hidden only when the camp's io says that parameters are not visible; without a
    // system or an io they are shown.
    const bool hide = viewer.system && viewer.system->io_ref && !viewer.system->io_ref->parameters_visible();
    // Passing skill_action_records as the lookup is what lets records of kinds 84 and 86 show the
    // effects of the skill they name.
    return effect_lines(viewer, page, *records, first ? first.skill_flags() : 0, flag, &skill_action_records, hide);
}

// ---- the filter of the action page

namespace {
bool& strip_logged() {
    static bool logged = false;
    return logged;
}
}  // namespace

void reset_strip_pattern_log() { strip_logged() = false; }

// Replaces each match of the pattern kept in text 163 by a single space. With an empty pattern the
// text passes unchanged, and so it does when the pattern is broken: the page is then shown
// unfiltered, and the warning is logged once until reset_strip_pattern_log is called.
string_t strip_pattern(const string_t& text) {
    const string_t& pattern = text0(163);
    if (pattern.empty()) return text;
    try {
        const std::regex re(pattern.str());
        return string_t(std::regex_replace(text.str(), re, " "));
    } catch (const std::regex_error& e) {
        if (!strip_logged()) {
            strip_logged() = true;
            DV_LOG_WARNING << "the filter of the action page is no valid pattern: " << e.what() << LOG::end_line;
        }
        return text;
    }
}

// ---- pages

std::shared_ptr<void> show_text(balloon_viewer_t& viewer, const string_t& title, const string_t& body, bool title_raw,
                                bool body_raw) {
    auto [handle, page] = viewer.open_page();
    viewer.add_text(page, 1, title, false, title_raw, 0.0);
    viewer.add_text(page, 5, body, true, body_raw, 0.0);
    return handle;
}

// The entry's own text is the title and its variant 1 the body.
std::shared_ptr<void> show_text_id(balloon_viewer_t& viewer, int32_t id) {
    return show_text(viewer, text0(id), btText::text_or(0, id, 1), false, false);
}

bool item_identified(const data::item_t& item) {
    const uint32_t bits = item.flags & 0x18u;
    // Bit 0x10 settles it whether or not 0x08 is set, and 0x08 alone means not identified. Only
    // when both are clear does the info row decide, and an item without one then counts as not
    // identified.
    if (bits >= 0x10u) return true;
    return bits == 0 && item.info && (item.info.flags_a() & 0x01) != 0;
}

namespace {

// Builds the parameter line by item type: total and parts for types 7 and 8, a single figure for
// type 6, only the bonuses for other equipment, and an empty string for the rest. compare is a
// difference to show next to the figures, with 0 meaning no comparison.
string_t item_parameter_text(balloon_viewer_t& viewer, const data::item_t& item, int32_t compare) {
    const int32_t kind = item.info ? item.info.type() : 0;
    string_t line;
    if (kind == 7 || kind == 8) {
        // Stays zeroed when there is no io to ask, so the summary is then worked out against zero
        // base parameters.
        data::param_block_t base{};
        if (viewer.system && viewer.system->io_ref) base = viewer.system->io_ref->player_base_parameters();
        const auto numbers = data::item_parameter_summary(item, base);
        const int64_t b = int64_t(std::trunc(numbers[0]));
        // The two parts are added before the fraction is cut: 10.6 and 2.6 make 13, where cutting
        // each first would give 12. With 5.9 in numbers[0], cut to 5, the total is 18.
        const int64_t big = int64_t(std::trunc(numbers[1] + numbers[3]));
        const int64_t total = big + b;
        const int32_t label = kind == 8 ? 206 : (item.info.flags_a() & 0x10) ? 207 : 205;
        std::string out(text0(label).view());
        if (compare == 0) {
            // Sign and magnitude go in as separate arguments, so -3 is passed as a minus and 3.
            out += fill(text0(203), {total, big, std::string(b >= 0 ? "+" : "-"), b >= 0 ? b : -b}).view();
        } else {
            const std::string colour((compare >= 0 ? increase_colour() : decrease_colour()).view());
            // The figure shown is the total with the difference added: total 18 and compare 4 show
            // 22 in the increase colour, while compare -4 shows 14 in the decrease colour.
            out += fill(text0(204), {colour, total + compare, big, b, colour, int64_t(compare)}).view();
        }
        out += bonus_summary(item).view();
        line = string_t(out);
    } else if (kind == 6) {
        const float v = item.info.base_params()[0];
        line = cat({text0(205).view(), " ", number(std::isfinite(v) ? int64_t(std::trunc(std::clamp(v, -1e9f, 1e9f))) : 0)});
    } else if (item.is_equipment()) {
        line = cat({" ", bonus_summary(item).view()});
    }
    return line;
}

}  // namespace

// Returns the row where the next text goes. Without a parameter line that is 13 itself, so what
// follows moves up into its place.
int32_t item_parameter_line(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, const data::item_t& item,
                            int32_t compare) {
    const string_t line = item_parameter_text(viewer, item, compare);
    if (line.empty()) return 13;
    return viewer.add_text(page, 13, line, true, false, 2.0);
}

// Puts an item on a page of its own. Second name, shortcut digits, description, effects and
// parameters appear only for an identified item; the long name, the price and the hint do not
// depend on that.
std::shared_ptr<void> show_item_status(balloon_viewer_t& viewer, const data::item_t& item, int32_t compare,
                                       int32_t hint_id, std::optional<int32_t> price) {
    auto [handle, page] = viewer.open_page();
    const bool identified = item_identified(item);
    std::string title(item.long_name({}).view());
    if (identified) {
        // The bracketed second name only when the item has one: an empty
        // pair of brackets says nothing.
        const string_t second = item.menu_name();
        if (!second.empty()) title += fill(text0(135), {second.str()}).view();
        // The second half is count_or_owner for equipment only and 0 otherwise, so the field's
        // other use cannot enter the shortcut lookup.
        const std::pair<int32_t, int32_t> target{item.id, item.is_equipment() ? item.count_or_owner : 0};
        const string_t digits = shortcut_digits(viewer, &target);
        title += digits.view();
    }
    viewer.add_text(page, 1, string_t(title), true, false, 0.0);
    if (identified) {
        string_t description = item.description_text();
        if (description.empty()) description = btText::text_or(1, item.id, 1);
        viewer.add_text(page, 5, description, true, false, 2.0);
        // An item of type 10 names a skill in its use value. The effects go into the right-hand
        // column, so they do not move the rows on the left.
        if (item.info && item.info.type() == 10) {
            const int32_t skill = item.info.use_value();
            if (info::find_skillinf(skill)) (void)effect_lines(viewer, page, skill, false);
        }
    }
    viewer.add_text_right(page, 17, cat({label_colour().view(), text0(216).view()}), true, 81.0);
    // This flag beats a price handed in by the caller: dashes are shown either way.
    if (item.info && (item.info.flags_a() & 0x02)) {
        viewer.add_text_right(page, 17, string_t("----"), false, 89.0);
    } else {
        // The caller's price comes first, then the sell price worked out from the info row, and 0
        // for an item without one.
        const int32_t shown = price ? *price : item.info ? data::item_sell_price(item.info, &item) : 0;
        viewer.add_text_right(page, 17, string_t(number(shown)), false, 89.0);
    }
    if (identified) {
        const int32_t row = item_parameter_line(viewer, page, item, compare);
        // A stack limit of 1 is not worth a line. Equipment gets its passive notes at this row
        // instead, and the two cases exclude each other.
        if (!item.is_equipment() && item.info && item.info.stack_max() > 1) {
            const int32_t id = item.info.id() == 0x21000062 ? 202 : 201;
            viewer.add_text(page, row, fill(text0(id), {int64_t(item.info.stack_max())}), true, false, 2.0);
        } else if (item.is_equipment()) {
            counted_lines_t lines;
            passive_note_lines(item_collection(item), item.info ? item.info.flags_a() : 0, item.flags, lines);
            if (!lines.empty()) viewer.add_text(page, row, lines.joined(), true, false, 2.0);
        }
    }
    if (hint_id != 0) viewer.add_text(page, 17, text0(hint_id), false, false, 2.0);
    return handle;
}

std::shared_ptr<void> show_skill_status(balloon_viewer_t& viewer, int32_t skill_id,
                                        const std::pair<int32_t, int32_t>* shortcut_target) {
    auto [handle, page] = viewer.open_page();
    string_t caption = btText::text(2, skill_id);
    if (!caption.empty()) caption = fill(text0(135), {caption.str()});
    // The top byte of the id picks the layout: 0x13000005 takes this branch, which adds a second
    // name to the title row and shows no shortcut digits.
    if ((uint32_t(skill_id) >> 24) == 0x13u) {
        viewer.add_text(page, 1, cat({name1(skill_id).view(), caption.view()}), true, false, 0.0);
        int32_t n = 0;
        // Looks through the passives of one fixed id for a kind 145 row that targets this skill.
        // The first match gives the name's id in p3; if there is none, n stays 0 and text 188 is
        // used.
        for (const info::passiveinf_t& row : info::passiveinf_equal_range(int32_t(0x2C000001))) {
            const passive_note_t p = passive_note_t::of(row);
            if (p.kind == 145 && p.target == skill_id) {
                n = p.p3;
                break;
            }
        }
        const string_t& who = n == 0 ? text0(188) : name1(n);
        viewer.add_text(page, 1, fill(text0(136), {who.str()}), true, false, 40.0);
    } else {
        const string_t digits = shortcut_target ? shortcut_digits(viewer, shortcut_target) : string_t();
        viewer.add_text(page, 1, cat({name1(skill_id).view(), caption.view(), digits.view()}), true, false, 0.0);
    }
    // The description is the name entry's first variant, the note its second.
    const int32_t row = viewer.add_text(page, 5, btText::text_or(1, skill_id, 1), true, false, 2.0);
    const info::skillinf_t record = info::find_skillinf(skill_id);
    // The last argument makes effect_description print a multiplier of 1 too. It is set only for a
    // skill whose first row is of kind 2 and carries flag 0x40.
    if (record) (void)effect_lines(viewer, page, skill_id, record.action_kind() == 2 && (record.skill_flags() & 0x40));
    const string_t& note = btText::text_or(1, skill_id, 2);
    // Starts at the row the description returned, so a long description pushes the note down.
    if (!note.empty()) viewer.add_text(page, row, note, true, false, 2.0);
    return handle;
}

std::shared_ptr<void> show_item_action_status(balloon_viewer_t& viewer, int32_t action, const data::item_t& item) {
    auto [handle, page] = viewer.open_page();
    viewer.add_text(page, 1, text0(action), true, false, 0.0);
    viewer.add_text(page, 5, btText::text_or(0, action, 1), true, false, 0.0);
    // Only actions 84 to 86 on an identified item with an info row get more than a title and an
    // explanation.
    if (action < 84 || action > 86 || !item_identified(item) || !item.info) return handle;
    // page comes from a structured binding, which a lambda could not capture directly before
    // C++20, so it is bound again by an initialiser. Lines written through this helper pass the
    // filter first.
    const auto line = [&, &page = page](int32_t row, const string_t& text) {
        viewer.add_text(page, row, strip_pattern(text), true, false, 2.0);
    };
    const int32_t kind = item.info.type();
    const int32_t info_id = item.info.id();
    if (kind == 6 || kind == 7 || kind == 8) {
        if (const string_t text = item_parameter_text(viewer, item, 0); !text.empty()) line(13, text);
        if (kind == 8) line(17, text0(94));
    } else if (kind == 9) {
        line(13, text0(95));
    } else if ((kind == 10 || kind == 11) && info_id == 0x21000063) {
        // Turns the item id into a skill id: the low 16 bits are kept, bit 6 is forced on and the
        // top byte becomes 0x10. For 0x21000105 this gives 0x10000145.
        const int32_t key = int32_t((uint32_t(item.id) & 0xFFBFu) | 0x10000040u);
        const info::skillinf_t skill = info::find_skillinf(key);
        if (skill && skill.action_kind() == 4) {
            const int32_t target = skill.params()[0];
            // This one target has a text of its own. Others are named inside text 97, and a target
            // without a name adds no line.
            if (target == 0x24000014) line(13, text0(98));
            else if (const string_t& name = name1(target); !name.empty()) line(13, fill(text0(97), {name.str()}));
        }
    } else if (kind == 10 && info_id == 0x21000062) {
        line(13, text0(96));
    } else if (info_id == 0x21000060 || info_id == 0x21000061) {
        line(13, item.name_text());
    }
    return handle;
}

std::shared_ptr<void> show_refused_action_status(balloon_viewer_t& viewer, int32_t action, bool kind_refuses) {
    // The reasons are stored under the negated action id. Variant 2 is tried only when the item's
    // kind refuses the action, and variant 3 steps in when that is empty or not asked for.
    const string_t never = kind_refuses ? btText::text_or(0, -action, 2) : string_t();
    const string_t why = never.empty() ? btText::text_or(0, -action, 3) : never;
    // Checked before a page is opened, so a refusal without a reason leaves no blank page behind.
    if (action <= 0 || why.empty()) return nullptr;
    auto [handle, page] = viewer.open_page();
    viewer.add_text(page, 1, text0(action), true, false, 0.0);
    viewer.add_text(page, 5, why, true, false, 0.0);
    return handle;
}

// ---- skill list

std::vector<skill_entry_text_t> skill_list_of(const skill_list_source_t& source, const string_t& highlight) {
    std::vector<skill_entry_text_t> out;
    std::set<int32_t> noted;
    const auto contains = [](const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const auto first_row_of = [&source](int32_t skill) -> const skill_row_t* {
        for (const skill_row_t& r : source.rows)
            if (r.skill == skill) return &r;
        return nullptr;
    };
    const string_t& separator = btText::text_or(0, 16, 1);
    for (const skill_row_t& row : source.rows) {
        if (row.skill == 0) continue;
        // Only rows after the one that took up the notes are affected, since earlier ones are
        // already written. A rank header is kept even when its skill was noted.
        if (noted.count(row.skill) && !row.rank_header()) continue;
        if (!contains(source.available_then, row.skill)) {
            out.push_back({0, row, text0(101)});
            continue;
        }
        std::string text(name1(row.skill).view());
        if (source.notes_wanted && source.notes_wanted(row.skill)) {
            std::vector<int32_t> l1;
            std::vector<std::string> l2, l3;
            for (const passive_note_t& p : source.unit_passives) {
                const int32_t g = p.granting;
                if (g != 0) {
                    const skill_row_t* r = first_row_of(g);
                    // Without flag 0x04 a granted passive counts only if the first row of its
                    // skill starts at level 1 or below. With the flag the test turns round, and
                    // the skill must have no row at all. Passives with no granting skill skip both
                    // tests.
                    if (!(p.flags & 0x04)) {
                        if (!r || r->from_level == 0x7FFF || r->from_level > 1) continue;
                    } else if (r) {
                        continue;
                    }
                }
                bool joins = false;
                if (p.kind == 2) {
                    if (p.target != 0) l1.push_back(p.target);
                    joins = true;
                } else if (p.kind == 19) {
                    l2.emplace_back(text0(316).view());
                    joins = true;
                } else if (p.kind == 21) {
                    l2.emplace_back(text0(317).view());
                    joins = true;
                } else if (g != 0 && !noted.count(g)) {
                    const string_t& t = btText::text_or(1, g, 3);
                    if (!t.empty()) {
                        // A leading @ is a sort mark: it is cut off, and the text goes to the list
                        // that is written last.
                        if (t.view().front() == '@') l3.emplace_back(t.view().substr(1));
                        else l2.emplace_back(t.view());
                        joins = true;
                    }
                }
                // With flag 0x04 a 0 goes in instead of the skill. That hides nothing, because
                // rows with skill 0 are skipped before the set is asked.
                if (joins) noted.insert((p.flags & 0x04) ? 0 : g);
            }
            if (!l1.empty() || !l2.empty() || !l3.empty()) {
                // Sorting brings equal entries together, which unique needs: ids 7, 3, 7 become 3,
                // 7. The brackets then list the names of these ids first, the plain texts next and
                // the marked ones last.
                std::sort(l1.begin(), l1.end());
                l1.erase(std::unique(l1.begin(), l1.end()), l1.end());
                for (auto* l : {&l2, &l3}) {
                    std::sort(l->begin(), l->end());
                    l->erase(std::unique(l->begin(), l->end()), l->end());
                }
                std::vector<std::string> items;
                for (int32_t id : l1) items.emplace_back(name1(id).view());
                items.insert(items.end(), l2.begin(), l2.end());
                items.insert(items.end(), l3.begin(), l3.end());
                text += "(";
                for (size_t i = 0; i < items.size(); ++i) {
                    if (i) text += separator.view();
                    text += items[i];
                }
                text += ")";
            }
        }
        // Marks what the change would bring: skills open at the asked level and rank but not now.
        // It is added after the notes so that it stands in front of the whole entry.
        if (!contains(source.available_now, row.skill)) text = std::string(highlight.view()) + text;
        out.push_back({1, row, string_t(text)});
    }
    return out;
}

// Gathers the data for skill_list_of: what the unit has now, what it would have at the given level
// and rank, and the rows up to its level cap and rank limit. The last set is the widest, which is
// why skills still out of reach can show as placeholders.
std::vector<skill_entry_text_t> skill_list(int32_t unit, int32_t level, int32_t rank, const string_t& highlight) {
    skill_list_source_t source;
    const info::unitinf_t record = info::find_unitinf(unit);
    source.unit_kind = unit;
    const auto ids_of = [](const data::skill_list_t& list) {
        std::vector<int32_t> out;
        for (const auto& item : list) out.push_back(item.entry.skill_id());
        return out;
    };
    source.available_now = ids_of(data::skill_rows_for(unit, data::valet_level(unit), data::valet_youriki_rank(unit)));
    source.available_then = ids_of(data::skill_rows_for(unit, level, rank));
    // Without a master record the rows stay empty, and so does the resulting list.
    if (const info::masterinf_t master = info::find_masterinf(unit)) {
        for (const auto& item : data::skill_rows_for(unit, data::valet_max_level(), data::valet_youriki_rank_limit(unit)))
            source.rows.push_back({item.entry.skill_id(), item.entry.from_level(), item.entry.to_level()});
    }
    for (const info::passiveinf_t& row : info::passiveinf_equal_range(unit))
        source.unit_passives.push_back(passive_note_t::of(row));
    // Only skills whose flags have 0x80 set collect passive notes; an unknown skill does not.
    source.notes_wanted = [](int32_t skill) {
        const info::skillinf_t s = info::find_skillinf(skill);
        return s && (s.skill_flags() & 0x80) != 0;
    };
    (void)record;
    return skill_list_of(source, highlight);
}

}  // namespace dunvel::camp
