// The random dungeon map generator: lays out one floor in three phases.
//   SplitRect  divides a coarse grid of blocks into rooms, passage blocks and
//              empty blocks;
//   SetPass    decides which neighbouring blocks are joined;
//   SetTip     turns the block layout into the floor's cell grid, with rooms
//              of random size inside their blocks and one-cell-wide passages.
// Every draw comes from the rules' process-wide 128-bit xorshift state
// (xor128_rules), in a fixed order, so one seed always gives one map.
//
// The object also keeps the radar's cell flags and, through a canvas the
// device layer supplies, the radar's two textures (radar_canvas_i). Without a
// canvas the flags are kept all the same and nothing is drawn.
//
// The floor map's side names some of this differently: the block layout size
// W x H is its "block columns and rows", cellsW x cellsH its "W and H in
// cells", cellRooms the "link list" of the saved radar record; its radar
// build, rectangle reveal and cell redraw are BuildRadar, SetSeen and
// RedrawOpenMap, its room bounds GetRoomRect; the cell flag bits it calls
// explored, revealed and revealed-by-reveal-all are trodden, seen and
// revealed here; and its "map random engine" is xor128_rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ROGUE {

class CRogueMap;

// The texture side of the radar. An implementation makes and paints the radar
// texture and the open-map mask of one map, and follows device loss and reset
// by calling CRogueMap::OnDeviceReset on the map it was made for.
class radar_canvas_i {
public:
    virtual ~radar_canvas_i() = default;
    // Releases and remakes both textures (the mask only when open_map) for the
    // map's cell grid at cell_size pixels a cell, and paints the radar texture.
    // False when a texture could not be made.
    [[nodiscard]] virtual bool build(const CRogueMap& map, int cell_size, bool open_map) = 0;
    // Repaints the whole mask from the cell flags.
    virtual void redraw_open_map(const CRogueMap& map) = 0;
    // Repaints the mask after SetSeen flagged the cells of x0..x1, y0..y1
    // (inclusive corners as given, not clamped).
    virtual void seen(const CRogueMap& map, int x0, int y0, int x1, int y1) = 0;
    // Releases both textures (device lost).
    virtual void release() = 0;
    // Whether the radar texture exists.
    [[nodiscard]] virtual bool has_radar() const = 0;
    // Draws the radar texture through the mask (when there is one) into the
    // screen rectangle of back-buffer pixels.
    virtual void draw(float left, float top, float width, float height) = 0;
};

// Makes the canvas of a new map (by default make_radar_canvas; none: no radar).
using radar_canvas_factory_t = std::unique_ptr<radar_canvas_i> (*)(CRogueMap& map);
radar_canvas_factory_t set_radar_canvas_factory(radar_canvas_factory_t factory);

class CRogueMap {
public:
    // Block types.
    enum : int32_t { kUndecided = 0, kEmpty = 1, kPassage = 2, kRoom = 3 };
    // Side states besides 1..3 (open, the type of the block beyond).
    enum : int32_t { kSideUndecided = 0, kSideClosed = 9, kSideEntered = 10 };
    // Directions of sides and tips.
    enum : int { kLeft = 0, kUp = 1, kRight = 2, kDown = 3 };

    struct Point {
        int32_t x = -1, y = -1;
        friend bool operator==(const Point&, const Point&) = default;
    };

    // 60 bytes stored: type, room, scratch, four sides, four tips.
    struct Block {
        int32_t type = kUndecided;
        int32_t room = 0;  // 0 not yet visited, -1 not a room, n >= 1 room number
        int32_t scratch = 0;
        int32_t side[4] = {0, 0, 0, 0};
        Point tip[4];
        Block() = default;
        Block(int32_t type_, int32_t room_) : type(type_), room(room_) {}
        friend bool operator==(const Block&, const Block&) = default;
    };
    static constexpr size_t kBlockBytes = 60;

    struct Rect {
        int32_t x = 0, y = 0, w = 0, h = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    static constexpr size_t kRectBytes = 16;

    // Cell kinds.
    enum : int32_t { kCellWall = 1, kCellPassage = 2, kCellRoom = 3 };
    // Radar flag bits: trodden, seen (revealed on the open map), revealed for the whole floor.
    enum : uint32_t { kFlagTrodden = 1, kFlagSeen = 2, kFlagRevealed = 4 };

    // 25 bytes stored, packed.
    struct Cell {
        int32_t block = -1;  // the block that produced the cell
        int32_t kind = kCellWall;
        int32_t room = 0;  // 1-based room number; 0 or less: none (-1 on passages)
        uint8_t walkable = 0;
        uint32_t flags = 0;
        uint8_t extra[8] = {};  // not written by the generator; cleared by a restore
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    static constexpr size_t kCellBytes = 25;

    // The largest floor there is. Its cell grid is at most kMaxCellsSide cells
    // a side, so that its radar (8 pixels a cell) fits the 8192-pixel textures
    // every device makes; its block layout holds at most kMaxBlocks blocks,
    // which keeps the phases (whose time grows with the cube of the block
    // count) within a few hundredths of a second. Larger sizes, from a table
    // row or a save, are refused before anything is drawn or allocated.
    static constexpr int32_t kMaxCellsSide = 1024;
    static constexpr int64_t kMaxBlocks = 256;
    // Whether a W x H block layout whose blocks are at most blockMaxW x
    // blockMaxH cells (the values SetTip takes) stays within those bounds.
    [[nodiscard]] static bool LayoutFits(int W, int H, int blockMinW, int blockMinH, int blockMaxW, int blockMaxH);

    CRogueMap();
    ~CRogueMap();
    CRogueMap(const CRogueMap&) = delete;
    CRogueMap& operator=(const CRogueMap&) = delete;

    // The three phases; false reports a failed phase (see rogue_map.cpp).
    [[nodiscard]] bool SplitRect(int minRooms, int maxRooms, int W, int H, int minW, int minH, int maxW, int maxH);
    [[nodiscard]] bool SetPass();
    [[nodiscard]] bool SetTip(int blockMinW, int blockMinH, int blockMaxW, int blockMaxH, int roomMinW, int roomMinH);

    // The block layout as a picture in the log.
    void Dump();
    // The number of separate groups of non-empty blocks (1 when there are none).
    int CountLinks();
    // Smallest and largest x and y of the cells of a room; false (and the
    // start values 2147483647, 2147483647, -1, -1) when no cell has it.
    [[nodiscard]] bool GetRoomRect(int room, int& minX, int& minY, int& maxX, int& maxY) const;
    // The tips of the room's outer sides that are open (2, 3 or 10), as cell points.
    std::vector<Point> room_exits(int room) const;

    // Radar. A build stores its cell size (8 for a size of 0 or less) and open-map flag for
    // the rebuild after a device reset; before the first build the size is 0.
    bool BuildRadar(int cellSize, bool openMap);
    void RedrawOpenMap();
    // Flags the cells of the rectangle (inclusive, clamped to the grid) as seen.
    void SetSeen(int x0, int y0, int x1, int y1);
    // Phase 0: the device is about to reset; any other: it is back.
    void OnDeviceReset(int phase);
    // Draws the radar with each cell `size` design-screen pixels wide (the
    // 1280 x 720 screen scaled to the back buffer): mode 0 in the bottom-right
    // corner of the screen area, mode 1 centred in it. Nothing without a
    // radar texture.
    void DrawRadar(float size, int mode);
    // What the last DrawRadar placed: its mode, scale and drawn size.
    [[nodiscard]] int radar_mode() const { return radarMode; }
    [[nodiscard]] float radar_scale() const { return radarScale; }
    [[nodiscard]] float radar_drawn_width() const { return drawnWidth; }
    [[nodiscard]] float radar_drawn_height() const { return drawnHeight; }
    [[nodiscard]] radar_canvas_i* canvas() const { return canvas_.get(); }
    int radar_cell_size() const { return radarCellSize; }
    [[nodiscard]] bool radar_open_map() const { return openMapWanted; }

    const Block& block_at(int x, int y) const { return blocks[static_cast<size_t>(x + y * W)]; }
    const Cell& cell_at(int x, int y) const { return cells[static_cast<size_t>(x + y * cellsW)]; }

    int32_t W = 0, H = 0;
    std::vector<Block> blocks;
    std::vector<Rect> rooms;
    int32_t cellsW = 0, cellsH = 0;
    std::vector<Cell> cells;
    std::vector<Rect> cellRooms;

private:
    Block& blk(int x, int y) { return blocks[static_cast<size_t>(x + y * W)]; }
    [[nodiscard]] bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }
    [[nodiscard]] bool neighbour(int x, int y, int d, int& nx, int& ny) const;
    void FillGroup(int x, int y, int label);
    void SetSides();
    int CountRoomSides(int room, int value) const;
    [[nodiscard]] bool IsDeadEndBlock(const Block& b) const;
    [[nodiscard]] bool IsDeadEndRoom(int room) const;
    [[nodiscard]] bool IsDeadEnd(const Block& b) const;
    [[nodiscard]] bool IsDeadEndAt(int x, int y) const;
    void ConnectDeadEnds();
    std::vector<std::vector<int>> FindPaths(int x, int y, int length, bool strict);
    void SearchPaths(int x, int y, int remaining, bool strict, std::vector<int>& chain,
                     std::vector<std::vector<int>>& found);
    int Distance(int ax, int ay, int bx, int by);
    [[nodiscard]] bool FillRoomTips(const Rect& r, const std::vector<int>& xoff, const std::vector<int>& colW,
                      const std::vector<int>& yoff, const std::vector<int>& rowH, int rminW, int rminH, Rect& cellRect);
    void FillCells(int x1, int y1, int x2, int y2, const Cell& cell);

    std::unique_ptr<radar_canvas_i> canvas_;
    int32_t radarCellSize = 0;
    bool openMapWanted = false;
    uint8_t radarMode = 0;
    float radarScale = 0.0f, drawnWidth = 0.0f, drawnHeight = 0.0f;
};

}  // namespace ROGUE
