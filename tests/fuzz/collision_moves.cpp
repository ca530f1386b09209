// Collision meshes and the bodies moved over them. The first byte chooses:
// odd, the rest is an X file (our reader) made into a collision mesh, and a
// fixed walk runs over whatever loaded; even, the rest is a walk over a
// fixture floor (an L of cells with a red floor above part of it). A walk is
// a radius byte, then moves of four bytes: dx, dy, dz (signed, in 1/16) and
// a byte whose low bit throws the body into the air and whose next bit
// places it anew. Nothing may crash or read outside the mesh's arrays, and
// a body that keeps a face keeps a finite position.
#include "../field/walk_meshes.h"
#include "engine/log.h"
#include "field/collision_body.h"
#include "field/collision_mesh.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using dunvel::field::CollisionBody;
using dunvel::field::CollisionMesh;

bool load_into(CollisionMesh& mesh, const uint8_t* data, size_t size) {
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* x = nullptr;
    if (FAILED(D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                         &materials, nullptr, &count, &x)))
        return false;
    const auto* list = materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
    const HRESULT hr = mesh.SetCollisionFromMesh(x, list, list ? count : 0);
    x->Release();
    if (materials) materials->Release();
    return SUCCEEDED(hr);
}

CollisionMesh* fixture() {
    static CollisionMesh* mesh = [] {
        walk_meshes::floor_t l;
        l.size = 2.0f;
        l.cells = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}, {1, 2}};
        walk_meshes::floor_t red = walk_meshes::grid(1, 1, 2.0f);
        red.y = 1.5f;
        red.r = 1.0f, red.g = 0.0f, red.b = 0.0f;
        const std::string text = walk_meshes::x_text({l, red});
        auto* m = new CollisionMesh();
        if (!load_into(*m, reinterpret_cast<const uint8_t*>(text.data()), text.size())) __builtin_trap();
        return m;
    }();
    return mesh;
}

void check(const CollisionMesh& mesh, const CollisionBody& body) {
    if (body.face >= 0 && !mesh.ValidFace(body.face)) __builtin_trap();
    if (body.hitFace >= 0 && (!mesh.ValidFace(body.hitFace) || body.hitEdge < 0 || body.hitEdge > 2)) __builtin_trap();
    if (body.face >= 0 && !(std::isfinite(body.position.x) && std::isfinite(body.position.y) &&
                            std::isfinite(body.position.z)))
        __builtin_trap();
}

void walk(CollisionMesh& mesh, const uint8_t* data, size_t size) {
    if (size == 0) return;
    CollisionBody body;
    body.radius = 0.1f + static_cast<float>(data[0]) / 64.0f;
    body.height = 1.8f;
    (void)dunvel::field::PlaceBody(&mesh, &body, D3DXVECTOR3(1.0f, 0.5f, 1.0f));
    check(mesh, body);
    for (size_t i = 1; i + 4 <= size; i += 4) {
        const D3DXVECTOR3 d(static_cast<int8_t>(data[i]) / 16.0f, static_cast<int8_t>(data[i + 1]) / 16.0f,
                            static_cast<int8_t>(data[i + 2]) / 16.0f);
        if (data[i + 3] & 2) (void)dunvel::field::PlaceBody(&mesh, &body, d);
        if (data[i + 3] & 1) body.flags |= 1;
        dunvel::field::MoveBodyStepped(&mesh, &body, d);
        check(mesh, body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogEnabled = 0;
    if (size == 0) return 0;
    if (data[0] & 1) {
        CollisionMesh mesh;
        if (load_into(mesh, data + 1, size - 1)) {
            static const uint8_t kWalk[] = {40, 16, 0, 16, 0, 0, 0, 48, 2, 0x90, 0, 0x90, 0, 20, 40, 0, 1, 0, 0, 24, 0};
            walk(mesh, kWalk, sizeof kWalk);
        }
    } else {
        walk(*fixture(), data + 1, size - 1);
    }
    return 0;
}
