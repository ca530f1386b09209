/*
 * Turns an effect number into a call of that number's recipe and decides whether the caller gets
 * the resulting effect back. The play functions look the recipe up in a table that can be changed
 * at run time and filter its answer through a separate returning list, so replacing a recipe does
 * not change which numbers answer an effect. The code also resolves the record's colour selector
 * and plays number 154's bursts. Those go out through a creator slot and show nothing until it is
 * filled, which RegisterRecordBurstSpawner does.
 */
#include "effect/catalogue/effect_catalogue.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/catalogue/recipe_table.h"
#include "effect/effect.h"
#include "effect/effect_sound.h"
#include "effect/skills/spawners.h"

#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace {

using RecipeTable = std::array<EffectRecipe, kEffectNumberCount>;

// The numbers without a recipe of their own.
bool never_played(int32_t number) { return number == 106 || number == 108 || number == 109; }

RecipeTable built_in_recipes() {
    RecipeTable table{};
    // Number 1 fills entry 0 and number 725 entry 724. The skipped numbers keep the null that
    // table{} gave them.
    for (int32_t n = 1; n <= kEffectNumberCount; ++n)
        if (!never_played(n)) table[static_cast<size_t>(n - 1)] = BuiltInRecipe(n);
    return table;
}

// One slot for the whole table, filled while any number has a recipe.
dunvel::hook_slot<RecipeTable> g_recipes{"effect/catalogue/effect_catalogue.EffectRecipe", built_in_recipes(),
                                         [](const RecipeTable& t) {
                                             return std::any_of(t.begin(), t.end(), [](EffectRecipe r) { return r; });
                                         }};

bool in_range(int32_t number) { return number >= 1 && number <= kEffectNumberCount; }

struct number_span {
    int16_t first, last;
};
// Both ends belong to a span, so {96, 105} covers ten numbers and {107, 107} one. For a number
// left out here, play_effect_by_number answers null whatever its recipe answers.
constexpr number_span kReturning[] = {
    {96, 105},  {107, 107}, {110, 127}, {129, 129}, {131, 131}, {133, 133}, {136, 138}, {142, 147},
    {149, 149}, {153, 153}, {156, 156}, {158, 158}, {209, 210}, {213, 214}, {278, 278}, {281, 283},
    {332, 332}, {348, 349}, {372, 372}, {402, 402}, {469, 480}, {597, 598}, {658, 658}, {667, 667},
    {679, 679}, {681, 681}, {705, 708}, {715, 715}};
// Each of these also lies in a span of kReturning (105 in {96, 105}, 707 and 708 in {705, 708}). A
// number added here has to be there too, or nothing is handed back for it.
constexpr int16_t kReturnedUnregistered[] = {105, 281, 679, 681, 707, 708};

// The returning list as one flag a number, so that dispatch stays a look-up.
constexpr std::array<bool, kEffectNumberCount + 1> kReturns = [] {
    // Indexed by the number itself, hence the extra element: flags[0] stays false and flags[725]
    // is the last. This is evaluated at compile time, so a span reaching past 725 fails to build.
    std::array<bool, kEffectNumberCount + 1> flags{};
    for (const number_span& s : kReturning)
        for (int n = s.first; n <= s.last; ++n) flags[static_cast<size_t>(n)] = true;
    return flags;
}();

// ---- colour sets ----

struct colour_sets {
    int32_t number;
    EffectColourPair fallback;
    const EffectColourPair* entries;
    size_t count;
};

constexpr EffectColourPair kSet6[] = {{0x64C85050u, 0}, {0x646464C8u, 0}, {0x5064FA14u, 0},
                                      {0x64969632u, 0}, {0x78643296u, 0}, {0x64C86432u, 0}};
// Ring and flash; an entry that keeps one of the defaults names it again.
constexpr EffectColourPair kSet461[] = {{0xC8C85032u, 0xF0C83232u}, {0xC86464C8u, 0xF03232C8u},
                                        {0xC864FA14u, 0xF0145014u}, {0xC8969632u, 0xF03C3C14u},
                                        {0xC8643296u, 0xF050283Cu}, {0xC8C86432u, 0xF0C85032u}};
constexpr EffectColourPair kSet511[] = {{0xC8C85032u, 0}, {0xC86464C8u, 0}, {0xA064FA14u, 0}, {0xC8969632u, 0},
                                        {0xC8643296u, 0}, {0xC8C86432u, 0}, {0xC86464C8u, 0}};
constexpr EffectColourPair kSet600[] = {{0x6EFA5032u, 0}, {0x823C3CFAu, 0}, {0x6432C832u, 0}, {0x64789632u, 0},
                                        {0x785032A0u, 0}, {0x6EC88232u, 0}, {0x6E64A0DCu, 0}};
constexpr EffectColourPair kSet667[] = {{0xC8C86432u, 0x78C83232u}, {0xC832C832u, 0x78145014u},
                                        {0xC832C832u, 0x78145014u}, {0xC8969632u, 0x78502814u},
                                        {0xC8643296u, 0x7828143Cu}, {0xC832C832u, 0x78145014u},
                                        {0xC86464C8u, 0x783232C8u}};
constexpr EffectColourPair kSet331[] = {{0x64C86432u, 0x78C83232u}, {0x646464C8u, 0x783232C8u},
                                        {0x6464FA14u, 0x78145014u}, {0x64969632u, 0x78502814u},
                                        {0x64643296u, 0x7828143Cu}, {0x64C86432u, 0x78502814u}};

constexpr colour_sets kColourSets[] = {
    {6, {0x64FFFFFFu, 0}, kSet6, std::size(kSet6)},
    {461, {0xC8C86432u, 0xF0C83232u}, kSet461, std::size(kSet461)},
    {511, {0xC8FFFFFFu, 0}, kSet511, std::size(kSet511)},
    {600, {0x64787878u, 0}, kSet600, std::size(kSet600)},
    {667, {0xC832C832u, 0x78145014u}, kSet667, std::size(kSet667)},
    {331, {0x646464C8u, 0x786464C8u}, kSet331, std::size(kSet331)},
};

constexpr int kMaxRecordBursts = 256;

}  // namespace

// ---- the table ----

EffectRecipe GetEffectRecipe(int32_t number) {
    return in_range(number) && !never_played(number) ? g_recipes.get()[static_cast<size_t>(number - 1)] : nullptr;
}

// Copies the table, swaps one entry and stores the whole table again, as the slot holds it as one
// value. A null recipe is accepted and takes the number out, so that playing it runs the smoke
// fallback. A null answer therefore means a refused number or an entry that was already empty.
EffectRecipe SetEffectRecipe(int32_t number, EffectRecipe recipe) {
    if (!in_range(number) || never_played(number)) return nullptr;
    RecipeTable table = g_recipes.get();
    const EffectRecipe before = std::exchange(table[static_cast<size_t>(number - 1)], recipe);
    g_recipes.set(table);
    return before;
}

void ResetEffectRecipes() { g_recipes.set(built_in_recipes()); }

bool EffectNumberReturns(int32_t number) { return in_range(number) && kReturns[static_cast<size_t>(number)]; }

bool EffectNumberReturnsUnregistered(int32_t number) {
    return std::find(std::begin(kReturnedUnregistered), std::end(kReturnedUnregistered), number) !=
           std::end(kReturnedUnregistered);
}

CEffect* play_effect_by_number(const EffectParam& record) {
    const int32_t number = record.number;
    const EffectRecipe recipe = GetEffectRecipe(number);
    if (!recipe) {
        // The fallback's smoke source is made for an owner to keep, and no
        // caller of an unknown number asks for it back: it ends here, before
        // it runs, so nothing is left behind that no one would release.
        delete CreateEffectBy(EffectCreator::CSmokeTest, record);
        return nullptr;
    }
    CEffect* main = recipe(record);
    return EffectNumberReturns(number) ? main : nullptr;
}

CEffect* play_effect_toward(int32_t number, const D3DXVECTOR3& position, const D3DXVECTOR3* target, float scale) {
    EffectParam record;
    record.number = number;
    record.position = position;
    // Without a target the record keeps its zero vector, which a recipe cannot tell from a target
    // at the origin.
    if (target) record.target = *target;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return play_effect_by_number(record);
}

CEffect* play_effect_at(int32_t number, const D3DXVECTOR3& position) {
    return play_effect_toward(number, position, nullptr, 1.0f);
}

// Number 6 with variant 2 gives kSet6[1], 0x646464C8; with variant 0, 7 or -1 it gives the
// fallback 0x64FFFFFF.
EffectColourPair EffectColourSet(const EffectParam& record) {
    for (const colour_sets& sets : kColourSets) {
        if (sets.number != record.number) continue;
        int64_t selector = record.variant;
        if (sets.number == 331) {
            // A value beyond any entry (or not a number) keeps the default.
            const float v = record.value.AsFloat();
            // The limit is tested before the cast because converting a float that does not fit the
            // integer type is undefined. 2.9 becomes 2 and picks kSet331[1]; 0.9 becomes 0 and
            // gets the fallback.
            selector = std::fabs(v) < 1e6f ? static_cast<int64_t>(v) : 0;
        }
        if (selector >= 1 && selector <= static_cast<int64_t>(sets.count))
            return sets.entries[static_cast<size_t>(selector - 1)];
        return sets.fallback;
    }
    return {0, 0};
}

CEffect* RepeatRecordBurst(const EffectParam& record) {
    const float v = record.value.AsFloat();
    int count = 1;
    // Compared with 257 and not 256 because the count is truncated: 256.9 still means 256 bursts
    // and needs no log line. A NaN fails both comparisons and leaves count at 1.
    if (v >= static_cast<float>(kMaxRecordBursts + 1)) {
        // An unbounded count would stall the frame with bursts.
        DebugPrintA("%s: %g bursts asked for, %d played", "RepeatRecordBurst", static_cast<double>(v),
                    kMaxRecordBursts);
        count = kMaxRecordBursts;
    } else if (v >= 1.0f) {
        count = static_cast<int>(v);
    }
    // The count has been read from value by now, so the copy's field is free to carry the
    // spawner's angle.
    EffectParam copy = record;
    copy.value = EffectValue::FromFloat(90.0f);
    copy.value2 = EffectValue::FromFloat(3.0f);
    EffectCreatorArgs args;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnRecordBurst, copy, args));  // a spawner answers nothing
    PlaySE("sb024", 100, 0.0);
    const float scale = record.scale.x;
    for (int i = 1; i < count; ++i) {
        // Starts from copy each time, so the offsets do not add up and the bursts stay scattered
        // round the record's position.
        EffectParam moved = copy;
        moved.position.x += dunvel::random_float_range(-0.5f, 0.5f) * scale;
        moved.position.y += dunvel::random_float_range(-1.0f, 1.0f) * scale;
        // A value of 3.7 gives a count of 3: one burst at once, one after 0.05 s and one after 0.1
        // s.
        const double delay = 0.05 * i;
        args.values[0] = static_cast<float>(delay);
        static_cast<void>(CreateEffectBy(EffectCreator::SpawnRecordBurst, moved, args));  // a spawner answers nothing
        PlaySE("sb024", 100, delay);
    }
    return nullptr;
}

void RegisterRecordBurstSpawner() {
    static_cast<void>(SetEffectCreator(  // nothing held before
        EffectCreator::SpawnRecordBurst, [](EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
            efEffect::SpawnAngledHit(record, static_cast<double>(args.values[0]));
            return static_cast<CEffect*>(nullptr);
        }));
}
