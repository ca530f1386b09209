// Triangle collision for a body walking over a field: `CollisionMesh` is the
// static form of an X mesh that a figure walks on (its triangles with their
// neighbours, per-face geometry, which faces count as floor, and the outline
// of the walkable area with data for every outline corner); `CollisionBody`
// is an upright cylinder standing on it (collision_body.h moves it).
//
// Promises:
//   - Every search starts at a face and spreads through face adjacency; the
//     flood searches take only faces whose bounding circle (x-z) comes within
//     the query's reach of its target. Visit marks are bits in one packed
//     array (a face bit and three edge bits per face) shared by the searches
//     of a mesh: one search at a time.
//   - A face counts as floor when its normal's y is above cos(90 degrees) in
//     single precision (slightly below 0): vertical walls are floor too.
//   - Vertex and face indices are 16-bit here: a mesh with more than 65,535
//     vertices or faces is refused as invalid mesh data; index buffers of
//     either width are read.
//   - A mesh given without materials gets one plain white material, so that
//     its faces are sorted into floor lists and can be walked on.
//   - Every log line is "Collision: %s: %s" with the operation's name and the
//     detail.
//
// The process-wide list holds every live mesh in creation order; the
// current mesh is the last one `Collision_Load` made, and when it is
// destroyed the last mesh of the list (or none) takes its place.
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dunvel::field {

// The floor limit: cos(90 degrees) worked out in single precision.
float CollisionFloorLimit();

struct CollisionFaceInfo {
    D3DXVECTOR3 normal;  // normalise((P0 - P1) x (P1 - P2))
    // Per edge i (corner i to i + 1): the horizontal perpendicular, pointing
    // from the edge into the face for a face whose normal points up.
    D3DXVECTOR3 edgeNormal[3];
};

// One vertex of the outline; all zero for vertices off it.
struct CollisionPointInfo {
    float cornerValue;  // outgoing edgeNormal . prevDir: 1 convex square corner, < 0 concave
    float prevYaw, nextYaw;  // yaw of the incoming and outgoing edgeNormal
    D3DXVECTOR3 prevDir;     // back along the incoming edge, flat, unit
    D3DXVECTOR3 nextDir;     // along the outgoing edge, flat, unit
    uint16_t prevPoint, nextPoint;  // 0xFFFF: none
    int32_t face;    // the outgoing edge's face
    int32_t linked;  // 1 once the incoming edge is known
    int32_t edge;    // the outgoing edge's index within `face`
    D3DXVECTOR3 prevNormal, nextNormal;
};

struct CollisionBody {
    D3DXVECTOR3 position{0, 0, 0};  // the cylinder's foot point
    D3DXVECTOR3 groundPoint{0, 0, 0};
    float radius = 0.0f;
    float height = 0.0f;
    int32_t face = -1;  // -1 or out of range: unknown
    uint32_t owner[3] = {0, 0, 0};  // the owner's, kept unchanged
    int32_t hitFace = -1, hitEdge = -1;  // the wall met by the last move
    uint32_t flags = 0;  // bit 0 airborne; bits 1 and 2 are cleared by every move
};

// A body with the working values of one placement or move.
struct CollisionQuery : CollisionBody {
    float radiusSq = 0.0f, halfHeight = 0.0f;
    D3DXVECTOR3 target{0, 0, 0}, displacement{0, 0, 0}, direction{0, 0, 0};
    float length = 0.0f, lengthSq = 0.0f;
    float reach = 0.0f;  // |displacement in x-z| + radius + 1

    CollisionQuery() = default;
    // A copy of the body with flag bits 1 and 2 cleared, aimed at its own position.
    explicit CollisionQuery(const CollisionBody& body);
    // Sets the target and works the other values out from the position.
    void Aim(const D3DXVECTOR3& to);
    CollisionBody Body() const { return static_cast<const CollisionBody&>(*this); }
};

struct CollisionMaterial {
    D3DMATERIAL9 mat;
    std::string texture;
};

// A face and, for the searches that give one, a point and squared distance.
struct CollisionHit {
    int32_t face = -1;
    int32_t edge = -1;
    D3DXVECTOR3 point{0, 0, 0};
    float distanceSq = 0.0f;
};

class CollisionMesh {
public:
    static constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;

    // Joins the mesh list with a reference count of 1.
    CollisionMesh();
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;
    // Leaves the list; the current mesh passes to the list's last one.
    ~CollisionMesh();

    void AddRef() { ++refCount; }
    // Lowers the count while it is 2 or more, else destroys the mesh.
    void Release();

    // Fills the mesh from a loaded X mesh (see the header's promises).
    HRESULT SetCollisionFromMesh(ID3DXMesh* mesh, const D3DXMATERIAL* materialList, DWORD materialCount);
    // Per-face data and the floor lists; logs "CreateFaceInfo: " "error." without
    // faces, positions or materials.
    void CreateFaceInfo();
    // Walks the outline and fills `points`.
    void CreatePointInfo();

    // The boundary edge that continues the outline at vertex v, going round v
    // from face f and skipping its edge `skip`; {-1, -1} when there is none.
    std::array<int32_t, 2> NextBoundaryEdge(int32_t f, int32_t skip, uint32_t v) const;

    // ---- searches ----
    // The floor face under the body (x-z) whose plane meets the vertical
    // line through the position nearest to it; the point is the position.
    CollisionHit FindFloorFaceUnder(const CollisionQuery& q);
    // The nearest point of any boundary edge moved inwards by the radius.
    CollisionHit NearestBoundaryPoint(const CollisionQuery& q);
    // The face under the body or the nearest outline point, then the point
    // kept a radius inside the outline and away from concave corners.
    CollisionHit FindFaceUnder(const CollisionQuery& q);
    // The floor face under `point` whose plane is nearest along the vertical.
    int32_t FindFloorFaceAtPoint(const D3DXVECTOR3& point);
    // Floods from `start`: the floor face holding the target (x-z) whose
    // plane meets the target's vertical line nearest to it.
    int32_t FloodFloorFace(const CollisionQuery& q, int32_t start);
    // The same without the triangle test; the point is where the plane meets
    // the vertical (untouched when nothing is found).
    int32_t FloodFloorPoint(const CollisionQuery& q, int32_t start, D3DXVECTOR3* point);
    // The first boundary edge (moved in by the radius) that the movement from
    // `from` to `to` crosses while heading at it (`horizontal` . edgeNormal < 0).
    CollisionHit FindWallHit(const CollisionQuery& q, int32_t start, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                             const D3DXVECTOR3& horizontal);
    // The nearest concave outline corner within a radius of the movement.
    CollisionHit FindCornerHit(const CollisionQuery& q, int32_t start, const D3DXVECTOR3& from,
                               const D3DXVECTOR3& to);

    uint32_t FaceCount() const { return static_cast<uint32_t>(faces.size()); }
    bool ValidFace(int32_t f) const { return f >= 0 && static_cast<uint32_t>(f) < FaceCount(); }
    bool IsBoundary(uint32_t f, int e) const { return adjacency[f][e] >= FaceCount(); }
    const D3DXVECTOR3& Corner(uint32_t f, int i) const { return positions[faces[f][i % 3]]; }
    // The face's material colour is pure red (255, 0, 0 in bytes).
    bool IsPureRed(int32_t f) const;

    int32_t refCount = 1;
    std::string name;
    std::vector<D3DXATTRIBUTERANGE> attributeRanges;
    std::vector<CollisionMaterial> materials;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<std::array<uint32_t, 3>> adjacency;
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;
    std::vector<uint32_t> visitBits;
    std::vector<D3DXVECTOR3> faceCentroid;
    std::vector<D3DXVECTOR3> faceBoxCentre;
    std::vector<float> faceRadius;
    std::vector<CollisionFaceInfo> faceInfo;
    std::vector<D3DXPLANE> facePlane;
    std::vector<std::vector<uint16_t>> floorFaces;  // per material
    std::vector<std::vector<uint16_t>> allFaces;    // per material
    std::vector<uint32_t> faceMaterial;
    float bestDistanceSq = 0.0f;
    std::vector<CollisionPointInfo> points;

private:
    void Clear();
    void ResetSearch();
    bool FaceVisited(uint32_t f) const { return visitBits[f >> 3] & (1u << (f & 7)); }
    void MarkFace(uint32_t f) { visitBits[f >> 3] |= 1u << (f & 7); }
    bool EdgeVisited(uint32_t f, int e) const { return visitBits[f >> 3] & (1u << ((f & 7) + 8 * (e + 1))); }
    void MarkEdge(uint32_t f, int e) { visitBits[f >> 3] |= 1u << ((f & 7) + 8 * (e + 1)); }
    bool Reaches(const CollisionQuery& q, uint32_t f) const;
    // Depth first from `start` over the faces the query reaches: `face` is
    // called on entering a face, `edge` for each of its edges in order and
    // answers whether to go across it.
    template <class OnFace, class OnEdge>
    void Flood(const CollisionQuery& q, int32_t start, OnFace face, OnEdge edge);
};

// Every live collision mesh, in creation order.
std::vector<CollisionMesh*>& CollisionMeshList();
// The collision mesh moves use when given none.
CollisionMesh*& CurrentCollision();

// Formats into a 4,096-byte buffer and writes the text to the log.
void PrintLogF(const char* format, ...);

// Loads the X file at `path` (ANSI code page) as a collision mesh that
// becomes the current one; `*out` gets it, or null on failure (logged).
HRESULT Collision_Load(CollisionMesh** out, const char* path);

}  // namespace dunvel::field
