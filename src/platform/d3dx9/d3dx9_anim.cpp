/*
 * Holds keyframed animation sets and blends them into caller-owned matrices as time advances. A
 * set keeps its keys in ticks and answers questions in seconds: it wraps a position to its period,
 * samples one animation there, and finds the next callback. The controller gives sets to tracks,
 * and AdvanceTime first applies due events, then moves each enabled track and fires its callbacks,
 * and last mixes the tracks by weight into the registered outputs, matched to animations by name.
 * Sets are counted references held separately by the set list and by the tracks, while output
 * matrices are plain pointers that must outlive the controller's use of them. Compressed sets are
 * the same keys written to a byte buffer and read back without loss.
 */
#include "platform/d3dx9/d3dx9_anim.h"

#include "platform/com/com_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One named animation with three independent key lists. A list may be empty, in which case
// sampling falls back to unit scale, no rotation or no translation. bracket() relies on each list
// being in ascending Time.
struct Animation {
    std::string name;
    std::vector<D3DXKEY_VECTOR3> scale;
    std::vector<D3DXKEY_QUATERNION> rotation;
    std::vector<D3DXKEY_VECTOR3> translation;
};

// What both kinds of set are built from. Key and callback times are in ticks, and dividing by
// `ticks` gives seconds.
struct SetData {
    std::string name;
    double ticks = 4800;
    D3DXPLAYBACK_TYPE playback = D3DXPLAY_LOOP;
    std::vector<Animation> animations;
    std::vector<D3DXKEY_CALLBACK> callbacks;
    // Length in seconds, taken from the latest last key of any list, so it relies on sorted lists.
    // Last keys at 2400 and 4800 with 4800 ticks a second give 1.0. Callback times do not extend
    // it, and a set without keys has period 0.
    double period() const {
        float last = 0;
        for (const Animation& a : animations) {
            if (!a.scale.empty()) last = std::max(last, a.scale.back().Time);
            if (!a.rotation.empty()) last = std::max(last, a.rotation.back().Time);
            if (!a.translation.empty()) last = std::max(last, a.translation.back().Time);
        }
        return ticks > 0 ? last / ticks : 0;
    }
};

// a x b, each element the sum of its four products taken left to right as
// the matrix product does, four elements at a time.
D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    using lanes = float __attribute__((vector_size(16)));
    // The rows are copied in and out with memcpy because the vector type wants 16-byte alignment,
    // which a D3DXMATRIX need not have.
    lanes rows[4];
    std::memcpy(rows, b.m, sizeof rows);
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        // Row i of the result is the rows of b weighted by the four elements of row i of a, so all
        // four columns come out of one expression.
        const lanes sum = rows[0] * a.m[i][0] + rows[1] * a.m[i][1] + rows[2] * a.m[i][2] + rows[3] * a.m[i][3];
        std::memcpy(r.m[i], &sum, sizeof sum);
    }
    return r;
}

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc, with a result of unit
// length. For a dot of 0 and t = 0.5 the angle is a quarter turn and both weights are about 0.707.
D3DXQUATERNION slerp(const D3DXQUATERNION& a, D3DXQUATERNION b, float t) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; negating one side when the dot is negative avoids turning
    // the long way round.
    if (dot < 0) {
        b = D3DXQUATERNION(-b.x, -b.y, -b.z, -b.w);
        dot = -dot;
    }
    float wa = 1 - t, wb = t;
    // Near-equal rotations keep the linear weights: sin(angle) approaches zero there, and acos
    // must not see a dot that rounding has pushed above 1.
    if (dot < 0.9995f) {
        const float angle = std::acos(dot);
        const float s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    D3DXQUATERNION q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
    // The linear weights give a result slightly shorter than 1, and stored keys need not be exact
    // either, so the length is restored. An all-zero result is returned as it is rather than
    // divided by zero.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0) q = D3DXQUATERNION(q.x / len, q.y / len, q.z / len, q.w / len);
    return q;
}

// The two keys around `time` and the fraction between them.
template <class Key> bool bracket(const std::vector<Key>& keys, float time, size_t* i, float* f) {
    // False means there are no keys and leaves *i and *f unset; the caller then supplies its own
    // default. Otherwise *f is 0 whenever *i is the last key, so callers must test for 0 before
    // reading key i + 1.
    if (keys.empty()) return false;
    if (time <= keys.front().Time) {
        *i = 0;
        *f = 0;
        return true;
    }
    // Times outside the keys hold the end key instead of extrapolating. Having both ends handled
    // here also means the search below finds a key that is neither the first nor past the last.
    if (time >= keys.back().Time) {
        *i = keys.size() - 1;
        *f = 0;
        return true;
    }
    // Finds the first key later than `time`; the one before it starts the span. With keys at 0, 10
    // and 20 and time 15 it finds index 2, so i = 1 and f = 0.5. Two inner keys at the same time
    // make a jump: values lead up to the first and go on from the second.
    const auto it = std::upper_bound(keys.begin(), keys.end(), time,
                                     [](float t, const Key& k) { return t < k.Time; });
    *i = static_cast<size_t>(it - keys.begin()) - 1;
    const float span = keys[*i + 1].Time - keys[*i].Time;
    *f = span > 0 ? (time - keys[*i].Time) / span : 0;
    return true;
}

// Linear sample of a scale or translation list at `time` in ticks, with `none` as the value of an
// empty list.
D3DXVECTOR3 lerp_keys(const std::vector<D3DXKEY_VECTOR3>& keys, float time, const D3DXVECTOR3& none) {
    size_t i;
    float f;
    if (!bracket(keys, time, &i, &f)) return none;
    // Not just a shortcut: at the last key f is 0 and there is no key i + 1 to read.
    if (f == 0) return keys[i].Value;
    return keys[i].Value + (keys[i + 1].Value - keys[i].Value) * f;
}

// Serialised keys of a compressed set: per animation its name with a zero,
// then the three key counts and keys as little-endian 32-bit values.
void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes the bit pattern, not a converted number, so a float reads back exactly.
void putf(std::vector<uint8_t>* out, float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    put32(out, b);
}
// Forward reader over a byte range it does not own. i_ never passes n_, which keeps the unsigned
// n_ - i_ from wrapping. A failed read does not move the position.
class Bytes {
public:
    Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u32(uint32_t* v) {
        if (n_ - i_ < 4) return false;
        *v = uint32_t{p_[i_]} | uint32_t{p_[i_ + 1]} << 8 | uint32_t{p_[i_ + 2]} << 16 | uint32_t{p_[i_ + 3]} << 24;
        i_ += 4;
        return true;
    }
    bool f32(float* f) {
        uint32_t b;
        if (!u32(&b)) return false;
        std::memcpy(f, &b, 4);
        return true;
    }
    // Reads up to the next zero byte and steps over it. The search is limited to the remaining
    // bytes, so a name without an end fails instead of running past the buffer.
    bool str(std::string* s) {
        const void* z = std::memchr(p_ + i_, 0, n_ - i_);
        if (!z) return false;
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(z) - (p_ + i_));
        s->assign(reinterpret_cast<const char*>(p_ + i_), len);
        i_ += len + 1;
        return true;
    }
    size_t left() const { return n_ - i_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

// Writes only the animations. Set name, ticks, playback type and callbacks are left out and must
// be passed again when a compressed set is created. No animations still gives four bytes, the zero
// count.
std::vector<uint8_t> serialise(const std::vector<Animation>& animations) {
    std::vector<uint8_t> out;
    put32(&out, static_cast<uint32_t>(animations.size()));
    for (const Animation& a : animations) {
        out.insert(out.end(), a.name.begin(), a.name.end());
        out.push_back(0);
        put32(&out, static_cast<uint32_t>(a.scale.size()));
        for (const auto& k : a.scale) putf(&out, k.Time), putf(&out, k.Value.x), putf(&out, k.Value.y), putf(&out, k.Value.z);
        put32(&out, static_cast<uint32_t>(a.rotation.size()));
        for (const auto& k : a.rotation) {
            putf(&out, k.Time), putf(&out, k.Value.x), putf(&out, k.Value.y), putf(&out, k.Value.z), putf(&out, k.Value.w);
        }
        put32(&out, static_cast<uint32_t>(a.translation.size()));
        for (const auto& k : a.translation) {
            putf(&out, k.Time), putf(&out, k.Value.x), putf(&out, k.Value.y), putf(&out, k.Value.z);
        }
    }
    return out;
}

// Reads exactly what serialise() writes, so the two must change together. On failure `out` may be
// partly filled and is to be discarded. Bytes after the last animation are ignored.
bool deserialise(const uint8_t* p, size_t n, std::vector<Animation>* out) {
    Bytes b(p, n);
    uint32_t count;
    // Each animation takes more than one byte, so a count above the bytes left cannot be true;
    // refusing it here keeps a bad count from causing a huge allocation.
    if (!b.u32(&count) || count > b.left()) return false;
    out->resize(count);
    for (Animation& a : *out) {
        uint32_t k;
        // A scale key is four floats, 16 bytes. Dividing the bytes left avoids the overflow that k
        // * 16 could have, and once the count passes, the reads below cannot fail, which is why
        // their results are not checked.
        if (!b.str(&a.name) || !b.u32(&k) || k > b.left() / 16) return false;
        a.scale.resize(k);
        for (auto& s : a.scale) b.f32(&s.Time), b.f32(&s.Value.x), b.f32(&s.Value.y), b.f32(&s.Value.z);
        // Rotation keys carry a fourth component, hence 20 bytes. With 50 bytes left at most 2
        // keys are accepted.
        if (!b.u32(&k) || k > b.left() / 20) return false;
        a.rotation.resize(k);
        for (auto& r : a.rotation) {
            b.f32(&r.Time), b.f32(&r.Value.x), b.f32(&r.Value.y), b.f32(&r.Value.z), b.f32(&r.Value.w);
        }
        if (!b.u32(&k) || k > b.left() / 16) return false;
        a.translation.resize(k);
        for (auto& t : a.translation) b.f32(&t.Time), b.f32(&t.Value.x), b.f32(&t.Value.y), b.f32(&t.Value.z);
    }
    return true;
}

// The behaviour shared by keyframed and compressed sets, written once over whichever interface is
// being implemented. Everything is read from d_, which is fixed at construction, so the period is
// worked out once and callers may cache indices.
template <class Interface> class SetBase : public platform::com::object<Interface> {
public:
    // period_ is computed from d_ and so has to stay declared after it. Callbacks are sorted
    // because GetCallback returns the first match; the sort is stable, so those at equal times
    // keep the order given.
    explicit SetBase(SetData data) : d_(std::move(data)), period_(d_.period()) {
        std::stable_sort(d_.callbacks.begin(), d_.callbacks.end(),
                         [](const D3DXKEY_CALLBACK& a, const D3DXKEY_CALLBACK& b) { return a.Time < b.Time; });
    }
    const char* GetName() override { return d_.name.c_str(); }
    double GetPeriod() override { return period_; }
    // Maps an unbounded track position in seconds to a position within the set. A period of 0 or
    // less maps everything to 0, which also keeps fmod from dividing by zero.
    double GetPeriodicPosition(double position) override {
        const double p = period_;
        if (p <= 0) return 0;
        switch (d_.playback) {
        case D3DXPLAY_ONCE: return std::clamp(position, 0.0, p);
        case D3DXPLAY_PINGPONG: {
            // One round trip lasts two periods and its second half runs backwards: with p = 2,
            // position 3 gives m = 3 and the result 1.
            const double m = std::fmod(std::fabs(position), 2 * p);
            return m <= p ? m : 2 * p - m;
        }
        default: {
            // fmod keeps the sign of its first argument, so negative positions need a period
            // added: -0.5 with p = 2 becomes 1.5. A position of exactly p wraps to 0.
            const double m = std::fmod(position, p);
            return m < 0 ? m + p : m;
        }
        }
    }
    UINT GetNumAnimations() override { return static_cast<UINT>(d_.animations.size()); }
    HRESULT GetAnimationNameByIndex(UINT index, const char** name) override {
        if (!name || index >= d_.animations.size()) return D3DERR_INVALIDCALL;
        *name = d_.animations[index].name.c_str();
        return S_OK;
    }
    // Exact, case-sensitive match; with duplicate names the lowest index wins.
    HRESULT GetAnimationIndexByName(const char* name, UINT* index) override {
        if (!name || !index) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < d_.animations.size(); ++i) {
            if (d_.animations[i].name == name) {
                *index = static_cast<UINT>(i);
                return S_OK;
            }
        }
        return D3DERR_NOTFOUND;
    }
    // Samples one animation at `position` seconds. It does not wrap: positions past either end
    // hold the end keys, so callers pass the result of GetPeriodicPosition when they want the
    // playback type to apply.
    HRESULT GetSRT(double position, UINT index, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                   D3DXVECTOR3* translation) override {
        if (index >= d_.animations.size() || !scale || !rotation || !translation) return D3DERR_INVALIDCALL;
        const Animation& a = d_.animations[index];
        const float t = static_cast<float>(position * d_.ticks);
        *scale = lerp_keys(a.scale, t, D3DXVECTOR3(1, 1, 1));
        *translation = lerp_keys(a.translation, t, D3DXVECTOR3(0, 0, 0));
        size_t i;
        float f;
        // Same three cases as lerp_keys, with the identity rotation for an empty list and slerp
        // between two keys.
        if (!bracket(a.rotation, t, &i, &f)) *rotation = D3DXQUATERNION(0, 0, 0, 1);
        else if (f == 0) *rotation = a.rotation[i].Value;
        else *rotation = slerp(a.rotation[i].Value, a.rotation[i + 1].Value, f);
        return S_OK;
    }
    // Finds the next callback at or after `position`, or strictly after it with the excluding
    // flag. Both the input and the returned position are unwrapped track time, not time within the
    // period, so a caller can compare them directly with its track position.
    HRESULT GetCallback(double position, DWORD flags, double* callback_position, void** data) override {
        if (d_.callbacks.empty() || d_.ticks <= 0) return D3DERR_NOTFOUND;
        const double p = period_;
        const bool loops = d_.playback != D3DXPLAY_ONCE && p > 0;
        // Number of whole periods before `position`. With period 2, a callback at 0.5 s and
        // position 3, the cycle is 1 and its callback at 2.5 has passed, so the second pass finds
        // the one at 4.5.
        double cycle = loops ? std::floor(position / p) : 0;
        for (int pass = 0; pass < 2; ++pass, cycle += 1) {
            for (const D3DXKEY_CALLBACK& k : d_.callbacks) {
                const double at = cycle * p + k.Time / d_.ticks;
                const bool after = (flags & D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION) ? at > position
                                                                                            : at >= position;
                if (!after) continue;
                if (callback_position) *callback_position = at;
                if (data) *data = k.pCallbackData;
                return S_OK;
            }
            // A set that plays once has each callback at a single position, so there is no later
            // cycle to search.
            if (!loops) break;
        }
        return D3DERR_NOTFOUND;
    }
    D3DXPLAYBACK_TYPE GetPlaybackType() override { return d_.playback; }
    double GetSourceTicksPerSecond() override { return d_.ticks; }

protected:
    SetData d_;  // never changed after construction
    double period_;
};

// The set built from key arrays. Its keys can be turned into the buffer that
// D3DXCreateCompressedAnimationSet takes.
class KeyframedSet final : public SetBase<ID3DXKeyframedAnimationSet> {
public:
    using SetBase::SetBase;
    // The loss setting and the frame hierarchy are ignored: every key is written unchanged. The
    // new buffer belongs to the caller.
    HRESULT Compress(DWORD, float, D3DXFRAME*, ID3DXBuffer** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        const std::vector<uint8_t> bytes = serialise(d_.animations);
        const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(bytes.size()), out);
        if (FAILED(hr)) return hr;
        std::memcpy((*out)->GetBufferPointer(), bytes.data(), bytes.size());
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override {
        return iid == IID_ID3DXAnimationSet || iid == IID_ID3DXKeyframedAnimationSet;
    }
};

// The set built from a buffer. The keys are decoded once at creation, so sampling costs the same
// as for a keyframed set, and GetCompressedData writes them out again.
class CompressedSet final : public SetBase<ID3DXCompressedAnimationSet> {
public:
    using SetBase::SetBase;
    HRESULT GetCompressedData(ID3DXBuffer** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        const std::vector<uint8_t> bytes = serialise(d_.animations);
        const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(bytes.size()), out);
        if (FAILED(hr)) return hr;
        std::memcpy((*out)->GetBufferPointer(), bytes.data(), bytes.size());
        return S_OK;
    }
    UINT GetNumCallbackKeys() override { return static_cast<UINT>(d_.callbacks.size()); }
    // The caller's array must have room for GetNumCallbackKeys() entries. They come back in time
    // order, which may differ from the order they were created in.
    HRESULT GetCallbackKeys(D3DXKEY_CALLBACK* keys) override {
        if (!keys) return D3DERR_INVALIDCALL;
        std::copy(d_.callbacks.begin(), d_.callbacks.end(), keys);
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override {
        return iid == IID_ID3DXAnimationSet || iid == IID_ID3DXCompressedAnimationSet;
    }
};

enum class EventKind { speed, weight, position, enable };
// A change to one track field at a given controller time, kept until it has fully taken effect.
struct Event {
    D3DXEVENTHANDLE handle;
    UINT track;
    EventKind kind;
    double start, duration;
    // The end value for whichever field `kind` selects; enabling is stored as 1 or 0.
    double target;
    bool begun = false;
    // Value of the speed or weight when the event began, captured once so that a ramp does not
    // restart from its own output.
    double from = 0;
};

struct Track {
    ID3DXAnimationSet* set = nullptr;
    // A new track has weight 1, speed 1 and position 0 but is disabled, so it neither moves nor
    // contributes until it is enabled.
    D3DXTRACK_DESC desc{0, 1.0f, 1.0f, 0.0, FALSE};
};

struct Output {
    std::string name;
    D3DXMATRIX* matrix;
};

// Owns tracks, events and references to sets. The number of tracks is fixed at construction, so
// tracks_ and names_ keep equal sizes and references to their elements stay valid.
class Controller final : public platform::com::object<ID3DXAnimationController> {
public:
    Controller(UINT outputs, UINT sets, UINT tracks, UINT events)
        : max_outputs_(outputs), max_sets_(sets), max_events_(events), tracks_(tracks), names_(tracks) {}
    // A set that is both registered and on a track holds one reference for each, and both are
    // given back.
    ~Controller() override {
        for (ID3DXAnimationSet* s : sets_) s->Release();
        for (Track& t : tracks_) {
            if (t.set) t.set->Release();
        }
    }
    UINT GetMaxNumAnimationOutputs() override { return max_outputs_; }
    UINT GetMaxNumAnimationSets() override { return max_sets_; }
    UINT GetMaxNumTracks() override { return static_cast<UINT>(tracks_.size()); }
    UINT GetMaxNumEvents() override { return max_events_; }
    // Only the matrix is written by this controller; the separate scale, rotation and translation
    // targets are ignored. A known name has its matrix replaced in place, which works even when
    // the list is full and keeps output indices stable.
    HRESULT RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix, D3DXVECTOR3*, D3DXQUATERNION*,
                                    D3DXVECTOR3*) override {
        if (!name || !matrix) return D3DERR_INVALIDCALL;
        for (Output& o : outputs_) {
            if (o.name == name) {
                o.matrix = matrix;
                return S_OK;
            }
        }
        if (outputs_.size() >= max_outputs_) return D3DERR_INVALIDCALL;
        outputs_.push_back(Output{name, matrix});
        return S_OK;
    }
    HRESULT RegisterAnimationSet(ID3DXAnimationSet* set) override {
        if (!set || sets_.size() >= max_sets_) return D3DERR_INVALIDCALL;
        if (std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return D3DERR_INVALIDCALL;
        set->AddRef();
        sets_.push_back(set);
        return S_OK;
    }
    // Drops only the list's reference. A track playing the set holds its own and carries on.
    HRESULT UnregisterAnimationSet(ID3DXAnimationSet* set) override {
        const auto it = std::find(sets_.begin(), sets_.end(), set);
        if (it == sets_.end()) return D3DERR_INVALIDCALL;
        sets_.erase(it);
        set->Release();
        return S_OK;
    }
    UINT GetNumAnimationSets() override { return static_cast<UINT>(sets_.size()); }
    HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** out) override {
        if (!out || index >= sets_.size()) return D3DERR_INVALIDCALL;
        *out = sets_[index];
        sets_[index]->AddRef();
        return S_OK;
    }
    HRESULT GetAnimationSetByName(const char* name, ID3DXAnimationSet** out) override {
        if (!out || !name) return D3DERR_INVALIDCALL;
        for (ID3DXAnimationSet* s : sets_) {
            if (std::strcmp(s->GetName(), name) == 0) {
                *out = s;
                s->AddRef();
                return S_OK;
            }
        }
        return D3DERR_NOTFOUND;
    }
    // Moves everything forward by `dt` seconds. A step of 0 still recomputes the outputs, which
    // shows changes made through the track setters.
    HRESULT AdvanceTime(double dt, ID3DXAnimationCallbackHandler* handler) override {
        const double until = time_ + dt;
        // Comes first so that a speed, weight or enable change due by the end of this step already
        // counts in it.
        apply_events(until);
        for (UINT i = 0; i < tracks_.size(); ++i) {
            Track& t = tracks_[i];
            if (!t.desc.Enable || !t.set) continue;
            const double from = t.desc.Position;
            const double to = from + dt * t.desc.Speed;
            // Stored before any callback runs, so the handler sees the new position and a change
            // it makes is not overwritten.
            t.desc.Position = to;
            if (!handler || to <= from) continue;
            // Keys in [from, to), each once, in order; the handler may move
            // or stop the track.
            double at = from;
            DWORD flags = 0;
            for (int guard = 0; guard < 1024; ++guard) {
                double key_at;
                void* data = nullptr;
                // A callback exactly at `to` is left for the next step, whose first search
                // includes its start. With one at 0.5, a step from 0 to 0.5 skips it and the step
                // from 0.5 fires it.
                if (FAILED(t.set->GetCallback(at, flags, &key_at, &data)) || key_at >= to) break;
                handler->HandleCallback(i, data);
                // Any position other than the one just stored means the handler moved the track,
                // and the rest of this range no longer applies.
                if (!tracks_[i].desc.Enable || tracks_[i].desc.Position != to) break;
                at = key_at;
                flags = D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION;
            }
        }
        time_ = until;
        write_outputs();
        return S_OK;
    }
    // Resets the clock alone; track positions and keyed events keep their values.
    HRESULT ResetTime() override {
        time_ = 0;
        return S_OK;
    }
    double GetTime() override { return time_; }
    HRESULT SetTrackAnimationSet(UINT track, ID3DXAnimationSet* set) override {
        if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
        // The new reference is taken before the old one is dropped: if the track already holds the
        // last reference to this same set, the other order would destroy it. Null clears the
        // track.
        if (set) set->AddRef();
        if (tracks_[track].set) tracks_[track].set->Release();
        tracks_[track].set = set;
        names_[track] = TrackNames{};  // a new set may sit where a released one did
        return S_OK;
    }
    // An empty track succeeds with null. Otherwise the caller receives a reference to release.
    HRESULT GetTrackAnimationSet(UINT track, ID3DXAnimationSet** out) override {
        if (!out || track >= tracks_.size()) return D3DERR_INVALIDCALL;
        *out = tracks_[track].set;
        if (*out) (*out)->AddRef();
        return S_OK;
    }
    HRESULT SetTrackPriority(UINT track, DWORD priority) override {
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d.Priority = priority; });
    }
    HRESULT SetTrackSpeed(UINT track, float speed) override {
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d.Speed = speed; });
    }
    HRESULT SetTrackWeight(UINT track, float weight) override {
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d.Weight = weight; });
    }
    HRESULT SetTrackPosition(UINT track, double position) override {
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d.Position = position; });
    }
    HRESULT SetTrackEnable(UINT track, BOOL enable) override {
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d.Enable = enable; });
    }
    HRESULT SetTrackDesc(UINT track, const D3DXTRACK_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        return set_desc(track, [&](D3DXTRACK_DESC& d) { d = *desc; });
    }
    HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) override {
        if (!desc || track >= tracks_.size()) return D3DERR_INVALIDCALL;
        *desc = tracks_[track].desc;
        return S_OK;
    }
    // The transition type is ignored; speed and weight change linearly over `duration`.
    D3DXEVENTHANDLE KeyTrackSpeed(UINT track, float speed, double start, double duration,
                                  D3DXTRANSITION_TYPE) override {
        return key(track, EventKind::speed, start, duration, speed);
    }
    D3DXEVENTHANDLE KeyTrackWeight(UINT track, float weight, double start, double duration,
                                   D3DXTRANSITION_TYPE) override {
        return key(track, EventKind::weight, start, duration, weight);
    }
    D3DXEVENTHANDLE KeyTrackPosition(UINT track, double position, double start) override {
        return key(track, EventKind::position, start, 0, position);
    }
    D3DXEVENTHANDLE KeyTrackEnable(UINT track, BOOL enable, double start) override {
        return key(track, EventKind::enable, start, 0, enable ? 1 : 0);
    }
    // Removes waiting and half-done events alike. A ramp cut short leaves its field at the value
    // last applied.
    HRESULT UnkeyAllTrackEvents(UINT track) override {
        if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
        events_.erase(std::remove_if(events_.begin(), events_.end(), [&](const Event& e) { return e.track == track; }),
                      events_.end());
        return S_OK;
    }
    // The copy shares the sets and writes to the same output matrices, but starts without events.
    // Limits too small for the current outputs or sets are refused, while a lower track count just
    // drops the last tracks.
    HRESULT CloneAnimationController(UINT outputs, UINT sets, UINT tracks, UINT events,
                                     ID3DXAnimationController** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (outputs < outputs_.size() || sets < sets_.size()) return D3DERR_INVALIDCALL;
        auto* c = new Controller(outputs, sets, tracks, events);
        c->outputs_ = outputs_;
        for (ID3DXAnimationSet* s : sets_) c->RegisterAnimationSet(s);
        for (UINT i = 0; i < tracks && i < tracks_.size(); ++i) {
            c->tracks_[i].desc = tracks_[i].desc;
            // Goes through the setter so that the copy takes its own reference to the set.
            c->SetTrackAnimationSet(i, tracks_[i].set);
        }
        c->time_ = time_;
        *out = c;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXAnimationController; }

private:
    // Range check shared by the track setters; `f` runs only for an existing track.
    template <class F> HRESULT set_desc(UINT track, F f) {
        if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
        f(tracks_[track].desc);
        return S_OK;
    }
    D3DXEVENTHANDLE key(UINT track, EventKind kind, double start, double duration, double target) {
        if (track >= tracks_.size() || events_.size() >= max_events_) return 0;
        // The handle is raised before use, so valid handles start at 1 and 0 can mean failure. A
        // negative duration becomes 0, an immediate change.
        events_.push_back(Event{++next_handle_, track, kind, start, std::max(duration, 0.0), target});
        return next_handle_;
    }
    // Applies each event whose start has been reached, in the order keyed rather than by start
    // time, so of two due events for one field the one keyed later wins.
    void apply_events(double now) {
        for (size_t i = 0; i < events_.size();) {
            Event& e = events_[i];
            if (now < e.start) {
                ++i;
                continue;
            }
            D3DXTRACK_DESC& d = tracks_[e.track].desc;
            if (!e.begun) {
                e.begun = true;
                e.from = e.kind == EventKind::speed ? d.Speed : d.Weight;
            }
            // Fraction of the ramp done. Speed going from 1 to 3, started at 2 over 4 seconds, has
            // f = 0.25 at time 3 and a value of 1.5. A duration of 0 counts as complete at once.
            const double f = e.duration > 0 ? std::min(1.0, (now - e.start) / e.duration) : 1.0;
            const float value = static_cast<float>(e.from + (e.target - e.from) * f);
            switch (e.kind) {
            case EventKind::speed: d.Speed = value; break;
            case EventKind::weight: d.Weight = value; break;
            case EventKind::position: d.Position = e.target; break;
            case EventKind::enable: d.Enable = e.target != 0 ? TRUE : FALSE; break;
            }
            // Erasing moves the next event into slot i, so i advances only when this one stays.
            // `e` must not be used after the erase.
            if (f >= 1.0) events_.erase(events_.begin() + static_cast<ptrdiff_t>(i));
            else ++i;
        }
    }
    // Which animation of the track's set drives each output: looked up by
    // name once a set, as a set's animations never change.
    void refresh_names(size_t track) {
        TrackNames& names = names_[track];
        ID3DXAnimationSet* set = tracks_[track].set;
        // Comparing the count is enough to notice new outputs, since they are only ever appended
        // and a repeated name keeps its slot.
        if (names.set == set && names.index.size() == outputs_.size()) return;
        names.set = set;
        names.index.assign(outputs_.size(), no_animation);
        for (size_t o = 0; o < outputs_.size(); ++o) {
            UINT index;
            if (SUCCEEDED(set->GetAnimationIndexByName(outputs_[o].name.c_str(), &index))) names.index[o] = index;
        }
    }
    // Blends the active tracks into every output. The first loop does the work that depends only
    // on the track, once, instead of once for each output.
    void write_outputs() {
        positions_.assign(tracks_.size(), 0.0);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& tr = tracks_[i];
            if (!tr.desc.Enable || !tr.set || tr.desc.Weight <= 0) continue;
            refresh_names(i);
            positions_[i] = tr.set->GetPeriodicPosition(tr.desc.Position);
        }
        for (size_t o = 0; o < outputs_.size(); ++o) {
            D3DXVECTOR3 s(0, 0, 0), t(0, 0, 0);
            D3DXQUATERNION r(0, 0, 0, 0);
            float total = 0;
            bool first = true;
            D3DXQUATERNION r0;
            for (size_t i = 0; i < tracks_.size(); ++i) {
                const Track& tr = tracks_[i];
                // Must be the same test as in the first loop: names_ and positions_ are up to date
                // only for the tracks that passed it.
                if (!tr.desc.Enable || !tr.set || tr.desc.Weight <= 0) continue;
                const UINT index = names_[i].index[o];
                if (index == no_animation) continue;
                D3DXVECTOR3 ts, tt;
                D3DXQUATERNION tq;
                tr.set->GetSRT(positions_[i], index, &ts, &tq, &tt);
                const float w = tr.desc.Weight;
                // The first contributing rotation sets the sign for the rest. Later ones pointing
                // the other way are negated, as otherwise two nearly equal rotations could cancel
                // in the sum.
                if (first) {
                    r0 = tq;
                    first = false;
                } else if (r0.x * tq.x + r0.y * tq.y + r0.z * tq.z + r0.w * tq.w < 0) {
                    tq = D3DXQUATERNION(-tq.x, -tq.y, -tq.z, -tq.w);
                }
                s = s + ts * w;
                t = t + tt * w;
                r = D3DXQUATERNION(r.x + tq.x * w, r.y + tq.y * w, r.z + tq.z * w, r.w + tq.w * w);
                total += w;
            }
            // No active track animates this output, so its matrix keeps what it held before.
            if (total <= 0) continue;
            // Dividing by the summed weights makes them relative: weights 1 and 3 with x of 0 and
            // 8 give 24 / 4 = 6. The rotation needs no such division because it is brought to unit
            // length instead.
            s = s / total;
            t = t / total;
            const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
            r = D3DXQUATERNION(r.x / len, r.y / len, r.z / len, r.w / len);
            // Vectors are rows here, so the product applies scale first, then rotation, then
            // translation.
            D3DXMATRIX ms, mr, mt;
            D3DXMatrixScaling(&ms, s.x, s.y, s.z);
            D3DXMatrixRotationQuaternion(&mr, &r);
            D3DXMatrixTranslation(&mt, t.x, t.y, t.z);
            *outputs_[o].matrix = product(product(ms, mr), mt);
        }
    }

    UINT max_outputs_, max_sets_, max_events_;
    std::vector<Track> tracks_;
    std::vector<ID3DXAnimationSet*> sets_;
    std::vector<Output> outputs_;
    std::vector<Event> events_;
    struct TrackNames {
        ID3DXAnimationSet* set = nullptr;  // the set the indices were looked up in
        std::vector<UINT> index;          // per output; no_animation where the set has none
    };
    static constexpr UINT no_animation = 0xFFFFFFFFu;
    std::vector<TrackNames> names_;   // per track
    std::vector<double> positions_;  // per track, during write_outputs
    D3DXEVENTHANDLE next_handle_ = 0;
    double time_ = 0;
};

// Copies the arguments into a set description without animations. A null name becomes empty, and
// null callbacks mean none whatever the count says.
SetData make_data(const char* name, double ticks, D3DXPLAYBACK_TYPE playback, UINT callback_count,
                  const D3DXKEY_CALLBACK* callbacks) {
    SetData d;
    d.name = name ? name : "";
    d.ticks = ticks;
    d.playback = playback;
    if (callbacks) d.callbacks.assign(callbacks, callbacks + callback_count);
    return d;
}

}  // namespace

// Copies names and keys, so the caller's arrays can go once this returns. The callbacks' data
// pointers are kept as given and later handed to the handler.
HRESULT D3DXCreateKeyframedAnimationSet(const char* name, double ticks, D3DXPLAYBACK_TYPE playback, UINT count,
                                        const D3DXANIMATION_KEYS* animations, UINT callback_count,
                                        const D3DXKEY_CALLBACK* callbacks, ID3DXKeyframedAnimationSet** out) {
    if (!out || ticks <= 0 || (count && !animations)) return D3DERR_INVALIDCALL;
    SetData d = make_data(name, ticks, playback, callback_count, callbacks);
    for (UINT i = 0; i < count; ++i) {
        const D3DXANIMATION_KEYS& a = animations[i];
        Animation anim;
        anim.name = a.name ? a.name : "";
        // A null array counts as no keys whatever its count, and that part then samples as its
        // default.
        if (a.scale) anim.scale.assign(a.scale, a.scale + a.scale_count);
        if (a.rotation) anim.rotation.assign(a.rotation, a.rotation + a.rotation_count);
        if (a.translation) anim.translation.assign(a.translation, a.translation + a.translation_count);
        // bracket() and period() depend on time order. The stable sort keeps keys at equal times
        // in the order given, which decides which side of a jump each one is on.
        auto by_time = [](const auto& x, const auto& y) { return x.Time < y.Time; };
        std::stable_sort(anim.scale.begin(), anim.scale.end(), by_time);
        std::stable_sort(anim.rotation.begin(), anim.rotation.end(), by_time);
        std::stable_sort(anim.translation.begin(), anim.translation.end(), by_time);
        d.animations.push_back(std::move(anim));
    }
    *out = new KeyframedSet(std::move(d));
    return S_OK;
}

// Takes a buffer in the layout Compress and GetCompressedData write, plus the timing and callbacks
// that the buffer lacks.
HRESULT D3DXCreateCompressedAnimationSet(const char* name, double ticks, D3DXPLAYBACK_TYPE playback,
                                         ID3DXBuffer* compressed, UINT callback_count,
                                         const D3DXKEY_CALLBACK* callbacks, ID3DXCompressedAnimationSet** out) {
    if (!out || !compressed || ticks <= 0) return D3DERR_INVALIDCALL;
    *out = nullptr;
    SetData d = make_data(name, ticks, playback, callback_count, callbacks);
    // Keys stay in stored order, which is already time order when the buffer was written from a
    // sorted set. Malformed data leaves *out null.
    if (!deserialise(static_cast<const uint8_t*>(compressed->GetBufferPointer()), compressed->GetBufferSize(),
                     &d.animations))
        return D3DXERR_INVALIDDATA;
    *out = new CompressedSet(std::move(d));
    return S_OK;
}

HRESULT D3DXCreateAnimationController(UINT outputs, UINT sets, UINT tracks, UINT events,
                                      ID3DXAnimationController** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = new Controller(outputs, sets, tracks, events);
    return S_OK;
}

// Registers the matrix of each named frame in the tree: a frame first, then its children, then its
// next sibling. Recursion goes only down to children, so a long sibling chain costs no stack. A
// null root succeeds and does nothing.
HRESULT D3DXFrameRegisterNamedMatrices(D3DXFRAME* root, ID3DXAnimationController* controller) {
    if (!controller) return D3DERR_INVALIDCALL;
    for (D3DXFRAME* f = root; f; f = f->pFrameSibling) {
        // Unnamed frames are passed over but their children are still visited. The controller
        // keeps the address of the matrix inside the frame, so the frames must stay in place while
        // it is used; of two frames with one name, the later replaces the earlier.
        if (f->Name) controller->RegisterAnimationOutput(f->Name, &f->TransformationMatrix, nullptr, nullptr, nullptr);
        if (f->pFrameFirstChild) {
            const HRESULT hr = D3DXFrameRegisterNamedMatrices(f->pFrameFirstChild, controller);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}
