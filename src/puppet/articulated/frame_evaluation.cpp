// Frame evaluation of a jointed figure: every keyed attribute of every part at
// the current frame, turned into one quad per drawn part and a draw order.
#include "puppet/articulated/frame_evaluation.h"

#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace articulated {

namespace {

// Stands for "not given" where a plain number could not: in xy[0] of VertexOffsets for missing
// offsets, and in the size axis that has no key yet.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDegreesToRadians = -0.017453292f;  // also turns the screen's y upward
// The order LT, RT, LB, RB is also the index order of colour entries, offset pairs, positions and
// vertices, so changing it here means changing it there too.
constexpr const char* kCorners[4] = {"LT", "RT", "LB", "RB"};

// ---- the state pool -------------------------------------------------------

struct state_pool_t {
    // Guards the free list alone; a vector taken from the pool belongs to its caller and is used
    // without the lock.
    std::mutex lock;
    std::vector<std::vector<PartState>> free;
};

state_pool_t& state_pool() {
    static state_pool_t pool;
    return pool;
}

// Hands out the vector returned last, or an empty one when the pool has none. Pooled vectors were
// cleared but kept their capacity, so the resize constructs count default states and allocates
// only when the capacity is too small. It runs after the lock is released.
std::vector<PartState> take_states(size_t count) {
    std::vector<PartState> states;
    {
        state_pool_t& pool = state_pool();
        std::lock_guard guard(pool.lock);
        if (!pool.free.empty()) {
            states = std::move(pool.free.back());
            pool.free.pop_back();
        }
    }
    states.resize(count);
    return states;
}

void give_states(std::vector<PartState>&& states) {
    // Destroying the states here is what makes the next resize build them afresh; otherwise the
    // flags, offsets and sizes of an earlier figure would carry over.
    states.clear();
    state_pool_t& pool = state_pool();
    std::lock_guard guard(pool.lock);
    pool.free.push_back(std::move(states));
}

// ---- values ---------------------------------------------------------------

// A value as a number: floats directly, other kinds converted; false when it
// cannot be.
bool to_number(const any::CAny& value, float& out) {
    // The common case skips the conversion. When the result is false, out is not written, so
    // callers can keep a default in it.
    if (value.kind() == any::CAny::kFloat) {
        out = value.real();
        return true;
    }
    if (value.kind() == any::CAny::kEmpty) return false;
    const any::CAny converted = any::convert_to_float(value);
    if (converted.kind() != any::CAny::kFloat) return false;
    out = converted.real();
    return true;
}

bool to_bool(const any::CAny& value, bool& out) {
    if (value.kind() == any::CAny::kEmpty) return false;
    const any::CAny converted = any::convert_to_bool(value);
    if (converted.kind() != any::CAny::kBool) return false;
    out = converted.boolean();
    return true;
}

bool to_integer(const any::CAny& value, int64_t& out) {
    if (value.kind() == any::CAny::kEmpty) return false;
    const any::CAny converted = any::convert_to_int64(value);
    if (converted.kind() != any::CAny::kInt64) return false;
    out = converted.int64();
    return true;
}

// The curve of key k towards n, the Bezier form's key frames filled in.
SrKeyCurve curve_between(const SrKeyframe& k, const SrKeyframe& n) {
    // Works on a copy because the start and end frames depend on the neighbouring key and must not
    // be written into the key itself.
    SrKeyCurve curve = k.curve;
    if (k.ipType == SR_IP_BEZIER) {
        curve.startKeyFrame = static_cast<float>(k.time);
        curve.endKeyFrame = static_cast<float>(n.time);
    }
    return curve;
}

float interpolate(const SrKeyframe& k, const SrKeyframe& n, float t, float a, float b) {
    return InterpolateKeyValue(k.ipType, curve_between(k, n), t, a, b);
}

// Reads a decimal number at `p` (advancing it past it); false when none.
bool next_number(const char*& p, float& out) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // Marks the place after the white space; if no digit follows, p returns here, so a lone sign
    // or point is not consumed.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, digits = true;
    }
    if (!digits) {
        p = start;
        return false;
    }
    // An exponent is taken only when a digit follows it: "2e3" is read whole, while "2em" yields 2
    // and leaves p at the e.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    out = static_cast<float>(SrReadNumber(std::string_view(start, static_cast<size_t>(p - start))));
    return true;
}

// Clamps before the cast, since converting an out-of-range float is undefined. The negated test
// also sends NaN to 0. Otherwise it rounds to nearest: 0.5 gives 0.5 * 255 + 0.5 = 128.
uint8_t to_byte(float x) {
    if (x >= 1.0f) return 255;
    if (!(x > 0.0f)) return 0;
    return static_cast<uint8_t>(std::trunc(x * 255.0f + 0.5f));
}

// Takes the components in the order r, g, b, a and packs them as AARRGGBB.
D3DCOLOR pack_colour(const float c[4]) {
    return (static_cast<D3DCOLOR>(to_byte(c[3])) << 24) | (static_cast<D3DCOLOR>(to_byte(c[0])) << 16) |
           (static_cast<D3DCOLOR>(to_byte(c[1])) << 8) | to_byte(c[2]);
}

// A stable sort of the draw list by its states' priorities that allocates
// nothing once warmed up: insertion up to 32 entries, else a bottom-up merge
// through a scratch list kept by the thread.
void sort_draw_list(std::vector<PartRecord*>& list) {
    // Strictly less, so equal priorities do not count as out of order. The priorities must not be
    // NaN, which ConvertKeyframes ensures through sort_key.
    const auto less = [](const PartRecord* a, const PartRecord* b) { return a->state->priority < b->state->priority; };
    const size_t n = list.size();
    if (n <= 32) {
        for (size_t i = 1; i < n; ++i) {
            PartRecord* moving = list[i];
            size_t j = i;
            // Stops at the first entry that is not greater, which leaves equal entries in their
            // order.
            for (; j > 0 && less(moving, list[j - 1]); --j) list[j] = list[j - 1];
            list[j] = moving;
        }
        return;
    }
    thread_local std::vector<PartRecord*> scratch;
    scratch.resize(n);
    PartRecord** from = list.data();
    PartRecord** to = scratch.data();
    // Merges neighbouring runs of 1, 2, 4 and so on entries, swapping the two buffers after each
    // pass. The min calls shorten or empty the last run when n is not a multiple of the run
    // length. std::merge takes equal entries from the left run first, which keeps the sort stable.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t mid = std::min(n, left + width);
            const size_t right = std::min(n, left + 2 * width);
            std::merge(from + left, from + mid, from + mid, from + right, to + left, less);
        }
        std::swap(from, to);
    }
    // The result lies in the scratch list after an odd number of passes: 40 entries take six
    // passes and end in the list itself, 100 take seven and need this copy.
    if (from != list.data()) std::copy(from, from + n, list.data());
}

// NaN compares false with everything, which would break the ordering that sorting and merging rely
// on, so it becomes the lowest key instead.
float sort_key(float x) { return std::isnan(x) ? -std::numeric_limits<float>::infinity() : x; }

// Offsets that are all zero count as absent too, so such a part stays a plain quad of four
// vertices without a centre.
bool offsets_present(const std::optional<VertexOffsets>& o) {
    if (!o || std::isnan(o->xy[0])) return false;
    for (const float v : o->xy)
        if (v != 0.0f) return true;
    return false;
}

// ---- cell selection -------------------------------------------------------

void select_cell(PartRecord& r, const SrAnimePack& pack, const SrKeyframe& k) {
    // The key's address serves as the cache test: while the frame stays within one key, no value
    // is read and no name is looked up.
    if (&k == r.cellKey) return;
    // Remembered before the search, so a key whose cell cannot be found is not searched again on
    // the following frames; the record then keeps its earlier cell and map.
    r.cellKey = &k;
    int64_t id = -1;
    if (!to_integer(k.value.lookup("mapId"), id)) id = -1;
    // Clamping before the narrowing keeps a huge id from wrapping round into a valid index.
    // Negative ids become -1, which fails the index test below and leaves the search by name.
    const int32_t mapId = static_cast<int32_t>(std::clamp<int64_t>(id, -1, std::numeric_limits<int32_t>::max()));
    const std::string name = ValueToString(k.value.lookup("name"));
    if (r.cell && r.cellMapId == mapId && r.cell->name == name) return;
    // Cells of one animation often share a map, so the current map is tried before the pack's
    // table.
    if (r.cellMap && r.cellMapId == mapId)
        if (SrCell* c = FindCell(r.cellMap, name)) {
            r.cell = c;
            return;
        }
    const auto& maps = pack.resolvedCellMaps;
    if (mapId >= 0 && static_cast<size_t>(mapId) < maps.size() && maps[static_cast<size_t>(mapId)])
        if (SrCell* c = FindCell(maps[static_cast<size_t>(mapId)], name)) {
            r.cellMapId = mapId;
            r.cellMap = maps[static_cast<size_t>(mapId)];
            r.cell = c;
            return;
        }
    // Last resort: the first map that has a cell of this name. The record stores the id that was
    // asked for, so a later key with the same id tries the map found here first.
    for (SrCellMap* map : maps) {
        if (!map) continue;
        if (SrCell* c = FindCell(map, name)) {
            r.cellMap = map;
            r.cell = c;
            r.cellMapId = mapId;
            return;
        }
    }
}

// ---- one attribute --------------------------------------------------------

void apply_attribute(CArticulated& fig, PartRecord& r, PartState& s, const SrAnimePack& pack, const SrAttribute& a) {
    // Finds the keys around the frame, works out the ratio between them and writes the value into
    // the state, or for a cell into the record. The attribute must have keys, because the lookup
    // below reads an entry without checking for an empty map; ConvertKeyframes skips attributes
    // without them.
    const int frame = fig.frame;
    // upper_bound gives the first key later than the frame, so k is the last key at or before it
    // and n the one after. With keys at 0 and 10, frame 4 lies between them and frame 10 uses the
    // second alone. Before the first key, k is that key and n stays null, so its value is held.
    auto it = a.keyByTime.upper_bound(frame);
    const SrKeyframe* k;
    const SrKeyframe* n = nullptr;
    if (it == a.keyByTime.begin()) {
        k = it->second;
    } else {
        k = std::prev(it)->second;
        if (it != a.keyByTime.end()) n = it->second;
    }
    float t = 0.0f;
    // Without a next key, or with a key that does not interpolate, t stays 0 and the value of k is
    // held.
    if (n && k->ipType != SR_IP_NONE) {
        // The first case avoids dividing by zero when both keys carry the same time. The
        // differences are taken in 64 bits so that distant times cannot overflow. Keys at 10 and
        // 20 give 0.4 at frame 14.
        t = k->time >= n->time ? 1.0f
                               : std::min(1.0f, static_cast<float>(int64_t{frame} - k->time) /
                                                    static_cast<float>(int64_t{n->time} - k->time));
    }
    // Exactly on a key its own value is read directly, so an unreadable next key does no harm
    // there.
    const bool interpolated = n && t != 0.0f;

    // Returns true only after writing the field. The cases below negate or convert to radians on
    // that condition, so that they change a value just read and not one left from before.
    const auto number = [&](float& field) {
        float v = 0.0f;
        if (interpolated) {
            if (!InterpolateAttribute(*k, *n, t, v)) return false;
        } else if (!to_number(k->value, v)) {
            return false;
        }
        field = v;
        return true;
    };
    // Between two keys a flag is interpolated as a number and is set above 0.5: going linearly
    // from 0 to 1, it switches on just after the halfway point.
    const auto flag = [&](bool& field) {
        if (interpolated) {
            float v = 0.0f;
            if (InterpolateAttribute(*k, *n, t, v)) field = v > 0.5f;
        } else {
            (void)to_bool(k->value, field);
        }
    };

    switch (a.tag) {
    // Cells do not blend; the key at or before the frame decides.
    case SR_TAG_CELL: select_cell(r, pack, *k); break;
    case SR_TAG_POSX: number(s.position.x); break;
    case SR_TAG_POSY:
        if (number(s.position.y)) s.position.y = -s.position.y;
        break;
    case SR_TAG_POSZ: number(s.position.z); break;
    case SR_TAG_ROTX:
        if (number(s.rotation.x)) s.rotation.x *= kDegreesToRadians;
        break;
    case SR_TAG_ROTY:
        if (number(s.rotation.y)) s.rotation.y *= kDegreesToRadians;
        break;
    case SR_TAG_ROTZ:
        if (number(s.rotation.z)) s.rotation.z *= kDegreesToRadians;
        break;
    case SR_TAG_SCLX: number(s.scale.x); break;
    case SR_TAG_SCLY: number(s.scale.y); break;
    case SR_TAG_ALPH: number(s.alpha); break;
    case SR_TAG_PRIO: number(s.priority); break;
    case SR_TAG_FLPH: flag(s.flipH); break;
    case SR_TAG_FLPV: flag(s.flipV); break;
    case SR_TAG_IFLH: flag(s.imageFlipH); break;
    case SR_TAG_IFLV: flag(s.imageFlipV); break;
    // A fresh state starts with hide set, so a part without keys for this attribute is hidden as
    // well, unless finish_record takes the parent's flag.
    case SR_TAG_HIDE:
        // Before its first key a part stays hidden.
        if (frame >= k->time) flag(s.hide);
        break;
    case SR_TAG_VCOL:
        s.vertexColour = interpolated ? InterpolateVertexColour(*k, *n, t) : ReadVertexColorKey(k->value);
        break;
    case SR_TAG_VERT:
        s.vertexOffsets = interpolated ? InterpolateVertexOffsets(*k, *n, t) : ParseVertexOffsets(k->value);
        // Dropping empty offsets here lets finish_record tell from the optional alone whether the
        // part needs a centre vertex.
        if (!offsets_present(s.vertexOffsets)) s.vertexOffsets.reset();
        break;
    case SR_TAG_PVTX: number(s.pivotOffset.x); break;
    case SR_TAG_PVTY: number(s.pivotOffset.y); break;
    case SR_TAG_SIZX:
    case SR_TAG_SIZY: {
        // Both axes start as NaN because a part may key just one of them; finish_record then takes
        // the other from the cell.
        if (!s.size) s.size = D3DXVECTOR2(kNaN, kNaN);
        number(a.tag == SR_TAG_SIZX ? s.size->x : s.size->y);
        break;
    }
    default: break;  // anchors, UV animation, bounds and user data do not move the figure
    }
}

// ---- finishing a record ---------------------------------------------------

void finish_record(CArticulated& fig, PartRecord& r) {
    // Turns the state into matrix, alpha, colours and vertices. The parent's matrix, alpha and
    // state are read here, so the parent must have been finished in the same evaluation, which the
    // parent-first record order provides.
    PartState& s = *r.state;
    const PartRecord* p = r.parent >= 0 ? &fig.parts[static_cast<size_t>(r.parent)] : nullptr;
    const SrCell* cell = r.cell;
    // A keyed size wins over the cell's; with neither, the extent is 0.
    const float w = s.size && !std::isnan(s.size->x) ? s.size->x : cell ? cell->size.x : 0.0f;
    const float h = s.size && !std::isnan(s.size->y) ? s.size->y : cell ? cell->size.y : 0.0f;

    D3DXMATRIX scaling, turn, move;
    D3DXMatrixScaling(&scaling, s.scale.x, s.scale.y, 1.0f);
    D3DXMatrixRotationYawPitchRoll(&turn, s.rotation.y, s.rotation.x, s.rotation.z);
    D3DXMatrixTranslation(&move, s.position.x, s.position.y, s.position.z);
    // D3DX matrices act on row vectors, so the leftmost factor applies first: scale, then
    // rotation, then position, and after that the parent's whole transform.
    s.M = scaling * turn * move;
    if (p) s.M = s.M * p->state->M;

    // q takes the image from its own rectangle, (0, 0) to (w, h), into the part's space. It stays
    // apart from M because children inherit M, and must not inherit this part's flips and pivot.
    D3DXMATRIX q, step;
    D3DXMatrixIdentity(&q);
    D3DXMATRIX flipX, flipY;
    D3DXMatrixScaling(&flipX, -1.0f, 1.0f, 1.0f);
    D3DXMatrixScaling(&flipY, 1.0f, -1.0f, 1.0f);
    // Mirrors about the middle of the image, so the rectangle stays in place: x becomes w - x, and
    // with w = 100 the point 30 moves to 70.
    if (s.imageFlipH) {
        D3DXMATRIX there, back;
        D3DXMatrixTranslation(&there, -w / 2.0f, 0.0f, 0.0f);
        D3DXMatrixTranslation(&back, w / 2.0f, 0.0f, 0.0f);
        q = q * there * flipX * back;
    }
    if (s.imageFlipV) {
        D3DXMATRIX there, back;
        D3DXMatrixTranslation(&there, 0.0f, -h / 2.0f, 0.0f);
        D3DXMatrixTranslation(&back, 0.0f, h / 2.0f, 0.0f);
        q = q * there * flipY * back;
    }
    // A pivot of 0 means the centre, hence the 0.5. With w = 100 and a pivot x of 0.5, px is 1 and
    // the image shifts by -100, putting its right edge on the origin. The y axis runs the other
    // way, so there the pivot is subtracted.
    const float px = 0.5f + (cell ? cell->pivot.x : 0.0f) + s.pivotOffset.x;
    const float py = 0.5f - (cell ? cell->pivot.y : 0.0f) - s.pivotOffset.y;
    D3DXMatrixTranslation(&step, -w * px, -h * py, 0.0f);
    q = q * step;
    // These flips come after the pivot shift and therefore mirror about the pivot, unlike the
    // image flips above.
    if (s.flipH) q = q * flipX;
    if (s.flipV) q = q * flipY;
    r.quad = q * s.M;

    r.blendCode = BlendCodeOf(r.part->alphaBlendType);
    // Opacity multiplies down the chain: a part at 0.5 under a parent at 0.5 gets 0.25. It is set
    // before the return below because children need it even when this part is not drawn.
    r.alpha = s.alpha * (p ? p->alpha : 1.0f);
    if (s.vertexColour) r.vertexColour = s.vertexColour;

    const bool hidden = p && r.rates[SR_TAG_HIDE] > 0.5f ? p->state->hide : s.hide;
    // A part that is not drawn still has its matrix and alpha by now, so its children can be
    // placed and drawn without it.
    if (!r.part->show || !r.cellMap || hidden) return;

    // Must precede ComputeVertexColours, which reads it to choose between four and five vertices.
    r.hasCentre = s.vertexOffsets ? 1 : 0;
    fig.ComputeVertexColours(r);

    float uv[5][2] = {};
    if (cell) {
        const float uLeft = cell->pos.x * r.cellMap->uvScale[0];
        const float vTop = cell->pos.y * r.cellMap->uvScale[1];
        const float uRight = (cell->pos.x + cell->size.x) * r.cellMap->uvScale[0];
        const float vBottom = (cell->pos.y + cell->size.y) * r.cellMap->uvScale[1];
        const float normal[4][2] = {{uLeft, vTop}, {uRight, vTop}, {uLeft, vBottom}, {uRight, vBottom}};
        // For a cell stored turned by a quarter in the texture: the corners of the quad take the
        // texture corners shifted by one step around the rectangle, so LT reads the lower left
        // one.
        const float turned[4][2] = {{uLeft, vBottom}, {uLeft, vTop}, {uRight, vBottom}, {uRight, vTop}};
        for (int i = 0; i < 4; ++i) {
            uv[i][0] = cell->rotated ? turned[i][0] : normal[i][0];
            uv[i][1] = cell->rotated ? turned[i][1] : normal[i][1];
        }
        // The middle of the rectangle is the same whether the cell is turned or not.
        uv[4][0] = uLeft + (uRight - uLeft) / 2.0f;
        uv[4][1] = vTop + (vBottom - vTop) / 2.0f;
    }

    r.positions[0] = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    r.positions[1] = D3DXVECTOR3(w, 0.0f, 0.0f);
    r.positions[2] = D3DXVECTOR3(0.0f, h, 0.0f);
    r.positions[3] = D3DXVECTOR3(w, h, 0.0f);
    r.positions[4] = D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f);
    // The offsets are added before the transform, so they follow the part's scale, rotation and
    // flips. The centre vertex moves to the centre of the sphere around the displaced corners; if
    // that cannot be computed, it stays in the middle of the undisplaced rectangle.
    if (s.vertexOffsets) {
        for (int i = 0; i < 4; ++i) {
            r.positions[i].x += s.vertexOffsets->xy[2 * i];
            r.positions[i].y += s.vertexOffsets->xy[2 * i + 1];
        }
        D3DXVECTOR3 centre;
        float radius = 0.0f;
        if (SUCCEEDED(D3DXComputeBoundingSphere(r.positions, 4, sizeof(D3DXVECTOR3), &centre, &radius)))
            r.positions[4] = centre;
    }
    const int count = r.hasCentre ? 5 : 4;
    for (int i = 0; i < count; ++i) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &r.positions[i], &r.quad);
        r.positions[i] = out;
        r.vertices[i].x = out.x;
        r.vertices[i].y = out.y;
        r.vertices[i].z = out.z;
        r.vertices[i].u = uv[i][0];
        r.vertices[i].v = uv[i][1];
    }
    // The list points into fig.parts, so it becomes invalid as soon as that vector is rebuilt.
    fig.drawList.push_back(&r);
}

}  // namespace

// ---- helpers --------------------------------------------------------------

int32_t BlendCodeOf(int32_t alphaBlendType) {
    switch (alphaBlendType) {
    case SR_BLEND_MIX: return BLEND_MIX;
    case SR_BLEND_MUL: return BLEND_MUL;
    case SR_BLEND_ADD: return BLEND_ADD;
    case SR_BLEND_SUB: return BLEND_SUB;
    default: return BLEND_NONE;
    }
}

// A null map gives null, so callers need not test the map first.
SrCell* FindCell(const SrCellMap* map, const std::string& name) { return map ? map->cellsByName.find_value(name) : nullptr; }

std::string ValueToString(const any::CAny& value) {
    if (const std::string* text = value.text()) return *text;
    if (value.kind() == any::CAny::kFloat) {
        char buffer[32];
        // %g drops trailing zeros, so the number 12 becomes "12" and can match a cell of that
        // name. It keeps six significant digits: 1234567 becomes "1.23457e+06".
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value.real()));
        return buffer;
    }
    if (value.kind() == any::CAny::kInt64) return std::to_string(value.int64());
    return {};
}

bool InterpolateAttribute(const SrKeyframe& k, const SrKeyframe& n, float t, float& out) {
    float a = 0.0f, b = 0.0f;
    if (!to_number(k.value, a) || !to_number(n.value, b)) return false;
    out = interpolate(k, n, t, a, b);
    return true;
}

void ParseColourValue(const any::CAny& value, VertexColourEntry& entry) {
    uint32_t c = 0;
    if (const std::string* text = value.text()) {
        // Reading stops at the first character that is no hexadecimal digit. "80FF0000" gives
        // alpha 128 / 255, red 1 and green and blue 0. Of more than eight digits the last eight
        // count, since the shift pushes the earlier ones out.
        for (const char ch : *text) {
            int digit;
            if (ch >= '0' && ch <= '9') digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
            else break;
            c = (c << 4) | static_cast<uint32_t>(digit);
        }
    } else {
        int64_t v = 0;
        if (!to_integer(value, v)) return;
        // Keeps the low 32 bits, so a colour stored as a negative number works as well: -1 is
        // FFFFFFFF, opaque white.
        c = static_cast<uint32_t>(v);
    }
    constexpr float kScale = 0.003921569f;
    entry.r = static_cast<float>((c >> 16) & 0xFF) * kScale;
    entry.g = static_cast<float>((c >> 8) & 0xFF) * kScale;
    entry.b = static_cast<float>(c & 0xFF) * kScale;
    entry.a = static_cast<float>(c >> 24) * kScale;
}

VertexColourKey ReadVertexColorKey(const any::CAny& value) {
    VertexColourKey key;
    const any::CAny& target = value.lookup("target");
    if (const std::string* text = target.text()) {
        if (*text == "whole") key.target = 0;
        else if (*text == "vertex") key.target = 1;
    } else if (int64_t v = 0; to_integer(target, v)) {
        key.target = static_cast<int32_t>(v);
    }
    const any::CAny& blend = value.lookup("blendType");
    if (const std::string* text = blend.text()) {
        // The numbers are those of BlendCode, which BlendVertexColour switches on. An unknown text
        // leaves 0, which that function treats like mix.
        if (*text == "mix") key.blendType = 1;
        else if (*text == "add") key.blendType = 2;
        else if (*text == "sub") key.blendType = 3;
        else if (*text == "mul") key.blendType = 4;
    } else if (int64_t v = 0; to_integer(blend, v)) {
        key.blendType = static_cast<int32_t>(v);
    }
    const auto read_entry = [](const any::CAny& m, VertexColourEntry& entry) {
        // An entry that is no map keeps its defaults, white at full rate.
        if (!m.map()) return;
        ParseColourValue(m.lookup("rgba"), entry);
        (void)to_number(m.lookup("rate"), entry.rate);
    };
    if (key.target == 1) {
        for (int i = 0; i < 4; ++i) read_entry(value.lookup(kCorners[i]), key.entries[i]);
    } else if (key.target == 0) {
        read_entry(value.lookup("color"), key.entries[0]);
    }
    return key;
}

// The result keeps the target and blend type of k; what is interpolated are the colours and rates.
// When the two keys differ in target, the entries of n are first rearranged to match k.
VertexColourKey InterpolateVertexColour(const SrKeyframe& k, const SrKeyframe& n, float t) {
    VertexColourKey from = ReadVertexColorKey(k.value);
    VertexColourKey to = ReadVertexColorKey(n.value);
    if (from.target != to.target) {
        if (to.target == 0) {
            // A colour for the whole part stands for four equal corners.
            for (int i = 1; i < 4; ++i) to.entries[i] = to.entries[0];
        } else if (to.target == 1 && from.target == 0) {
            // Going from a whole-part colour to corner colours, the corners are reduced to one
            // entry by the largest value of each component: reds of 0.2, 0.8, 0.5 and 0.1 give
            // 0.8.
            VertexColourEntry most{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            for (const VertexColourEntry& e : to.entries) {
                most.r = std::max(most.r, e.r);
                most.g = std::max(most.g, e.g);
                most.b = std::max(most.b, e.b);
                most.a = std::max(most.a, e.a);
                most.rate = std::max(most.rate, e.rate);
            }
            to.entries[0] = most;
        }
    }
    const int used = from.target == 0 ? 1 : from.target == 1 ? 4 : 0;
    for (int i = 0; i < used; ++i) {
        VertexColourEntry& e = from.entries[i];
        const VertexColourEntry& f = to.entries[i];
        e.r = interpolate(k, n, t, e.r, f.r);
        e.g = interpolate(k, n, t, e.g, f.g);
        e.b = interpolate(k, n, t, e.b, f.b);
        e.a = interpolate(k, n, t, e.a, f.a);
        e.rate = interpolate(k, n, t, e.rate, f.rate);
    }
    return from;
}

VertexOffsets ParseVertexOffsets(const any::CAny& value) {
    // Everything starts at 0, so corners missing from the map do not move; the NaN below is
    // replaced only once a readable x for LT turns up.
    VertexOffsets o{};
    o.xy[0] = kNaN;
    for (int i = 0; i < 4; ++i) {
        const any::CAny& corner = value.lookup(kCorners[i]);
        if (const any::CAny::list_t* list = corner.list()) {
            float v = 0.0f;
            if (!list->empty() && to_number((*list)[0], v)) o.xy[2 * i] = v;
            if (list->size() > 1 && to_number((*list)[1], v)) o.xy[2 * i + 1] = -v;
        } else if (const std::string* text = corner.text()) {
            // The two numbers are parted by white space: "10 -4" is stored as x = 10 and y = 4.
            // Without a second number y stays 0.
            const char* p = text->c_str();
            float v = 0.0f;
            if (next_number(p, v)) {
                o.xy[2 * i] = v;
                if (next_number(p, v)) o.xy[2 * i + 1] = -v;
            }
        }
    }
    return o;
}

std::optional<VertexOffsets> InterpolateVertexOffsets(const SrKeyframe& k, const SrKeyframe& n, float t) {
    const VertexOffsets a = ParseVertexOffsets(k.value);
    const VertexOffsets b = ParseVertexOffsets(n.value);
    const bool hasA = !std::isnan(a.xy[0]);
    const bool hasB = !std::isnan(b.xy[0]);
    if (hasA && hasB) {
        VertexOffsets out{};
        for (int i = 0; i < 8; ++i) out.xy[i] = interpolate(k, n, t, a.xy[i], b.xy[i]);
        return out;
    }
    // When just one key has offsets, they are used as they are, without fading towards zero.
    if (hasA) return a;
    if (hasB) return b;
    return std::nullopt;
}

void BlendVertexColour(const VertexColourEntry& e, const float base[4], int32_t blendType, float alpha, float out[4]) {
    // The rate weakens the key's colour before blending. For mix the base fills up the rest: red 1
    // at rate 0.25 over a base of 0.5 gives 0.25 + 0.75 * 0.5 = 0.625. Sums may leave the range 0
    // to 1; pack_colour clamps them later.
    const float v[4] = {e.r * e.rate, e.g * e.rate, e.b * e.rate, e.a * e.rate};
    for (int c = 0; c < 4; ++c) {
        switch (blendType) {
        case BLEND_ADD: out[c] = v[c] + base[c]; break;
        case BLEND_SUB: out[c] = base[c] - v[c]; break;
        case BLEND_MUL: out[c] = v[c] * base[c]; break;
        default: out[c] = v[c] + (1.0f - e.rate) * base[c]; break;
        }
    }
    out[3] *= alpha;
}

// ---- the figure's side ----------------------------------------------------

void CArticulated::ComputeVertexColours(PartRecord& r) const {
    // The record's alpha already contains the parents' share; the figure's own is multiplied in
    // here, so finish_record must have set r.alpha first.
    const float a = r.alpha * alpha;
    const int count = r.hasCentre ? 5 : 4;
    if (!r.vertexColour) {
        D3DCOLOR c = colour;
        if (a != 1.0f) {
            const float scaled = std::trunc(static_cast<float>(colour >> 24) * a + 0.5f);
            // The limits are tested before the cast, which is undefined for floats outside the
            // integer's range; NaN fails both tests and gives 0.
            const uint32_t byte = scaled >= 255.0f ? 255u : scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u;
            c = (colour & 0x00FFFFFFu) | (byte << 24);
        }
        for (int i = 0; i < count; ++i) r.vertices[i].diffuse = c;
        return;
    }
    const float base[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                           static_cast<float>(colour >> 24) / 255.0f};
    const VertexColourKey& key = *r.vertexColour;
    if (key.target == 0) {
        float c[4];
        BlendVertexColour(key.entries[0], base, key.blendType, a, c);
        const D3DCOLOR packed = pack_colour(c);
        for (int i = 0; i < count; ++i) r.vertices[i].diffuse = packed;
    } else if (key.target == 1) {
        float sum[4] = {};
        for (int i = 0; i < 4; ++i) {
            float c[4];
            BlendVertexColour(key.entries[i], base, key.blendType, a, c);
            r.vertices[i].diffuse = pack_colour(c);
            // Adds the colours before they are clamped to bytes, so the centre is the average of
            // the exact corner values.
            for (int j = 0; j < 4; ++j) sum[j] += c[j];
        }
        if (r.hasCentre) {
            for (float& v : sum) v /= 4.0f;
            r.vertices[4].diffuse = pack_colour(sum);
        }
    }
}

// Rebuilds the records in passes over the part animations, recording a part once its parent has
// been handled. If a child is listed before its parent, the first pass records the parent as 0 and
// the second the child as 1 with parent 0. ConvertKeyframes relies on this order.
void CArticulated::BindAnimation(const AnimationPair& pair) {
    frameDirty = true;
    parts.clear();
    // Its entries point into the records just destroyed, so both lists are cleared together.
    drawList.clear();
    if (!pair.pack || !pair.animation) return;
    const auto& animes = pair.animation->partAnimes;
    const size_t count = animes.size();
    std::vector<bool> handled(count, false);
    const auto handled_anime = [&](const SrPartAnime* anime) {
        for (size_t i = 0; i < count; ++i)
            if (animes[i].get() == anime) return static_cast<bool>(handled[i]);
        return true;  // not of this animation: nothing to wait for
    };
    for (;;) {
        bool waited = false;
        bool progress = false;
        for (size_t i = 0; i < count; ++i) {
            if (handled[i]) continue;
            SrPartAnime* anime = animes[i].get();
            // An animation without a part does not wait and gets no record; its children then find
            // no matching record and keep parent -1.
            if (anime->part && anime->parentAnime && !handled_anime(anime->parentAnime)) {
                waited = true;
                continue;
            }
            handled[i] = true;
            progress = true;
            if (!anime->part) continue;
            PartRecord record;
            record.index = static_cast<int32_t>(parts.size());
            record.anime = anime;
            record.part = anime->part;
            if (anime->parentAnime)
                for (const PartRecord& r : parts)
                    if (r.part == anime->parentAnime->part) {
                        record.parent = r.index;
                        break;
                    }
            parts.push_back(std::move(record));
        }
        // Nobody waited, so everything is handled. If some waited but others were handled, another
        // pass follows; each such pass handles at least one more, so the loop ends.
        if (!waited) break;
        if (!progress) {
            // Parents that form a cycle: those parts get no record.
            if (project && !project->cyclicPartsLogged) {
                project->cyclicPartsLogged = true;
                DebugPrintA("%s: error: %s \"%s\"", "articulated::CArticulated::BindAnimation",
                            "part parents form a cycle.", pair.animation->name.c_str());
            }
            break;
        }
    }
}

void ConvertKeyframes(CArticulated& fig, const AnimationPair& pair) {
    // Cleared before the early return too, so a figure with nothing to evaluate does not stay
    // marked as due.
    fig.frameDirty = false;
    fig.drawList.clear();
    if (fig.parts.empty() || !pair.pack || !pair.animation) {
        fig.verticesDirty = false;
        return;
    }
    fig.verticesDirty = true;
    // Sized once for all records and not resized while they are in use, because each record points
    // into this vector.
    std::vector<PartState> states = take_states(fig.parts.size());
    for (size_t i = 0; i < fig.parts.size(); ++i) {
        PartRecord& r = fig.parts[i];
        r.state = &states[i];
        r.rates = r.part->inheritRates.data();
        // The parent's pointer has already been resolved by now, so a chain of parts that inherit
        // this way ends up with the rates of its topmost ancestor.
        if (r.part->inheritType == SR_INHERIT_PARENT && r.parent >= 0) r.rates = fig.parts[static_cast<size_t>(r.parent)].rates;
        for (const auto& attribute : r.anime->attributes)
            if (!attribute->keys.empty()) apply_attribute(fig, r, *r.state, *pair.pack, *attribute);
        finish_record(fig, r);
    }
    if (fig.drawList.size() >= 2) {
        const int32_t mode =
            pair.animation->useOwnSettings ? pair.animation->settings.sortMode : pair.pack->settings.sortMode;
        // The small addition keeps a priority that interpolation left just below a whole number in
        // its place: 2.9995 becomes 3, while 2.5 becomes 2. The key overwrites the state's
        // priority, which nothing reads after the sort.
        if (mode == SR_SORT_PRIO) {
            // floor(priority + 0.001) as the key; a priority that is no number sorts first.
            for (PartRecord* r : fig.drawList) r->state->priority = sort_key(std::floor(r->state->priority + 0.001f));
        } else if (mode == SR_SORT_Z) {
            // Depth is the z translation of the finished quad matrix, so it includes the parents'
            // transforms.
            for (PartRecord* r : fig.drawList) r->state->priority = sort_key(r->quad._43);
        }
        // With other sort modes the list keeps the record order, parents before children.
        if (mode == SR_SORT_PRIO || mode == SR_SORT_Z) sort_draw_list(fig.drawList);
    }
    // The records outlive the states, so the pointers must go before the vector returns to the
    // pool. What drawing needs later, such as vertices and blend code, is held in the record
    // itself.
    for (PartRecord& r : fig.parts) r.state = nullptr;
    give_states(std::move(states));
}

}  // namespace articulated
