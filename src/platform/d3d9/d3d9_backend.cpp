// Comparison and description of device states, and the null backend.
#include "platform/d3d9/d3d9_backend.h"

#include "platform/testing.h"

#include <atomic>
#include <cstring>
#include <sstream>

namespace platform::d3d9 {
namespace {

// Compares two device states, puts their differences into words, and provides a backend that draws
// nothing. That backend counts each clear and draw; while this flag is set it also logs the call
// with its data and the state it ran under. The flag is shared by all null backends in the process
// and may be switched from another thread. draws_unread tells a caller when a draw would only be
// counted.
std::atomic<bool> records_wanted{false};

// Compares representations, not values: 0.0f and -0.0f differ, while a NaN equals an identical
// NaN. That suits a check that a state was restored exactly, where float comparison would call a
// kept NaN a change.
template <class T> bool same_bytes(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_light(const light_slot_t& a, const light_slot_t& b) {
    return a.enabled == b.enabled && same_bytes(a.light, b.light);
}

bool same_stream(const stream_t& a, const stream_t& b) {
    return a.buffer == b.buffer && a.offset == b.offset && a.stride == b.stride;
}

}  // namespace

// Bound objects are equal only if they are the same object; two buffers with the same contents
// differ.
bool operator==(const device_state_t& a, const device_state_t& b) {
    if (a.render != b.render || a.sampler != b.sampler || a.stage != b.stage || a.fvf != b.fvf ||
        a.declaration != b.declaration ||
        a.textures != b.textures || a.indices != b.indices || a.render_target != b.render_target ||
        a.depth_stencil != b.depth_stencil || !same_bytes(a.scissor, b.scissor))
        return false;
    if (!same_bytes(a.transform, b.transform) || !same_bytes(a.viewport, b.viewport) ||
        !same_bytes(a.material, b.material) || !same_bytes(a.clip_planes, b.clip_planes))
        return false;
    for (DWORD i = 0; i < stream_count; ++i) {
        if (!same_stream(a.streams[i], b.streams[i])) return false;
    }
    // Equal sizes let the loop below test one end only. Walking both maps in step relies on equal
    // maps giving their keys in the same order.
    if (a.lights.size() != b.lights.size()) return false;
    for (auto ia = a.lights.begin(), ib = b.lights.begin(); ia != a.lights.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !same_light(ia->second, ib->second)) return false;
    }
    return true;
}

// Writes one line per difference and returns an empty string for equal states. It covers the same
// members as operator==, so a member added there needs a line here too, or unequal states could
// give no text. Values print as decimal DWORDs: turning D3DRS_ZENABLE off gives "render state 7: 1
// -> 0", and a float state of 1.0f shows as 1065353216.
std::string describe_difference(const device_state_t& before, const device_state_t& after) {
    std::ostringstream out;
    for (DWORD i = 0; i < render_state_slots; ++i) {
        if (before.render[i] != after.render[i])
            out << "render state " << i << ": " << before.render[i] << " -> " << after.render[i] << "\n";
    }
    for (DWORD s = 0; s < sampler_count; ++s) {
        for (DWORD i = 0; i < sampler_state_slots; ++i) {
            if (before.sampler[s][i] != after.sampler[s][i])
                out << "sampler " << s << " state " << i << ": " << before.sampler[s][i] << " -> "
                    << after.sampler[s][i] << "\n";
        }
    }
    for (DWORD s = 0; s < stage_count; ++s) {
        for (DWORD i = 0; i < stage_state_slots; ++i) {
            if (before.stage[s][i] != after.stage[s][i])
                out << "stage " << s << " state " << i << ": " << before.stage[s][i] << " -> " << after.stage[s][i]
                    << "\n";
        }
    }
    for (DWORD t = 0; t < transform_slots; ++t) {
        if (!same_bytes(before.transform[t], after.transform[t])) out << "transform " << t << "\n";
    }
    if (!same_bytes(before.viewport, after.viewport)) out << "viewport\n";
    if (!same_bytes(before.material, after.material)) out << "material\n";
    for (DWORD i = 0; i < texture_slots; ++i) {
        if (before.textures[i] != after.textures[i]) out << "texture " << i << "\n";
    }
    if (before.fvf != after.fvf) out << "fvf: " << before.fvf << " -> " << after.fvf << "\n";
    if (before.declaration != after.declaration) out << "vertex declaration\n";
    for (DWORD i = 0; i < stream_count; ++i) {
        if (!same_stream(before.streams[i], after.streams[i])) out << "stream " << i << "\n";
    }
    if (before.indices != after.indices) out << "indices\n";
    if (before.render_target != after.render_target) out << "render target\n";
    if (before.depth_stencil != after.depth_stencil) out << "depth stencil\n";
    if (!same_bytes(before.scissor, after.scissor)) out << "scissor\n";
    for (DWORD i = 0; i < clip_plane_count; ++i) {
        if (!same_bytes(before.clip_planes[i], after.clip_planes[i])) out << "clip plane " << i << "\n";
    }
    // Changed and removed lights give the same line here; the second loop is needed for indices
    // that exist only in after.
    for (const auto& [index, slot] : before.lights) {
        auto it = after.lights.find(index);
        if (it == after.lights.end() || !same_light(slot, it->second)) out << "light " << index << "\n";
    }
    for (const auto& [index, slot] : after.lights) {
        if (!before.lights.contains(index)) out << "light " << index << " added\n";
    }
    return out.str();
}

// Looks at the last record only, so the states A, B, A make three copies. The copy is const and
// apart from the live state, so later Set calls do not alter what a record shows.
std::shared_ptr<const device_state_t> null_backend_t::keep(const device_state_t& state) {
    // Consecutive calls under one state share a copy.
    if (!log.empty() && log.back().state && *log.back().state == state) return log.back().state;
    return std::make_shared<const device_state_t>(state);
}

void null_backend_t::clear(const device_state_t& state, const clear_call_t& call) {
    // Counted before the flag is tested, so the total includes calls that are not logged.
    ++clears_;
    // Relaxed order is enough, as the flag is a plain switch and announces no other data.
    if (!records_wanted.load(std::memory_order_relaxed)) return;
    draw_record_t r;
    r.kind = draw_record_t::kind_t::clear;
    r.rects.assign(call.rects.begin(), call.rects.end());
    r.flags = call.flags;
    r.color = call.color;
    r.z = call.z;
    r.stencil = call.stencil;
    // Must come before the push: keep compares with log.back(), which has to be the previous call.
    r.state = keep(state);
    log.push_back(std::move(r));
}

void null_backend_t::draw(const device_state_t& state, const draw_call_t& call) {
    ++draws_;
    if (!records_wanted.load(std::memory_order_relaxed)) return;
    draw_record_t r;
    r.kind = draw_record_t::kind_t::draw;
    r.type = call.type;
    r.primitive_count = call.primitive_count;
    r.min_vertex = call.min_vertex;
    r.vertex_count = call.vertex_count;
    r.stride = call.stride;
    // Copied into the record, so it does not depend on the caller's data after the call returns.
    r.vertices.assign(call.vertices.begin(), call.vertices.end());
    r.indices.assign(call.indices.begin(), call.indices.end());
    r.index_format = call.index_format;
    r.state = keep(state);
    log.push_back(std::move(r));
}

}  // namespace platform::d3d9

// True when draw would return right after counting, leaving vertices and indices unread. The null
// test comes first because it guards backend_of. The cast is made on a pointer, so another kind of
// backend gives null instead of an exception.
bool platform::draws_unread(IDirect3DDevice9* device) {
    return device && !platform::d3d9::records_wanted.load(std::memory_order_relaxed) &&
           dynamic_cast<const platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device)) != nullptr;
}

// Switching off stops new records but does not clear those already logged.
void platform::testing::record_null_draws(bool on) { platform::d3d9::records_wanted.store(on); }
bool platform::testing::null_draws_recorded() { return platform::d3d9::records_wanted.load(); }
