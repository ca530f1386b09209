#include "data/item.h"

#include "data/passives.h"
#include "data/sections.h"
#include "engine/xorshift.h"

#include <algorithm>

namespace dunvel::data {

namespace {

constexpr int32_t kAppendStreamSlot = 23;
constexpr int32_t kCurse = 41;
constexpr int32_t kExtraAppend = 19;

// The append stream: the saved state of integer variable 23, or a freshly
// seeded generator stepped once when the variable is 0. Taken on the first
// draw only, so a call that draws nothing leaves the variable alone.
class append_stream_t {
public:
    int32_t draw(int32_t first, int32_t last) {
        if (!taken_) {
            const uint32_t saved = static_cast<uint32_t>(ivalue(kAppendStreamSlot));
            if (saved != 0) {
                g_.set_state(saved);
            } else {
                g_ = Xorshift::xorshift_t<32>::seeded();
                g_.next();
            }
            taken_ = true;
        }
        return static_cast<int32_t>(uniform_int(g_, first, last));
    }
    void store() const {
        if (taken_) set_ivalue(kAppendStreamSlot, static_cast<int32_t>(g_.state()));
    }

private:
    Xorshift::xorshift_t<32> g_;
    bool taken_ = false;
};

bool inherently_cursed(const item_t& r) { return r.info && (r.info.flags_a() & 0x04) != 0; }

// Stores v in slot i, shuffles the used slots with the stream and moves the
// slots that hold an append in front of the others, keeping their order.
void write_slot(item_t& r, size_t i, int32_t v, append_stream_t& stream) {
    r.append[i] = v;
    const size_t used = static_cast<size_t>(r.used_slots());
    for (size_t k = 1; k < used; ++k) {
        const size_t j = static_cast<size_t>(stream.draw(0, static_cast<int32_t>(k)));
        if (j != k) std::swap(r.append[k], r.append[j]);
    }
    stream.store();
    std::stable_partition(r.append.begin(), r.append.begin() + static_cast<std::ptrdiff_t>(used),
                          [](int32_t a) { return a > 0; });
}

}  // namespace

bool item_t::apply_append(int32_t v) {
    if (v <= 0) return false;
    if (v == kCurse) {
        if (!is_equipment() || is_cursed() || inherently_cursed(*this)) return false;
        flags |= 0x20;
        return true;
    }
    if (!is_equipment() || (type() != 7 && type() != 8)) return false;
    if (v == kExtraAppend) {
        if (blocks_extra_append(*this)) return false;
        flags |= 0x200;
        return true;
    }
    append_stream_t stream;
    if (used_slots() == 2) {
        for (size_t i = 0; i < 2; ++i) {
            if (append[i] <= 0) {
                write_slot(*this, i, v, stream);
                return true;
            }
        }
        if (v == 1 && (append[0] == 1 || append[1] == 1)) return false;
        const bool differ0 = append[0] != v, differ1 = append[1] != v;
        if (!differ0 && !differ1) return false;
        size_t chosen = differ0 ? 0 : 1;
        if (differ0 && differ1) {
            chosen = static_cast<size_t>(stream.draw(0, 1));
            stream.store();
        }
        write_slot(*this, chosen, v, stream);
        return true;
    }
    if (append[0] == v) return false;
    append[0] = v;
    return true;
}

bool item_t::can_apply_append(int32_t v) const {
    if (!is_equipment()) return false;
    item_t trial = *this;
    const int32_t stream = ivalue(kAppendStreamSlot);
    const bool changed = trial.apply_append(v);
    if (ivalue(kAppendStreamSlot) != stream) set_ivalue(kAppendStreamSlot, stream);
    return changed;
}

}  // namespace dunvel::data
