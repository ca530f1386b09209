/*
 * Draws a value by walking weight bands, and prepares the list by shuffling, placing the heaviest
 * entry last and summing the weights into the draw range.
 */
#include "battle/floor/distributer.h"

#include <algorithm>
#include <utility>

namespace dunvel::battle {

void distributer_t<void>::set_total(double total) {
    if (total > 0.0) {
        low = 0.0;
        high = total - 1.0;
    }
}

void hitcheck_distributer_t<void>::set_total(double total) {
    distributer_t<void>::set_total(total);
    hit_chance = total > 0.0 ? 0.1 : 0.0;
}

int32_t distributer_t<void>::draw(int32_t fallback) {
    // One 64-bit output over 2^64: the canonical draw of a 64-bit source.
    engine.discard(1);
    double u = static_cast<double>(engine.state()) * 0x1p-64;
    // A state close to 2^64 rounds up to 1.0 as a double; this pulls it back below one.
    if (u >= 1.0) u = 0x1.fffffffffffffp-1;
    double e = u * (high - low) + low;
    for (const entry_t& entry : entries) {
        if (entry.weight > e) return entry.value;
        e -= entry.weight;
    }
    return fallback;
}

void distributer_t<void>::refresh() {
    const size_t n = entries.size();
    if (n >= 3) {
        generator_t copy = engine;
        for (size_t i = 1; i < n; ++i) {
            const uint32_t span = static_cast<uint32_t>(i + 1);
            uint32_t v;
            // Redraws values from the incomplete last block to keep the remainder even; for span 3
            // only 0xFFFFFFFF is redrawn.
            do v = copy.next();
            while (v / span >= 0xFFFFFFFFu / span && 0xFFFFFFFFu % span != span - 1);
            const size_t j = v % span;
            if (j != i) std::swap(entries[i], entries[j]);
        }
    }
    if (n >= 2) {
        size_t heaviest = n - 1;
        for (size_t k = n - 1; k-- > 0;)
            if (entries[k].weight > entries[heaviest].weight) heaviest = k;
        // With the heaviest at index 1, a b c d becomes c d a b.
        std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(heaviest) + 1, entries.end());
    }
    double total = 0.0;
    for (const entry_t& entry : entries) total += entry.weight;
    set_total(total);
}

}  // namespace dunvel::battle
