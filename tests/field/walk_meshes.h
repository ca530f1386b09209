// Text X files of floors to walk on, made from square cells: a cell (i, j)
// of side `size` covers x in [i, i + 1) x size and z in [j, j + 1) x size,
// split into two upward-facing triangles; cells share their corner
// vertices, so neighbouring cells are adjacent. Each floor has a material
// (a diffuse colour), and may be lifted by a height function.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace walk_meshes {

struct floor_t {
    std::vector<std::pair<int, int>> cells;
    float size = 1.0f;
    float y = 0.0f;
    float r = 0.8f, g = 0.8f, b = 0.8f;  // diffuse
    std::function<float(float, float)> height;  // added to y; may be empty
};

inline std::string x_text(const std::vector<floor_t>& floors) {
    std::vector<float> xyz;
    std::vector<int> tri;
    std::vector<int> material;
    for (size_t m = 0; m < floors.size(); ++m) {
        const floor_t& f = floors[m];
        std::map<std::pair<int, int>, int> made;
        auto vertex = [&](int i, int j) {
            auto [it, added] = made.emplace(std::make_pair(i, j), static_cast<int>(xyz.size() / 3));
            if (added) {
                const float x = i * f.size, z = j * f.size;
                xyz.push_back(x);
                xyz.push_back(f.y + (f.height ? f.height(x, z) : 0.0f));
                xyz.push_back(z);
            }
            return it->second;
        };
        for (auto [i, j] : f.cells) {
            const int v00 = vertex(i, j), v10 = vertex(i + 1, j), v01 = vertex(i, j + 1), v11 = vertex(i + 1, j + 1);
            tri.insert(tri.end(), {v00, v01, v11, v00, v11, v10});
            material.push_back(static_cast<int>(m));
            material.push_back(static_cast<int>(m));
        }
    }
    std::string out = "xof 0303txt 0032\nMesh Floor {\n" + std::to_string(xyz.size() / 3) + ";\n";
    char buf[96];
    for (size_t v = 0; v < xyz.size() / 3; ++v) {
        std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%s\n", xyz[v * 3], xyz[v * 3 + 1], xyz[v * 3 + 2],
                      v + 1 < xyz.size() / 3 ? "," : ";");
        out += buf;
    }
    out += std::to_string(tri.size() / 3) + ";\n";
    for (size_t t = 0; t < tri.size() / 3; ++t) {
        std::snprintf(buf, sizeof buf, "3;%d,%d,%d;%s\n", tri[t * 3], tri[t * 3 + 1], tri[t * 3 + 2],
                      t + 1 < tri.size() / 3 ? "," : ";");
        out += buf;
    }
    out += "MeshMaterialList {\n" + std::to_string(floors.size()) + ";\n" + std::to_string(material.size()) + ";\n";
    for (size_t i = 0; i < material.size(); ++i)
        out += std::to_string(material[i]) + (i + 1 < material.size() ? ",\n" : ";;\n");
    for (const floor_t& f : floors) {
        std::snprintf(buf, sizeof buf, "Material {\n%.6f;%.6f;%.6f;1.0;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n", f.r,
                      f.g, f.b);
        out += buf;
    }
    out += "}\n}\n";
    return out;
}

inline floor_t grid(int w, int h, float size) {
    floor_t f;
    f.size = size;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) f.cells.emplace_back(i, j);
    return f;
}

// A square of side 4 from two triangles.
inline std::string square() { return x_text({grid(1, 1, 4.0f)}); }

// An L of three 2 x 2 cells: x 0..4 by z 0..2, and x 0..2 by z 2..4; the
// inner corner is at (2, 0, 2).
inline std::string l_floor() {
    floor_t f;
    f.size = 2.0f;
    f.cells = {{0, 0}, {1, 0}, {0, 1}};
    return x_text({f});
}

// A room of 8 x 8 in 1 x 1 cells; its outline is the wall.
inline std::string room() { return x_text({grid(8, 8, 1.0f)}); }

// A pure red floor at y 2 over a grey one at y 0, both 4 x 4.
inline std::string red_over_grey() {
    floor_t red = grid(2, 2, 2.0f), grey = grid(2, 2, 2.0f);
    red.y = 2.0f;
    red.r = 1.0f, red.g = 0.0f, red.b = 0.0f;
    return x_text({red, grey});
}

// A rolling terrain of 100 x 100 cells (20,000 faces), 1 unit each.
inline std::string terrain() {
    floor_t f = grid(100, 100, 1.0f);
    f.height = [](float x, float z) { return 0.5f * std::sin(x * 0.3f) + 0.4f * std::cos(z * 0.23f); };
    return x_text({f});
}

}  // namespace walk_meshes
