/*
 * Dresses a finished floor with models: it loads the field settings, picks a mesh for each cell
 * from the cell's neighbours, and places solid bands and optional water around the grid. load_env
 * drives one dresser_t through reading the environment, counting the tile variants and building.
 * The counts must come before the build, because tile choice falls back on them. Letter draws
 * share one private copy of the seed engine, so the order in which tiles are placed decides which
 * variants appear. Failures are gathered in one flag and the build carries on past them.
 */
#include "battle/floor/stratum_env.h"

#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "engine/archive.h"
#include "engine/field_view.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/field_settings.h"
#include "field/material_extension.h"
#include "platform/d3dx9.h"

#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace dunvel::stratum {

namespace {

constexpr int32_t kMeshKind = 21;  // "mesh\map\%s", default extension ".x"
constexpr int kTileCount = 15;
constexpr int kFloorTile = 5;
// Stands in for a tile that has no variants, and fills the bands around the grid.
constexpr int kSolidTile = 14;
// One variant for each letter from 'a' to 'z'.
constexpr int kMaxVariants = 26;
constexpr float kTileHeight = -0.05f;
constexpr int kWaterStep = 6;  // cells between two water surfaces

// The camera of a floor without an environment file.
constexpr float kDefaultYaw = 0.8726646f;    // 50 degrees
constexpr float kDefaultDistance = 70.0f;
constexpr float kDefaultPitch = 0.4363323f;  // 25 degrees

// Widths in cells of the bands around the floor. As the bands use them, they include the floor's
// own outermost row or column: a left margin of 6 covers x from -5 to 0.
struct margins_t {
    int left, top, right, bottom;
};

// Lives for one load_env call. It keeps references to the floor and the field holder, so both must
// outlive it, but copies the engine, so the caller's seed is not advanced.
class dresser_t {
public:
    dresser_t(implement_t& floor, const field_holder_t& field, const xor128_engine& seed, int32_t mode,
              std::string folder, std::string file)
        : floor_(floor), field_(field), engine_(seed), mode_(mode), folder_(std::move(folder)),
          file_(std::move(file)), cells_(floor.cells()), width_(static_cast<int>(floor.width())),
          height_(static_cast<int>(floor.height())) {}

    bool read_environment();
    // Counts the variants of every tile; false when there is no tile at all.
    bool count_tiles();
    void build();
    [[nodiscard]] bool all_made() const { return all_made_; }

private:
    // folder\file, the prefix, the index in two digits at least and the
    // letter (a floor names one for each tile it places).
    std::string name(std::string_view prefix, int index, char letter) const {
        // Sixteen characters hold any 32-bit int with its sign. Prefix "_", index 5 and letter 'b'
        // end the name in "_05b".
        char digits[16];
        char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
        std::string out;
        out.reserve(folder_.size() + file_.size() + prefix.size() + 8);
        out.append(folder_).append(1, '\\').append(file_).append(prefix);
        if (index >= 0 && index < 10) out.push_back('0');
        out.append(digits, end);
        if (letter != '\0') out.push_back(letter);
        return out;
    }
    std::string tile_name(int index, char letter) const { return name("_", index, letter); }
    std::string piece_name(int index, char letter) const { return name("_bg", index, letter); }
    std::string water_name() const { return name("_water", 1, 'a'); }
    static std::string mesh_path(const std::string& name) { return MakePathA(kMeshKind, name.c_str()); }
    static bool exists(const std::string& name) { return FindFileA(mesh_path(name).c_str(), nullptr, nullptr) != 0; }

    bool floor_at(int x, int y) const { return cells_.at(horizontal_t<int>{x, y}).walkable != 0; }
    bool corridor_at(int x, int y) const { return cells_.is_corridor(cells_.number({x, y})); }

    void place_cell(int x, int y);
    void place_piece(int x, int y);
    int wall_tile(int x, int y) const;
    int corridor_wall_tile(int x, int y) const;
    void place_tile(int index, int x, int y);
    int variant(int index, int count);
    void place_band(int x0, int y0, int x1, int y1);
    void place_water(const margins_t& m);

    // The model of `name` at the world position; false when it cannot be made.
    bool make(const std::string& name, float x, float y, float z);
    // Centres the grid on the world origin and turns rows round, so a growing y goes towards
    // negative z. On a 40 x 40 floor, cell (0, 0) lands at (-20, 19) and cell (39, 39) at (19,
    // -20), in units of world_cell_size.
    bool make_at_cell(const std::string& name, int x, int y) {
        return make(name, (static_cast<float>(x) - static_cast<float>(width_) * 0.5f) * world_cell_size, kTileHeight,
                    ((static_cast<float>(height_) * 0.5f - 1.0f) - static_cast<float>(y)) * world_cell_size);
    }
    // The extension is borrowed from extensions_, which owns it for the life of the dresser.
    struct mesh_t {
        std::string path;
        field::CXFileExtend* extension = nullptr;
    };
    // The path of the mesh `name` and its material extension, worked out
    // once per floor: a floor places the same few meshes on every cell.
    const mesh_t& mesh(const std::string& name);

    implement_t& floor_;
    const field_holder_t& field_;
    xor128_engine engine_;
    int32_t mode_;
    std::string folder_, file_;
    cell_reader_t cells_;
    int width_, height_;
    std::array<int, kTileCount> counts_{};
    // bg5_ turns corridor pieces on at all; bg1_ lets them take a shape from their open sides
    // instead of always being piece 5.
    bool bg5_ = false, bg1_ = false;
    // The letter last placed for each tile index; used in mode 1 alone.
    std::map<int, int> last_letter_;
    // The material extension of each mesh path, opened once per floor.
    std::map<std::string, std::unique_ptr<field::CXFileExtend>> extensions_;
    std::map<std::string, mesh_t> meshes_;
    // Only ever goes from true to false, so a later success does not hide an earlier failure.
    bool all_made_ = true;
};

bool dresser_t::read_environment() {
    const std::string path = mesh_path(folder_ + "\\" + file_ + "_env.txt");
    FieldViewSettings settings;
    const bool read = field::LoadFieldSettings(&settings, path.c_str());
    if (!read) {
        // Clears whatever the failed read may have left before the default camera is set. The
        // settings are handed to the field in either case; the return value alone tells whether
        // the file was read.
        settings.Reset();
        settings.camera.yaw = kDefaultYaw;
        settings.camera.distance = kDefaultDistance;
        settings.camera.pitch = kDefaultPitch;
    }
    if (field_.settings) *field_.settings = std::move(settings);
    return read;
}

bool dresser_t::count_tiles() {
    bool any = false;
    for (int index = 0; index < kTileCount; ++index) {
        // Stops at the first missing letter, so variants must be lettered without gaps: with a, b
        // and d present the count is 2.
        int n = 0;
        while (n < kMaxVariants && exists(tile_name(index, static_cast<char>('a' + n)))) ++n;
        counts_[static_cast<size_t>(index)] = n;
        any = any || n > 0;
    }
    return any;
}

void dresser_t::build() {
    // Both piece flags must be known before the cell loop, since place_cell and place_piece branch
    // on them.
    bg5_ = exists(piece_name(5, 'a'));
    bg1_ = exists(piece_name(1, 'a'));
    const bool water = exists(water_name());

    // The outermost ring is left to the margin bands.
    for (int y = 1; y <= height_ - 2; ++y) {
        for (int x = 1; x <= width_ - 2; ++x) place_cell(x, y);
    }

    // Reads the field record, so load_env has to set it before building.
    const margins_t m = (floor_.field_record().flags_a & 0x04) ? margins_t{6, 7, 6, 1} : margins_t{6, 5, 6, 2};
    // Without a solid tile, place_tile would fail on every band cell and turn the whole result
    // false.
    if (counts_[kSolidTile] > 0) {
        const int w = width_, h = height_;
        // Upper bounds are exclusive. With a width of 40 and margins 6, 5, 6, 2, this band covers
        // x from -5 to 44 and y from -4 to 0.
        place_band(1 - m.left, 1 - m.top, w - 1 + m.right, 1);
        place_band(1 - m.left, h - 1, w - 1 + m.right, h - 1 + m.bottom);
        place_band(1 - m.left, 2 - m.top, 1, h - 2 + m.bottom);
        place_band(w - 1, 2 - m.top, w - 1 + m.right, h - 2 + m.bottom);
    }
    if (water) place_water(m);
}

// Looks one cell away in all directions, which stays inside the grid because build leaves out the
// outermost ring.
void dresser_t::place_cell(int x, int y) {
    if (floor_at(x, y)) {
        if (bg5_ && corridor_at(x, y)) place_piece(x, y);
        else place_tile(kFloorTile, x, y);
        return;
    }
    bool corridor_near = false;
    // Corridors get ordinary floor tiles when piece 5 is missing, so their walls then need no
    // special choice.
    if (bg5_) {
        for (int dy = -1; dy <= 1 && !corridor_near; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (corridor_at(x + dx, y + dy)) {
                    corridor_near = true;
                    break;
                }
            }
        }
    }
    place_tile(corridor_near ? corridor_wall_tile(x, y) : wall_tile(x, y), x, y);
}

void dresser_t::place_piece(int x, int y) {
    int index = 5;
    char letter = 'a';
    if (bg1_) {
        const bool n = floor_at(x, y - 1), e = floor_at(x + 1, y), s = floor_at(x, y + 1), w = floor_at(x - 1, y);
        // Which end of a straight piece meets a corridor: the letter of the
        // end that runs on ('b' south or east, 'c' north or west).
        const auto by_ends = [](bool before, bool after) { return before == after ? 'a' : after ? 'b' : 'c'; };
        // One bit for each side with floor: north 8, east 4, south 2, west 1. Floor to the east
        // and west gives 5, a straight piece; if only the western one is a corridor, the letter is
        // 'c'.
        const int key = (n ? 8 : 0) | (e ? 4 : 0) | (s ? 2 : 0) | (w ? 1 : 0);
        switch (key) {
        case 0b0101: index = 1, letter = by_ends(corridor_at(x - 1, y), corridor_at(x + 1, y)); break;
        case 0b1010: index = 2, letter = by_ends(corridor_at(x, y - 1), corridor_at(x, y + 1)); break;
        case 0b0110: index = 3, letter = 'a'; break;
        case 0b0011: index = 3, letter = 'b'; break;
        case 0b1100: index = 3, letter = 'c'; break;
        case 0b1001: index = 3, letter = 'd'; break;
        case 0b1011: index = 4, letter = 'a'; break;
        case 0b1110: index = 4, letter = 'b'; break;
        case 0b0111: index = 4, letter = 'c'; break;
        case 0b1101: index = 4, letter = 'd'; break;
        // Dead ends, cells open on all four sides and cells with no open side keep piece 5, letter
        // 'a'.
        default: break;
        }
    }
    // A shaped piece that cannot be made is replaced by piece 5 so the cell is not left bare, but
    // the floor still counts as incomplete.
    if (make_at_cell(piece_name(index, letter), x, y)) return;
    all_made_ = false;
    if (!make_at_cell(piece_name(5, 'a'), x, y)) all_made_ = false;
}

// Tiles 1 to 9 follow a three by three layout around floor tile 5: floor to the south gives 2, the
// top edge, and floor only to the south-east gives 1, the top left corner. Tiles 10 to 13 have
// floor on two adjoining sides. Diagonals count only when no side has floor, and the first match
// wins.
int dresser_t::wall_tile(int x, int y) const {
    const bool n = floor_at(x, y - 1), e = floor_at(x + 1, y), s = floor_at(x, y + 1), w = floor_at(x - 1, y);
    switch ((n ? 8 : 0) | (e ? 4 : 0) | (s ? 2 : 0) | (w ? 1 : 0)) {
    case 0:
        if (floor_at(x + 1, y + 1)) return 1;
        if (floor_at(x - 1, y + 1)) return 3;
        if (floor_at(x + 1, y - 1)) return 7;
        if (floor_at(x - 1, y - 1)) return 9;
        return 14;
    case 0b0010: return 2;
    case 0b0100: return 4;
    case 0b0001: return 6;
    case 0b1000: return 8;
    case 0b0110: return 10;
    case 0b0011: return 11;
    case 0b1100: return 12;
    case 0b1001: return 13;
    default: return 14;
    }
}

// Continues a room's edge up to the mouth of a corridor. With room floor to the west and
// south-west and a corridor cell to the south, the answer is 6, the plain edge, where wall_tile
// would see two open sides and give 11. Walls that touch a corridor away from such a mouth become
// solid.
int dresser_t::corridor_wall_tile(int x, int y) const {
    // Side (sx, sy) with its neighbour (dx, dy): both have floor, and the side
    // is a corridor cell where the neighbour is not.
    const auto side = [&](int sx, int sy, int dx, int dy) {
        return floor_at(x + sx, y + sy) && floor_at(x + dx, y + dy) && corridor_at(x + sx, y + sy) &&
               !corridor_at(x + dx, y + dy);
    };
    if (floor_at(x - 1, y) && (side(0, 1, -1, 1) || side(0, -1, -1, -1))) return 6;
    if (floor_at(x + 1, y) && (side(0, 1, 1, 1) || side(0, -1, 1, -1))) return 4;
    if (floor_at(x, y - 1) && (side(1, 0, 1, -1) || side(-1, 0, -1, -1))) return 8;
    if (floor_at(x, y + 1) && (side(1, 0, 1, 1) || side(-1, 0, -1, 1))) return 2;
    return 14;
}

void dresser_t::place_tile(int index, int x, int y) {
    int n = counts_[static_cast<size_t>(index)];
    if (n == 0) {
        // The index changes along with the count, so the letter draw and the mode 1 memory belong
        // to the solid tile from here on.
        index = kSolidTile;
        n = counts_[kSolidTile];
    }
    if (n == 0) {
        all_made_ = false;
        return;
    }
    const int v = variant(index, n);
    if (!make_at_cell(tile_name(index, static_cast<char>('a' + v)), x, y)) all_made_ = false;
}

// Answers an offset from 'a'. From mode 2 up, letter 'a' takes about half the placements and the
// other letters share the rest; a single variant then costs no draw. Lower modes call the engine
// even for one variant.
int dresser_t::variant(int index, int count) {
    if (mode_ >= 2) {
        if (count <= 1) return 0;
        if (uniform_canonical(engine_) < 0.5) return 0;
        if (count <= 2) return 1;
        return uniform_int_between(engine_, 1, count);
    }
    int v = uniform_int_between(engine_, 0, count);
    if (mode_ == 1 && count >= 2) {
        // An index placed for the first time counts as having had letter 0.
        int& last = last_letter_.try_emplace(index, 0).first->second;
        // At most three redraws, so a repeat stays possible. With last at 0, draws of 0, 0 and 2
        // settle on 2.
        for (int redraw = 0; redraw < 3 && v == last; ++redraw) v = uniform_int_between(engine_, 0, count);
        last = v;
    }
    return v;
}

void dresser_t::place_band(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) place_tile(kSolidTile, x, y);
    }
}

void dresser_t::place_water(const margins_t& m) {
    const int total_w = m.left + width_ + m.right, total_h = m.top + height_ + m.bottom;
    // Rounds up so the surfaces reach past the far edge: a width of 40 with margins of 6 makes 52
    // cells and needs 9 surfaces, which span 54.
    const int nx = (total_w + kWaterStep - 1) / kWaterStep, ny = (total_h + kWaterStep - 1) / kWaterStep;
    const std::string name = water_name();
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const float x = (static_cast<float>(kWaterStep * i) - static_cast<float>(total_w) * 0.5f) * world_cell_size;
            const float z = ((static_cast<float>(total_h) * 0.5f - 1.0f) - static_cast<float>(kWaterStep * j)) *
                            world_cell_size;
            if (!make(name, x, 0.0f, z)) all_made_ = false;
        }
    }
}

// The returned reference stays valid while further meshes are added, because map nodes do not
// move. An extension that came back null is remembered too and not opened again.
const dresser_t::mesh_t& dresser_t::mesh(const std::string& name) {
    auto [at, added] = meshes_.try_emplace(name);
    if (added) {
        at->second.path = mesh_path(name);
        auto [it, opened] = extensions_.try_emplace(at->second.path);
        if (opened) it->second = field::OpenMaterialExtension(at->second.path.c_str());
        at->second.extension = it->second.get();
    }
    return at->second;
}

bool dresser_t::make(const std::string& name, float x, float y, float z) {
    if (!field_.map) return false;
    const mesh_t& m = mesh(name);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, x, y, z);
    field::CModel* model =
        field_.map->Load(m.path.c_str(), m.extension, reinterpret_cast<uintptr_t>(&field_), &world, false, 0);
    if (!model) return false;
    if (field_.models) {
        // The list's entry takes a reference of its own, so whoever empties the list has to
        // release it.
        model->AddRef();
        field_.models->push_back(model);
    }
    return true;
}

}  // namespace

bool load_env(implement_t& floor, const field_holder_t& field, const xor128_engine& seed, int32_t mode,
              const char* name) {
    auto [folder, file] = split_stratum_name(name ? name : "");
    floor.set_field_record(fieldinf_by_name(stratum_key(name).c_str()));

    dresser_t dresser(floor, field, seed, mode, std::move(folder), std::move(file));
    const bool read = dresser.read_environment();
    // With no tile files nothing is placed, and the result reports the environment file alone.
    if (!dresser.count_tiles()) return read;
    dresser.build();
    // False does not mean an empty floor: models already placed stay, and a missing environment
    // file gives false even when every model was made.
    return read && dresser.all_made();
}

}  // namespace dunvel::stratum
