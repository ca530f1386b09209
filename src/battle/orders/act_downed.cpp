/*
 * Turns the results of an action into lists that point at its subjects, plus one list of downed
 * units, and words the log line for each downed unit. The action's collect_lists drives the
 * gathering: it first learns who was moved, then adds downed subjects, then units that fell only
 * through a push, and the user last. A set of unit ids shared by these steps keeps a pushed unit
 * from being entered again. The presentation counters at the end are separate, process-wide state.
 */
#include "battle/orders/act_downed.h"

#include "battle/orders/act_records.h"
#include "data/bt_message.h"

namespace dunvel::battle::act {

downed_t make_downed(const unit_t& unit, bool moved) {
    downed_t entry;
    entry.unit = &unit;
    entry.unit_id = unit.unit_id;
    entry.type_id = unit.type_id;
    entry.info = &unit.info;
    entry.area = unit.new_area;
    entry.flags = unit.flags;
    entry.state = unit.fall_state;
    entry.reason = unit.fall_reason;
    entry.capture = unit.capture;
    entry.moved = moved;
    // A plain unit, such as the acting user, fails this cast and keeps the caller's `moved` value.
    if (const auto* subject = dynamic_cast<const pre_subject_t*>(&unit)) {
        if (subject->displacement || subject->pileups) entry.moved = true;
    }
    return entry;
}

void collect_moved_id(std::set<uint32_t>& ids, const displace_t* record) {
    if (record) ids.insert(record->unit_id);
}

namespace {

// Calls f with null wherever a record is absent, so each callback must test its argument.
template <typename F> void each_move_record(const pre_subject_t& subject, F&& f) {
    f(subject.displacement.get());
    for (const pileup_t* node = subject.pileups.get(); node; node = node->pileups.get()) {
        f(node->displacement.get());
        f(node->crash.get());
    }
}

}  // namespace

void collect_moved_ids(std::set<uint32_t>& ids, const pre_subject_t& subject) {
    each_move_record(subject, [&](const displace_t* record) { collect_moved_id(ids, record); });
}

void collect_downed_move(std::vector<downed_t>& list, std::set<uint32_t>& fallen, const displace_t* record) {
    if (!record || record->fall_state == 0) return;
    // The id is claimed only after the fall test above, so a record without a fall does not block
    // a later one. If unit 7 falls in two records, only the first makes an entry.
    if (!fallen.insert(record->unit_id).second) return;
    downed_t entry;
    entry.unit_id = record->unit_id;
    entry.type_id = record->type_id;
    entry.info = &record->info;
    entry.area = record->after;
    entry.flags = record->flags;
    entry.state = record->fall_state;
    entry.reason = record->fall_reason;
    entry.capture = 0;
    entry.moved = true;
    list.push_back(std::move(entry));
}

string_t downed_log_text(const downed_t& entry, const culprit_name_t& culprit) {
    int32_t line = 107;
    const bool vanishes = entry.info && *entry.info && (entry.info->flags_c() & 0x02) != 0;
    if (vanishes) {
        line = 141;
    } else if (entry.reason == 2) {
        line = 244;
    } else if (entry.reason > 2) {
        line = 106;
    }
    btText::message_t message;
    btText::begin_message(message, line, 0);
    btText::fill_tag_text_id(message, entry.type_id, btText::kColourUnit);
    if (line == 244) {
        const char16_t* colour = (culprit.flags & 1u) ? btText::kColourLeader : btText::kColourUnit;
        btText::fill_tag_colored(message, btText::kTagStr, culprit.name, colour);
    }
    return btText::narrow_text(message);
}

void action_t::collect_lists() {
    for (const subject_t& subject : subjects) {
        // Multiple hits win over a voice override: a subject with hit_count 3 and an override
        // lands in multi_hit alone, unless it is excluded from multi-hit. Both lists hold pointers
        // into `subjects`, which must not reallocate while they are in use.
        if (!subject.multi_hit_exclusion && subject.hit_count > 1) {
            multi_hit.push_back(&subject);
        } else if (subject.voice_override != 0) {
            overridden.push_back(&subject);
        }
    }

    downed.reserve(downed.size() + subjects.size() + 1);
    std::set<uint32_t> fallen;
    // Claimed early so that a push record for the user adds no entry; the user's own, with its
    // culprit, comes at the end.
    if (user.fall_state != 0) fallen.insert(user.unit_id);
    std::set<uint32_t> moved_ids;
    // Needs a full pass before any entry is made, because a subject may be moved by a record
    // hanging from a later subject.
    for (const subject_t& subject : subjects) collect_moved_ids(moved_ids, subject);

    for (const subject_t& subject : subjects) {
        // A captured subject is listed even when it did not fall.
        if (subject.fall_state == 0 && subject.capture <= 0) continue;
        downed.push_back(make_downed(subject, moved_ids.contains(subject.unit_id)));
        fallen.insert(subject.unit_id);
    }
    for (const subject_t& subject : subjects) {
        each_move_record(subject, [&](const displace_t* record) { collect_downed_move(downed, fallen, record); });
    }
    if (user.fall_state != 0) {
        downed_t entry = make_downed(user, false);
        entry.culprit = user.culprit;
        downed.push_back(std::move(entry));
    }
}

namespace {
uint32_t g_warp_counter = 0;
uint32_t g_presentation_serial = 0;
bool g_take_along = false;
}  // namespace

uint32_t& warp_counter() { return g_warp_counter; }
uint32_t& presentation_serial() { return g_presentation_serial; }

uint32_t next_presentation_serial() {
    ++g_presentation_serial;
    // Skips 0 on wrap-around, leaving 0 to mean that no serial was handed out since the reset.
    if (g_presentation_serial == 0) g_presentation_serial = 1;
    return g_presentation_serial;
}

bool& take_along_switch() { return g_take_along; }

void reset_presentation_numbers() {
    g_warp_counter = 0;
    g_presentation_serial = 0;
    g_take_along = false;
}

}  // namespace dunvel::battle::act
