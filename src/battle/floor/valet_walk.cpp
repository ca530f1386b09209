/*
 * Answers questions about the party's valets by handing visitors to one walk. The party chain goes
 * on while its callback answers true, but visitors here answer true to stop, so walk_valets turns
 * the answer round and the other walks build on it. A visitor that collects answers false to see
 * the whole chain.
 */
#include "battle/floor/valet_walk.h"

#include "battle/floor/unit.h"
#include "battle/system/system_units.h"

namespace dunvel::battle::logic {

namespace {
constexpr info::passive kAbleValet{134};
}  // namespace

bool walk_valets(party_t& party, const valet_visitor_t& visitor) {
    return party.visit_party_chain(
        [&](const std::shared_ptr<unit::unit_t>& valet) { return !visitor(valet); });
}

bool valet_able(const unit::unit_t& valet) {
    if (valet.hp() < 1.0) return false;
    const info::unitinf_t info = valet.info();
    return (info && (info.flags_e() & 0x04) != 0) || valet.has_passive(kAbleValet);
}

bool any_able_valet(party_t& party) {
    return walk_valets(party, [](const std::shared_ptr<unit::unit_t>& v) { return valet_able(*v); });
}

std::vector<std::shared_ptr<unit::unit_t>> able_valets(party_t& party) {
    std::vector<std::shared_ptr<unit::unit_t>> out;
    (void)walk_valets(party, [&out](const std::shared_ptr<unit::unit_t>& v) {
        if (valet_able(*v)) out.push_back(v);
        return false;
    });
    return out;
}

uint32_t valet_order_value(const unit::unit_t& valet) {
    const info::unitinf_t info = valet.info();
    return info ? static_cast<uint32_t>(info.order()) : 0xFFFFFFFFu;
}

std::shared_ptr<unit::unit_t> lowest_order_valet(party_t& party, const valet_choice_t& choose, uint32_t best) {
    std::shared_ptr<unit::unit_t> chosen;
    (void)walk_valets(party, [&](const std::shared_ptr<unit::unit_t>& v) {
        const uint32_t order = valet_order_value(*v);
        // Tested before choose, which is thus never asked about a valet that cannot win. With
        // orders 5, 3, 3 all taken, the best goes to 5, then 3, and the second 3 is skipped. A
        // valet without info has 0xFFFFFFFF and is always skipped.
        if (order >= best) return false;
        const int32_t verdict = choose(v);
        if (verdict == 0) return true;
        if (verdict == 1) {
            best = order;
            chosen = v;
        }
        return false;
    });
    return chosen;
}

}  // namespace dunvel::battle::logic
