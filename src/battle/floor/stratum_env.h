// The floor's environment and scenery: after the floor map exists, the
// battle set-up dresses it for the 3D field scene. `load_env` copies the
// floor's field record into the map, reads the floor's environment file
// ("<folder>\<file>_env.txt", the field settings file) into the field's view
// settings, and builds the scenery from X-file models of the floor's own
// folder ("mesh\map\<folder>"):
//
//   "<folder>\<file>_NNx"       tiles 0 to 14, variants x = 'a', 'b', ...
//                               (the letters that exist in a row, at most 26)
//   "<folder>\<file>_bgNNx"     corridor pieces 1 to 5
//   "<folder>\<file>_water01a"  the water surface
//
// Every interior cell gets one model chosen from its neighbourhood: tile 5 on
// room floor, a corridor piece on corridors, a wall tile by the floor around
// it. A band of tile 14 surrounds the map ({6, 5, 6, 2} cells left, top,
// right, bottom, or {6, 7, 6, 1} when bit 2 of the field record's flag byte A
// is set; the cells where the side bands overlap the top and bottom bands get
// two models), and the water surface is laid out every 6 cells over the whole
// area. Tiles and pieces stand at height -0.05, water at 0, each cell at the
// world position of its grid point.
//
// Variant letters are drawn, cell by cell, from a copy of the floor's seed
// record, so that the same seed, mode and floor give the same scenery; the
// caller's record is left as it was. Modes: 0 any letter, 1 no letter of a
// tile index twice in a row (up to three redraws), 2 and above the base letter
// half of the time.
//
// Main thread only (models and meshes are main-thread objects).
#pragma once

#include "engine/xorshift.h"

#include <cstdint>
#include <vector>

struct FieldViewSettings;
class CModel;
namespace dunvel::field {
class CFieldMap;
}

namespace dunvel::stratum {

class implement_t;

// The field scene that receives a floor's environment.
struct field_holder_t {
    FieldViewSettings* settings = nullptr;  // the view settings; none: not written
    field::CFieldMap* map = nullptr;        // loads the scenery; none: no model can be made
    std::vector<CModel*>* models = nullptr;  // every model made is appended with one reference
};

// Dresses `floor` for the field (see the header comment). True when the
// environment file was read and every model was made; the scenery is built
// as far as it can be either way. A floor without an environment file gets
// the default view with the camera at yaw 50 degrees, pitch 25 degrees and
// distance 70; a folder without any tile gets no scenery at all.
[[nodiscard]] bool load_env(implement_t& floor, const field_holder_t& field, const xor128_engine& seed, int32_t mode,
                            const char* name);

}  // namespace dunvel::stratum
