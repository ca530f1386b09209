// X files of the model tests: a text cube with three materials (the front
// face in the first, the other five faces in the second, none in the third)
// and the skinned two-bone model with its two animation sets, re-encoded as
// a binary X file by the X-file writer.
#pragma once

#include "platform/xfile_fixture.h"
#include "xfwrite/xfile_writer.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline constexpr char kCubeModel[] = R"(xof 0303txt 0032
Frame Box {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh Cube {
    8;
    -1.0;-1.0;-1.0;, 1.0;-1.0;-1.0;, 1.0;1.0;-1.0;, -1.0;1.0;-1.0;,
    -1.0;-1.0;1.0;, 1.0;-1.0;1.0;, 1.0;1.0;1.0;, -1.0;1.0;1.0;;
    6;
    4; 0, 3, 2, 1;,
    4; 4, 5, 6, 7;,
    4; 0, 4, 7, 3;,
    4; 1, 2, 6, 5;,
    4; 3, 7, 6, 2;,
    4; 0, 1, 5, 4;;
    MeshMaterialList {
      3; 6; 0, 1, 1, 1, 1, 1;;
      Material Front { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
      Material Sides { 0.0; 1.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
      Material Unused { 0.0; 0.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    }
  }
}
)";

// Writes the fixture to `path`, the skinned model as a binary X file.
inline void write_cube(const std::string& path) { std::ofstream(path, std::ios::binary) << kCubeModel; }

inline void write_skinned(const std::string& path) {
    const std::vector<uint8_t> binary = xfwrite::to_binary(kTwoBoneModel);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(binary.data()),
                                                static_cast<std::streamsize>(binary.size()));
}
