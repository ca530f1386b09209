// Weighted distributers: pick one value out of a list of weighted values with
// the distributer's own generator, so that the draws replay from the saved
// engines. The battle system keeps one for the races of spawned enemies.
//
// Promises:
//   - set_total(t) with t > 0 makes the draw range [0, t - 1): the last entry
//     of the list is drawn as if its weight were one unit smaller;
//     t <= 0 leaves the range as it was;
//   - refresh shuffles lists of three or more entries without advancing the
//     stored engine (two refreshes of the same list give the same order), then
//     moves the heaviest entry (the later one on ties) to the end;
//   - a draw advances the draw engine by exactly one step.
#pragma once

#include "battle/floor/battle_seed.h"
#include "data/gameid.h"

#include <cstdint>
#include <vector>

namespace dunvel::battle {

template <class Value> class distributer_t;
template <class Value> class hitcheck_distributer_t;

template <> class distributer_t<void> {
public:
    struct entry_t {
        double weight = 0.0;
        int32_t value = 0;
        friend bool operator==(const entry_t&, const entry_t&) = default;
    };

    virtual void set_total(double total);

    // The value whose weight band holds a uniform draw in [low, high); fallback when none does.
    int32_t draw(int32_t fallback);
    // Shuffle, rotate the heaviest entry last and set the total; after the entries were replaced.
    void refresh();

    generator_t engine;
    double low = 0.0;
    double high = 1.0;
    std::vector<entry_t> entries;

protected:
    distributer_t() = default;
    explicit distributer_t(generator_t e) : engine(e) {}
    ~distributer_t() = default;
};

template <> class hitcheck_distributer_t<void> : public distributer_t<void> {
public:
    void set_total(double total) override;

    generator_t hit_engine;
    double hit_chance = 0.5;

protected:
    hitcheck_distributer_t() = default;
    explicit hitcheck_distributer_t(generator_t e) : distributer_t<void>(e), hit_engine(e) {}
    ~hitcheck_distributer_t() = default;
};

template <class Value> class hitcheck_distributer_t : public hitcheck_distributer_t<void> {
public:
    Value draw(Value fallback) { return static_cast<Value>(distributer_t<void>::draw(static_cast<int32_t>(fallback))); }
    void add(double weight, Value value) { entries.push_back({weight, static_cast<int32_t>(value)}); }

protected:
    using hitcheck_distributer_t<void>::hitcheck_distributer_t;
    ~hitcheck_distributer_t() = default;
};

// The race distributer of the battle system: both engines seeded with (a, 0)
// from the master seed; the system uses a = 1.
class race_distributer_t final : public hitcheck_distributer_t<gameid::RACE_ID> {
public:
    race_distributer_t(const xor128_engine* seed, uint32_t a)
        : hitcheck_distributer_t<gameid::RACE_ID>(seeded_generator(*seed, a, 0)) {}
};

}  // namespace dunvel::battle
