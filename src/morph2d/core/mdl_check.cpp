/*
 * Decides whether a model file can be used with plain indexing afterwards, and converts its byte
 * order in place. The header check comes first: it copies the section offsets and counts into the
 * access record and proves that each section lies inside the image. The data check then reads
 * values through that record and tests every stored index, run and flag that it covers, each step
 * leaning on ranges proved by the one before. The swap of the data also works from the record, so
 * it needs a header check that succeeded.
 */
#include "morph2d/core/mdl_check.h"

#include "morph2d/core/model_instance.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace morph2d::core {

namespace {

// Section numbers by content, for the checks below.
enum : int {
    kCounts = 0,
    // Names without a value count on from the last one given, so kPartParent is 9. A name inserted
    // into a row shifts the rest of that row to other sections.
    kPartIds = 3, kPartBinding, kPartKeyBegin, kPartKeyCount, kPartVisible, kPartEnabled, kPartParent,
    kDeformerIds = 11, kDeformerBinding, kDeformerVisible, kDeformerEnabled, kDeformerParentPart,
    kDeformerParentDeformer, kDeformerType, kDeformerTypeIndex,
    kWarpBinding = 19, kWarpKeyBegin, kWarpKeyCount, kWarpGridCount, kWarpRows, kWarpColumns,
    kRotationBinding = 25, kRotationKeyBegin, kRotationKeyCount,
    kMeshIds = 33, kMeshBinding, kMeshKeyBegin, kMeshKeyCount, kMeshVisible, kMeshEnabled, kMeshParentPart,
    kMeshParentDeformer, kMeshTexture, kMeshConstantFlags, kMeshVertexCount, kMeshUvBegin, kMeshIndexBegin,
    kMeshIndexCount, kMeshMaskBegin, kMeshMaskCount,
    kParameterIds = 50, kParameterRepeat = 54, kParameterDecimals, kParameterBindingBegin, kParameterBindingCount,
    kWarpKeyformPosition = 60, kRotationReflectX = 66, kRotationReflectY, kMeshKeyformPosition = 70,
    kBindingIndexList = 72, kKeyformBindingBegin, kKeyformBindingCount, kParameterBindingKeyBegin,
    kParameterBindingKeyCount, kMaskEntries = 80,
    kGroupObjectBegin = 81, kGroupObjectCount, kGroupSlots, kGroupMaximum, kGroupMinimum,
    kObjectType = 86, kObjectIndex, kObjectOpens,
    kGlueIds = 90, kGlueBinding, kGlueKeyBegin, kGlueKeyCount, kGlueFirst, kGlueSecond, kGlueInfoBegin,
    kGlueInfoCount, kGlueInfoIndices = 99,
    kWarpQuad = 101,
    kParameterKeyBegin = 103, kParameterKeyCount, kWarpColourBegin, kRotationColourBegin, kMeshColourBegin,
    kParameterType = 114, kParameterShapeBegin, kParameterShapeCount,
    kShapeParameterKeyBegin = 117, kShapeParameterKeyCount, kShapeParameterBase,
    kShapeKeyformParameter = 120, kShapeKeyformBegin, kShapeKeyformCount, kShapeConstraintBegin,
    kShapeConstraintCount,
    kWarpShapeTarget = 125, kWarpShapeBegin, kWarpShapeCount,
    kMeshShapeTarget = 128, kMeshShapeBegin, kMeshShapeCount,
    kConstraintIndexList = 131, kConstraintParameter, kConstraintValueBegin, kConstraintValueCount,
};

// Counts table entries by content.
enum : int {
    // The order is that of the file's counts table and cannot be changed freely. The blend shape
    // code uses the same positions as bare numbers: 5 for parameters, 26 for shape keyform
    // bindings, 27 and 28 for warp and mesh shapes.
    cParts = 0, cDeformers, cWarps, cRotations, cMeshes, cParameters, cPartKeyforms, cWarpKeyforms,
    cRotationKeyforms, cMeshKeyforms, cPositions, cBindingIndexList, cKeyformBindings, cParameterBindings,
    cKeys, cUvs, cVertexIndices, cMaskEntries, cGroups, cGroupObjects, cGlues, cGlueInfo, cGlueKeyforms,
    cMultiplyColours, cScreenColours, cShapeParameterBindings, cShapeKeyformBindings, cWarpShapes, cMeshShapes,
    cConstraintIndexList, cConstraints, cConstraintValues,
};

bool is_flag(int32_t v) { return v == 0 || v == 1; }
bool is_index(int32_t v, int32_t n) { return v >= 0 && v < n; }
// Here -1 is allowed and means none; mask entries and the groups that objects open are tested by
// the same rule.
bool is_parent(int32_t v, int32_t n) { return v >= -1 && v < n; }
// A begin/count pair within n; a count of 0 addresses nothing and passes.
bool is_run(int32_t begin, int32_t count, int32_t n) {
    if (count == 0) return true;
    // The sum is formed in 64 bits because begin and count may each be near the 32-bit maximum.
    return count > 0 && count <= n && begin >= 0 && begin < n && int64_t{begin} + count <= n;
}

// Each id is a field of fixed size that must hold a zero byte, so that it can be read as a C
// string without running into the next field.
bool ids_terminated(const mdl_access& m, int k, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!std::memchr(m.bytes(k, i, kIdBytes), 0, kIdBytes)) return false;
    return true;
}

// Every keyform of a run reads `points` x, y pairs from its position begin.
bool positions_inside(const mdl_access& m, int k_position, int32_t begin, int32_t count, int64_t points) {
    // The caller must already have checked that the run lies inside the keyforms, since each begin
    // is read by keyform index. A target of 12 points needs 24 floats from every begin.
    const int64_t floats = 2 * points;
    for (int32_t j = 0; j < count; ++j) {
        const int64_t at = m.i(k_position, begin + j);
        if (at < 0 || at + floats > m.count(cPositions)) return false;
    }
    return true;
}

// The largest keyform index a binding's combinations reach: each parameter
// binding adds stride x (its key index, at most key count - 1), the stride
// growing by each key count (first binding fastest). Saturates far above any
// count.
int64_t highest_keyform(const mdl_access& m, int32_t binding) {
    constexpr int64_t kCap = int64_t{1} << 40;
    const int32_t begin = m.i(kKeyformBindingBegin, binding);
    const int32_t n = m.i(kKeyformBindingCount, binding);
    int64_t stride = 1, highest = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t keys = m.i(kParameterBindingKeyCount, m.i(kBindingIndexList, begin + j));
        // With key counts 3 and 2, the first binding gives 0 + 1 * 2 = 2 and stride 3, the second
        // 2 + 3 * 1 = 5, so six keyforms are needed. A binding with one key adds nothing.
        if (keys > 1) highest = std::min(kCap, highest + std::min(kCap, stride) * (keys - 1));
        stride = std::min(kCap, stride * keys);
    }
    return highest;
}

// Objects of one kind: their binding and keyform run sections, and the
// number of keyforms of that kind.
bool combinations_fit(const mdl_access& m, int objects, int k_binding, int k_keyform_count) {
    for (int32_t i = 0; i < m.count(objects); ++i) {
        // An object whose binding has no parameters still reaches keyform 0, so a key count of 0
        // is refused here although is_run lets it pass.
        if (highest_keyform(m, m.i(k_binding, i)) >= m.i(k_keyform_count, i)) return false;
    }
    return true;
}

bool check_parts_and_deformers(const mdl_access& m) {
    const int32_t parts = m.count(cParts), deformers = m.count(cDeformers), bindings = m.count(cKeyformBindings);
    if (!ids_terminated(m, kPartIds, parts)) return false;
    for (int32_t i = 0; i < parts; ++i) {
        // A parent must have a smaller index than its child, which rules out cycles and lets one
        // walk in index order find every parent finished.
        const int32_t parent = m.i(kPartParent, i);
        if (!is_index(m.i(kPartBinding, i), bindings) ||
            !is_run(m.i(kPartKeyBegin, i), m.i(kPartKeyCount, i), m.count(cPartKeyforms)) ||
            !is_flag(m.i(kPartVisible, i)) || !is_flag(m.i(kPartEnabled, i)) || !is_parent(parent, parts) ||
            parent >= i)
            return false;
    }
    if (!ids_terminated(m, kDeformerIds, deformers)) return false;
    for (int32_t i = 0; i < deformers; ++i) {
        // The hierarchy step of a deformer reads its parent's opacity and scale and maps through
        // it, in index order, so the parent has to come first. Type 0 points into the warps and
        // type 1 into the rotations, which decides the count that bounds the type index.
        const int32_t parent = m.i(kDeformerParentDeformer, i), type = m.i(kDeformerType, i);
        if (!is_index(m.i(kDeformerBinding, i), bindings) || !is_flag(m.i(kDeformerVisible, i)) ||
            !is_flag(m.i(kDeformerEnabled, i)) || !is_parent(m.i(kDeformerParentPart, i), parts) ||
            !is_parent(parent, deformers) || parent >= i || (type != 0 && type != 1) ||
            !is_index(m.i(kDeformerTypeIndex, i), m.count(type == 0 ? cWarps : cRotations)))
            return false;
    }
    for (int32_t i = 0; i < m.count(cWarps); ++i) {
        // The product is taken in 64 bits so that large sides cannot wrap to a matching count.
        // Four columns by three rows need 5 * 4 = 20 points. At least one cell each way is
        // required because the warp mapping picks a cell and reads the points on both of its
        // sides.
        const int64_t rows = m.i(kWarpRows, i), columns = m.i(kWarpColumns, i);
        if (!is_index(m.i(kWarpBinding, i), bindings) ||
            !is_run(m.i(kWarpKeyBegin, i), m.i(kWarpKeyCount, i), m.count(cWarpKeyforms)) || rows <= 0 ||
            columns <= 0 || m.i(kWarpGridCount, i) != (columns + 1) * (rows + 1))
            return false;
    }
    for (int32_t i = 0; i < m.count(cRotations); ++i) {
        if (!is_index(m.i(kRotationBinding, i), bindings) ||
            !is_run(m.i(kRotationKeyBegin, i), m.i(kRotationKeyCount, i), m.count(cRotationKeyforms)))
            return false;
    }
    return true;
}

// Reviving reverses each triangle of a run in place. Two art meshes may share
// triangles, but runs that overlap out of step (begins not 3 apart) would move
// one mesh's index into a triangle of the other, past its vertex count.
bool index_runs_in_step(const mdl_access& m) {
    // The sums below fit in 32 bits only because the caller has already passed each mesh's index
    // run through is_run.
    std::vector<std::pair<int32_t, int32_t>> runs;  // begin, end
    for (int32_t i = 0; i < m.count(cMeshes); ++i) {
        const int32_t count = m.i(kMeshIndexCount, i);
        if (count > 0) runs.emplace_back(m.i(kMeshIndexBegin, i), m.i(kMeshIndexBegin, i) + count);
    }
    // Sorted by begin, a run can be compared with the reach of the runs before it instead of with
    // each of them.
    std::sort(runs.begin(), runs.end());
    int32_t cluster_end = -1, cluster_step = 0;
    for (const auto& [begin, end] : runs) {
        // A run that starts exactly at the end opens a new cluster. After the run 0 to 6, a run
        // from 3 to 9 shares whole triangles and passes, while one from 4 to 10 cuts across them
        // and is refused.
        if (begin < cluster_end) {
            if (begin % 3 != cluster_step) return false;
            // A run may end inside an earlier one, so the furthest end is kept: after 0 to 12 and
            // 3 to 6, the reach is still 12.
            cluster_end = std::max(cluster_end, end);
        } else {
            cluster_end = end;
            cluster_step = begin % 3;
        }
    }
    return true;
}

bool check_meshes_and_parameters(const mdl_access& m) {
    const int32_t meshes = m.count(cMeshes);
    if (!ids_terminated(m, kMeshIds, meshes)) return false;
    for (int32_t i = 0; i < meshes; ++i) {
        // Held in 64 bits so that the end of the UV run, begin plus two floats per vertex, cannot
        // overflow.
        const int64_t vertices = m.i(kMeshVertexCount, i), uv_begin = m.i(kMeshUvBegin, i);
        const int32_t index_begin = m.i(kMeshIndexBegin, i), index_count = m.i(kMeshIndexCount, i);
        if (!is_index(m.i(kMeshBinding, i), m.count(cKeyformBindings)) ||
            !is_run(m.i(kMeshKeyBegin, i), m.i(kMeshKeyCount, i), m.count(cMeshKeyforms)) ||
            !is_flag(m.i(kMeshVisible, i)) || !is_flag(m.i(kMeshEnabled, i)) ||
            !is_parent(m.i(kMeshParentPart, i), m.count(cParts)) ||
            !is_parent(m.i(kMeshParentDeformer, i), m.count(cDeformers)) || m.i(kMeshTexture, i) < 0 ||
            vertices < 0 || uv_begin < 0 || uv_begin + 2 * vertices > m.count(cUvs) ||
            !is_run(index_begin, index_count, m.count(cVertexIndices)) || index_count % 3 != 0 ||
            !is_run(m.i(kMeshMaskBegin, i), m.i(kMeshMaskCount, i), m.count(cMaskEntries)))
            return false;
        // Each index must name a vertex of this very mesh. A mesh without vertices therefore
        // passes only without indices.
        for (int32_t j = 0; j < index_count; ++j)
            if (m.h(79, index_begin + j) >= vertices) return false;
    }
    if (!index_runs_in_step(m)) return false;
    if (!ids_terminated(m, kParameterIds, m.count(cParameters))) return false;
    // Each parameter binding belongs to at most one parameter: the update
    // keeps one binding's key state per value, so a shared one would be
    // moved by two parameters in one update.
    std::vector<bool> owned(static_cast<size_t>(std::max(m.count(cParameterBindings), 0)), false);
    for (int32_t i = 0; i < m.count(cParameters); ++i) {
        const int32_t begin = m.i(kParameterBindingBegin, i), count = m.i(kParameterBindingCount, i);
        if (!is_flag(m.i(kParameterRepeat, i)) || m.i(kParameterDecimals, i) < 0 ||
            !is_run(begin, count, m.count(cParameterBindings)))
            return false;
        // The run was bounded just above, so j stays inside the table; with a count of 0 the body
        // never runs, whatever begin holds.
        for (int32_t j = begin; j < begin + count; ++j) {
            if (owned[static_cast<size_t>(j)]) return false;
            owned[static_cast<size_t>(j)] = true;
        }
    }
    return true;
}

bool check_keyforms_and_bindings(const mdl_access& m) {
    // The keyform runs and point counts used here were proved by the two checks that run before
    // this one, so the order of the calls matters.
    for (int32_t i = 0; i < m.count(cWarps); ++i) {
        if (!positions_inside(m, kWarpKeyformPosition, m.i(kWarpKeyBegin, i), m.i(kWarpKeyCount, i),
                              m.i(kWarpGridCount, i)))
            return false;
    }
    // Goes over all rotation keyforms in the table, whether or not a rotation refers to them.
    for (int32_t i = 0; i < m.count(cRotationKeyforms); ++i)
        if (!is_flag(m.i(kRotationReflectX, i)) || !is_flag(m.i(kRotationReflectY, i))) return false;
    for (int32_t i = 0; i < m.count(cMeshes); ++i) {
        if (!positions_inside(m, kMeshKeyformPosition, m.i(kMeshKeyBegin, i), m.i(kMeshKeyCount, i),
                              m.i(kMeshVertexCount, i)))
            return false;
    }
    // This loop and the next two bound the chain that highest_keyform follows: from an object's
    // binding to its index list entries, from those to the parameter bindings, and on to their key
    // counts. They must pass before the combinations are tested.
    for (int32_t i = 0; i < m.count(cBindingIndexList); ++i)
        if (!is_index(m.i(kBindingIndexList, i), m.count(cParameterBindings))) return false;
    for (int32_t i = 0; i < m.count(cKeyformBindings); ++i)
        if (!is_run(m.i(kKeyformBindingBegin, i), m.i(kKeyformBindingCount, i), m.count(cBindingIndexList)))
            return false;
    for (int32_t i = 0; i < m.count(cParameterBindings); ++i)
        if (!is_run(m.i(kParameterBindingKeyBegin, i), m.i(kParameterBindingKeyCount, i), m.count(cKeys)))
            return false;
    for (int32_t i = 0; i < m.count(cMaskEntries); ++i)
        if (!is_parent(m.i(kMaskEntries, i), m.count(cMeshes))) return false;
    // The keyform index of every combination must stay among the object's keyforms.
    return combinations_fit(m, cParts, kPartBinding, kPartKeyCount) &&
           combinations_fit(m, cWarps, kWarpBinding, kWarpKeyCount) &&
           combinations_fit(m, cRotations, kRotationBinding, kRotationKeyCount) &&
           combinations_fit(m, cMeshes, kMeshBinding, kMeshKeyCount);
}

// Groups are walked in index order and a part object hands its place to the
// group it opens, so that group must come later; the render orders reached
// must stay below the drawable count.
bool check_draw_order(const mdl_access& m) {
    const int32_t groups = m.count(cGroups), objects = m.count(cGroupObjects);
    for (int32_t g = 0; g < groups; ++g) {
        // Formed in 64 bits because a large maximum with a negative minimum would overflow 32. A
        // minimum of 0 and a maximum of 1000 give 1001 values; a maximum below the minimum gives
        // less than 1 and is refused.
        const int64_t range = int64_t{m.i(kGroupMaximum, g)} - m.i(kGroupMinimum, g) + 1;
        if (!is_run(m.i(kGroupObjectBegin, g), m.i(kGroupObjectCount, g), objects) || m.i(kGroupSlots, g) < 0 ||
            range < 1 || range > std::numeric_limits<int32_t>::max())
            return false;
    }
    for (int32_t o = 0; o < objects; ++o) {
        // Type 0 is a mesh and type 1 a part, which decides the table that bounds the object's
        // index.
        const int32_t type = m.i(kObjectType, o);
        if ((type != 0 && type != 1) || !is_index(m.i(kObjectIndex, o), m.count(type == 0 ? cMeshes : cParts)) ||
            !is_parent(m.i(kObjectOpens, o), groups))
            return false;
    }
    // The latest place at which each group can begin; a group that nothing opens stays at 0.
    std::vector<int64_t> highest_start(static_cast<size_t>(groups), 0);
    // A group is opened only by groups with a smaller index, so its latest start is final when the
    // loop reaches it.
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t begin = m.i(kGroupObjectBegin, g), count = m.i(kGroupObjectCount, g);
        // The places this group covers: one for each mesh, and for each part all the slots of the
        // group it opens.
        int64_t extent = 0;
        bool has_mesh = false;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t o = begin + j;
            if (m.i(kObjectType, o) == 0) {
                extent += 1;
                has_mesh = true;
                continue;
            }
            const int32_t opens = m.i(kObjectOpens, o);
            // This also refuses -1, so a part inside a group has to open one. It must come before
            // the slot count is read by that index.
            if (opens <= g) return false;
            extent += m.i(kGroupSlots, opens);
        }
        const int64_t start = highest_start[static_cast<size_t>(g)];
        // With five meshes, a first group of two meshes and a part that opens a group of three
        // slots has extent 5 and fits. A group without meshes hands out no render order itself, so
        // it is not tested.
        if (has_mesh && start + extent > m.count(cMeshes)) return false;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t o = begin + j;
            if (m.i(kObjectType, o) != 1) continue;
            const int32_t opens = m.i(kObjectOpens, o);
            int64_t& h = highest_start[static_cast<size_t>(opens)];
            // The opened group starts latest when everything else in this group is placed before
            // it. In the example of five that is 0 + 5 - 3 = 2, and three meshes there still end
            // at 5.
            h = std::max(h, start + extent - m.i(kGroupSlots, opens));
        }
    }
    return true;
}

bool check_glues(const mdl_access& m) {
    const int32_t meshes = m.count(cMeshes);
    if (!ids_terminated(m, kGlueIds, m.count(cGlues))) return false;
    for (int32_t i = 0; i < m.count(cGlues); ++i) {
        const int32_t first = m.i(kGlueFirst, i), second = m.i(kGlueSecond, i);
        const int32_t begin = m.i(kGlueInfoBegin, i), count = m.i(kGlueInfoCount, i);
        if (!is_index(m.i(kGlueBinding, i), m.count(cKeyformBindings)) ||
            !is_run(m.i(kGlueKeyBegin, i), m.i(kGlueKeyCount, i), m.count(cGlueKeyforms)) ||
            !is_index(first, meshes) || !is_index(second, meshes) || !is_run(begin, count, m.count(cGlueInfo)) ||
            count % 2 != 0)
            return false;
        // Read only after both mesh indices have passed, since they index the vertex counts.
        const int32_t first_vertices = m.i(kMeshVertexCount, first), second_vertices = m.i(kMeshVertexCount, second);
        // The entries alternate between a vertex of the first mesh and a vertex of the second,
        // which is why the count must be even and each half has its own limit.
        for (int32_t j = 0; j < count; j += 2) {
            if (m.h(kGlueInfoIndices, begin + j) >= first_vertices ||
                m.h(kGlueInfoIndices, begin + j + 1) >= second_vertices)
                return false;
        }
    }
    return combinations_fit(m, cGlues, kGlueBinding, kGlueKeyCount);
}

// Shapes of one target kind: every keyform binding of a shape reads the
// target's keyforms from its keyform begin, one per key of its parameter
// binding, each with the target's number of points.
bool check_shapes(const mdl_access& m, int shapes, int k_target, int k_begin, int targets, int keyforms,
                  int k_position) {
    for (int32_t i = 0; i < m.count(shapes); ++i) {
        // The count section is taken as the one right after the begin section, which holds for
        // both the warp and the mesh shapes in the list of sections.
        const int32_t target = m.i(k_target, i), begin = m.i(k_begin, i), count = m.i(k_begin + 1, i);
        if (!is_index(target, m.count(targets)) || !is_run(begin, count, m.count(cShapeKeyformBindings)))
            return false;
        const int64_t points =
            targets == cWarps ? m.i(kWarpGridCount, target) : m.i(kMeshVertexCount, target);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t b = begin + j;
            const int32_t keyform_begin = m.i(kShapeKeyformBegin, b);
            // The caller must have checked the parameter index of every keyform binding before,
            // because it is used here to look up the key count.
            const int32_t keys = m.i(kShapeParameterKeyCount, m.i(kShapeKeyformParameter, b));
            // is_run accepts any begin when the count is 0, yet the keyforms read are counted by
            // the keys. So the begin and the end by keys are bounded on their own.
            if (!is_run(keyform_begin, m.i(kShapeKeyformCount, b), m.count(keyforms)) || keyform_begin < 0 ||
                int64_t{keyform_begin} + keys > m.count(keyforms) ||
                !positions_inside(m, k_position, keyform_begin, keys, points))
                return false;
        }
    }
    return true;
}

bool check_version4(const mdl_access& m) {
    const int32_t parameters = m.count(cParameters), keys = m.count(cKeys);
    // Both colour tables have the same length, so one run test against that length covers the
    // multiply and the screen colours.
    if (m.count(cMultiplyColours) != m.count(cScreenColours)) return false;
    const int32_t colours = m.count(cMultiplyColours);
    for (int32_t i = 0; i < parameters; ++i) {
        if (!is_run(m.i(kParameterKeyBegin, i), m.i(kParameterKeyCount, i), keys)) return false;
    }
    // Colours are stored one per keyform, so the colour runs of warps, rotations and meshes take
    // their length from the key counts tested earlier.
    for (int32_t i = 0; i < m.count(cWarps); ++i)
        if (!is_run(m.i(kWarpColourBegin, i), m.i(kWarpKeyCount, i), colours)) return false;
    for (int32_t i = 0; i < m.count(cRotations); ++i)
        if (!is_run(m.i(kRotationColourBegin, i), m.i(kRotationKeyCount, i), colours)) return false;
    for (int32_t i = 0; i < m.count(cMeshes); ++i)
        if (!is_run(m.i(kMeshColourBegin, i), m.i(kMeshKeyCount, i), colours)) return false;
    for (int32_t i = 0; i < parameters; ++i) {
        if (!is_flag(m.i(kParameterType, i)) ||
            !is_run(m.i(kParameterShapeBegin, i), m.i(kParameterShapeCount, i), m.count(cShapeParameterBindings)))
            return false;
    }
    for (int32_t i = 0; i < m.count(cShapeParameterBindings); ++i) {
        // The base must be one of the binding's own keys, which also refuses a binding without any
        // keys.
        const int32_t count = m.i(kShapeParameterKeyCount, i);
        if (!is_run(m.i(kShapeParameterKeyBegin, i), count, keys) || !is_index(m.i(kShapeParameterBase, i), count))
            return false;
    }
    // Has to stay ahead of the shape checks, which follow these parameter indices without testing
    // them.
    for (int32_t i = 0; i < m.count(cShapeKeyformBindings); ++i) {
        if (!is_index(m.i(kShapeKeyformParameter, i), m.count(cShapeParameterBindings)) ||
            !is_run(m.i(kShapeConstraintBegin, i), m.i(kShapeConstraintCount, i), m.count(cConstraintIndexList)))
            return false;
    }
    if (!check_shapes(m, cWarpShapes, kWarpShapeTarget, kWarpShapeBegin, cWarps, cWarpKeyforms,
                      kWarpKeyformPosition) ||
        !check_shapes(m, cMeshShapes, kMeshShapeTarget, kMeshShapeBegin, cMeshes, cMeshKeyforms,
                      kMeshKeyformPosition))
        return false;
    for (int32_t i = 0; i < m.count(cConstraintIndexList); ++i)
        if (!is_index(m.i(kConstraintIndexList, i), m.count(cConstraints))) return false;
    // A constraint may have -1 for its parameter; the blend shape update then counts it as weight
    // 1.
    for (int32_t i = 0; i < m.count(cConstraints); ++i) {
        if (!is_parent(m.i(kConstraintParameter, i), parameters) ||
            !is_run(m.i(kConstraintValueBegin, i), m.i(kConstraintValueCount, i), m.count(cConstraintValues)))
            return false;
    }
    return true;
}

}  // namespace

// Four bytes are compared without a look at the size, so the image must hold at least that many.
bool has_magic(const uint8_t* image) { return std::memcmp(image, "MDL3", 4) == 0; }

bool check_header(const image_view& view, uint32_t version, mdl_access& out) {
    // The record is filled while the checks run, so after a false result it is incomplete and must
    // not be used.
    out.view = view;
    out.version = version == 0 ? 1 : version;
    for (uint32_t k = 0; k < kOffsetTableEntries && k < kSectionCount; ++k)
        out.offset[k] = view.u32(kHeaderOffsetTable + 4 * k);
    // Sections start after the header: a swap in place must never turn bytes
    // of the offset table into section values or the reverse.
    const uint64_t size = view.size;
    const uint64_t counts_at = out.offset[kCounts];
    // Tested before the counts are read. Offsets and sums are 64-bit, so an offset near the 32-bit
    // maximum cannot wrap round to a small end.
    if (counts_at < kHeaderEnd || counts_at % 4 != 0 || counts_at + 4 * kCountEntries > size) return false;
    for (int n = 0; n < kCountEntries; ++n) out.counts[static_cast<size_t>(n)] = view.i32(counts_at + 4 * n);
    uint64_t end = counts_at + 4 * kCountEntries;
    // Sections beyond the last one of this version are not tested, so their offsets must not be
    // relied on.
    for (int k = 1; k <= last_section(out.version); ++k) {
        const section_info& s = kSections[static_cast<size_t>(k)];
        const uint64_t start = out.offset[static_cast<size_t>(k)];
        uint64_t bytes = 64;  // the canvas
        if (s.kind != element::fixed) {
            const int32_t count = out.counts[static_cast<size_t>(s.count)];
            // Refused before the cast below, which would turn -1 into 4294967295 items.
            if (count < 0) return false;
            bytes = uint64_t{item_size(s.kind)} * static_cast<uint32_t>(count);
        }
        const uint32_t align = s.kind == element::half ? 2 : (s.kind == element::byte || s.kind == element::id) ? 1 : 4;
        // Sections must follow each other in number order without overlap, though gaps are
        // allowed. Five 2-byte values from byte 100 end at 110, so a section of words may follow
        // at 112 but not at 110.
        if (start > size || start + bytes > size || start < end || start % align != 0) return false;
        end = start + bytes;
    }
    return true;
}

bool check_data(const mdl_access& m) {
    // The order is part of the check: parts and deformers prove the counts that the meshes refer
    // to, and both prove the runs that the keyform, draw order and glue checks walk.
    if (!check_parts_and_deformers(m) || !check_meshes_and_parameters(m) || !check_keyforms_and_bindings(m) ||
        !check_draw_order(m) || !check_glues(m))
        return false;
    // The quad flags are looked at only from version 2 on.
    if (m.version >= 2) {
        for (int32_t i = 0; i < m.count(cWarps); ++i)
            if (!is_flag(m.i(kWarpQuad, i))) return false;
    }
    if (m.version >= 4 && !check_version4(m)) return false;
    // Every capacity and array of a model must fit the 32-bit instance size.
    return model_size(m) <= std::numeric_limits<uint32_t>::max();
}

void swap_header(uint8_t* image) {
    // Reverses the four bytes of each entry, so a second call restores the table.
    for (uint32_t k = 0; k < kOffsetTableEntries; ++k) {
        uint8_t* p = image + kHeaderOffsetTable + 4 * k;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

// Writes at the stored offsets without testing them, so the record must come from a successful
// header check of this same image.
void swap_data(uint8_t* image, const mdl_access& m) {
    auto swap_words = [&](uint64_t at, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            uint8_t* p = image + at + 4 * i;
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
    };
    swap_words(m.offset[0], kCountEntries);
    swap_words(m.offset[1], 5);  // the canvas floats; the flags byte stays
    // Stops at the last section of the version, the same limit up to which the header check proved
    // the offsets.
    for (int k = 2; k <= last_section(m.version); ++k) {
        const section_info& s = kSections[static_cast<size_t>(k)];
        const uint64_t n = static_cast<uint32_t>(m.count(s.count));
        const uint64_t at = m.offset[static_cast<size_t>(k)];
        // Sections of single bytes and of ids have no byte order and fall through both cases
        // untouched.
        if (s.kind == element::word) {
            swap_words(at, n);
        } else if (s.kind == element::half) {
            for (uint64_t i = 0; i < n; ++i) std::swap(image[at + 2 * i], image[at + 2 * i + 1]);
        }
    }
}

}  // namespace morph2d::core
