/*
 * Builds the layout of a random dungeon floor in three phases over one shared block grid, then
 * answers queries about it and drives its radar. SplitRect must come first: it fills the grid with
 * rooms, passages and empty blocks. SetPass then decides which block borders are open, and SetTip
 * turns the result into walkable cells. The phases pass data on through the blocks and rooms, and
 * several searches reuse each block's scratch field, so a scratch value lasts only until the next
 * search. The helpers here take their random numbers from the shared rules generator, so adding,
 * dropping or reordering a draw changes everything generated after it.
 */
#include "battle/floor/rogue_map.h"

#include "battle/floor/radar_canvas.h"

#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <string>
#include <utility>

namespace ROGUE {

namespace {

// A random floor's radar paints its textures on the device.
dunvel::hook_slot<radar_canvas_factory_t> canvas_factory{"battle/floor/rogue_map.radar_canvas_factory", &make_radar_canvas};

// Phase 1 starts over while it placed too few rooms. A layout that the block
// grid can hold comes out within a few dozen tries; past this many the
// parameters are taken as infeasible rather than looping for ever.
constexpr int kMaxLayoutTries = 100000;
// Phase 3 redraws a room's edges until the room is wide and high enough. Once
// the blocks can hold the minimum at all (checked first), a try succeeds with
// a chance of at least 1 / (block size)^2; this bound only stops absurd records.
constexpr int kMaxEdgeTries = 1 << 20;

// The order puts opposite directions two apart, so (d + 2) % 4 turns left (0) into right (2) and
// up (1) into down (3). SetPass relies on this to find the facing side of a neighbour.
constexpr int dx4[4] = {-1, 0, 1, 0};  // left, up, right, down
constexpr int dy4[4] = {0, -1, 0, 1};

// A uniform integer in [0, 2147483647]: the low 31 bits of one output.
uint32_t draw_r() { return dunvel::xor128_rules().next() & 0x7FFFFFFFu; }

// A uniform integer between a and b, both included, in either order.
int32_t uniform(int32_t a, int32_t b) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    // Unsigned arithmetic keeps the count defined for any pair of bounds. uniform(2, 4) gives n =
    // 3, while the full 32-bit range wraps n to 0, in which case a raw output already covers it.
    const uint32_t n = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    auto& g = dunvel::xor128_rules();
    const uint32_t v = n == 0 ? g.next() : g.below(n);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + v);
}

}  // namespace

// Affects only maps constructed afterwards, because the constructor asks the factory once and
// keeps the canvas it gets.
radar_canvas_factory_t set_radar_canvas_factory(radar_canvas_factory_t factory) { return canvas_factory.set(factory); }

// Judges the worst case, in which every column and row takes its largest size, so a layout
// accepted here cannot outgrow the limit whatever sizes SetTip draws. The sums run in 64 bits so
// that large parameters cannot overflow before they are compared.
bool CRogueMap::LayoutFits(int W, int H, int blockMinW, int blockMinH, int blockMaxW, int blockMaxH) {
    if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > kMaxBlocks) return false;
    // SetTip's block sizes: at least 7 cells, and one separating cell each.
    const int64_t cellsW = int64_t{W} * (std::max({blockMinW, blockMaxW, 7}) + int64_t{1});
    const int64_t cellsH = int64_t{H} * (std::max({blockMinH, blockMaxH, 7}) + int64_t{1});
    return cellsW <= kMaxCellsSide && cellsH <= kMaxCellsSide;
}

CRogueMap::CRogueMap() {
    // With an empty factory the map has no canvas. Generation and queries work without one, and
    // the radar methods test for it before each use.
    if (const auto& make = canvas_factory.get()) canvas_ = make(*this);
}

CRogueMap::~CRogueMap() = default;

// Writes nx and ny even when the result is false, so callers must test the result before they
// index a block with them.
bool CRogueMap::neighbour(int x, int y, int d, int& nx, int& ny) const {
    nx = x + dx4[d];
    ny = y + dy4[d];
    return inside(nx, ny);
}

// --- Groups -------------------------------------------------------------

int CRogueMap::CountLinks() {
    for (auto& b : blocks) b.scratch = 0;
    int label = 1;
    const int n = static_cast<int>(blocks.size());
    for (int i = 0; i < n; ++i) {
        if (blocks[static_cast<size_t>(i)].type == kEmpty || blocks[static_cast<size_t>(i)].scratch != 0) continue;
        FillGroup(i % W, i / W, label);
        const bool more = std::any_of(blocks.begin(), blocks.end(),
                                      [](const Block& b) { return b.type != kEmpty && b.scratch == 0; });
        if (more) ++label;
    }
    return label;
}

// Labels every block reachable from (x, y) through unlabelled non-empty
// blocks, leaving a block through each of its own sides that is not closed.
// The set is the same whatever the visiting order, so a stack does it.
void CRogueMap::FillGroup(int x, int y, int label) {
    std::vector<std::pair<int, int>> todo{{x, y}};
    while (!todo.empty()) {
        auto [cx, cy] = todo.back();
        todo.pop_back();
        Block& b = blk(cx, cy);
        if (b.type == kEmpty || b.scratch != 0) continue;
        b.scratch = label;
        // Pushed in reverse so that the walk runs left, right, up, down.
        if (cy <= H - 2 && b.side[kDown] != kSideClosed) todo.emplace_back(cx, cy + 1);
        if (cy > 0 && b.side[kUp] != kSideClosed) todo.emplace_back(cx, cy - 1);
        if (cx <= W - 2 && b.side[kRight] != kSideClosed) todo.emplace_back(cx + 1, cy);
        if (cx > 0 && b.side[kLeft] != kSideClosed) todo.emplace_back(cx - 1, cy);
    }
}

// Steps of the shortest way from a to b through sides that are not closed,
// 2147483647 when there is none. Leaves every block's distance from a in its
// scratch, as a depth-first fill would.
int CRogueMap::Distance(int ax, int ay, int bx, int by) {
    for (auto& b : blocks) b.scratch = 2147483647;
    std::vector<std::pair<int, int>> level{{ax, ay}}, next;
    if (blk(ax, ay).type != kEmpty) blk(ax, ay).scratch = 0;
    else level.clear();
    for (int d = 1; !level.empty(); ++d) {
        next.clear();
        for (auto [cx, cy] : level) {
            const Block& b = blk(cx, cy);
            const std::pair<int, int> steps[4] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            const bool open[4] = {cx > 0 && b.side[kLeft] != kSideClosed, cx <= W - 2 && b.side[kRight] != kSideClosed,
                                  cy > 0 && b.side[kUp] != kSideClosed, cy <= H - 2 && b.side[kDown] != kSideClosed};
            for (int k = 0; k < 4; ++k) {
                if (!open[k]) continue;
                Block& nb = blk(steps[k].first, steps[k].second);
                // Levels are handled in rising distance, so the first value a block gets is its
                // smallest, and a block already reached is not queued again.
                if (nb.type == kEmpty || d >= nb.scratch) continue;
                nb.scratch = d;
                next.push_back(steps[k]);
            }
        }
        level.swap(next);
    }
    return blk(bx, by).scratch;
}

// --- Phase 1 ------------------------------------------------------------

bool CRogueMap::SplitRect(int minRooms, int maxRooms, int w, int h, int minW, int minH, int maxW, int maxH) {
    // A room size of 0 or less would divide by zero or make rooms without
    // blocks: such sizes take the defaults (1 to 2 blocks).
    if (minW <= 0) minW = 1;
    if (minH <= 0) minH = 1;
    if (maxW <= 0) maxW = 2;
    if (maxH <= 0) maxH = 2;

    for (int tries = 0;; ++tries) {
        if (tries == kMaxLayoutTries) return false;
        W = w;
        H = h;
        // Upper bound on rooms of the minimum size. A grid 5 wide and 4 high with a 2 x 2 minimum
        // holds at most 2 * 2 = 4, so a request for five fails at once instead of using up all the
        // tries.
        if (static_cast<int64_t>(H / minH) * (W / minW) < minRooms) return false;
        if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > kMaxBlocks) return false;
        blocks.assign(static_cast<size_t>(W) * static_cast<size_t>(H), Block());
        rooms.clear();

        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                Block& b = blk(x, y);
                if (b.room != 0) continue;
                // Marks the block as visited without a room; if a room starts here, the fill loop
                // below replaces this with the room's number.
                b.room = -1;
                // Once the room limit is reached, the rest of the grid is split evenly between
                // empty and passage blocks.
                if (static_cast<int64_t>(rooms.size()) >= maxRooms) {
                    b.type = (draw_r() & 1) ? kEmpty : kPassage;
                    continue;
                }
                const uint32_t r = draw_r() % 3;
                if (r == 0) {
                    b.type = kEmpty;
                    continue;
                }
                if (r == 1) {
                    b.type = kPassage;
                    continue;
                }
                b.type = kRoom;
                // Counts the free blocks to the right, starting at 1 because this block is already
                // marked -1 and would fail the test for 0.
                int run = 1;
                while (x + run < W && blk(x + run, y).room == 0) ++run;
                // Checking column x alone is enough. A room that reaches into the rows below
                // started in this row or above, so it also covers this row and would have ended
                // the run. The rectangle run wide and down high is therefore free. If the run is
                // too short, down stays 0 and the block becomes a passage.
                int down = 0;
                if (run >= minW) {
                    down = 1;
                    while (y + down < H && blk(x, y + down).room == 0) ++down;
                }
                if (run < minW || down < minH) {
                    // Too little room here for a room of the minimum size. Left
                    // as a room block without a room it would get no passage
                    // points, so a link towards it would have no end: it serves
                    // as a passage block instead.
                    b.type = kPassage;
                    continue;
                }
                // With run = 3, minW = 1 and maxW = 2, wv is 2 and the width is 1 or 2. If maxW is
                // below minW, uniform takes the bounds in either order, and the width still fits
                // because run is at least minW.
                const int wv = std::min(run, maxW);
                const int rw = wv == minW ? minW : uniform(minW, wv);
                const int hv = std::min(down, maxH);
                const int rh = hv == minH ? minH : uniform(minH, hv);
                rooms.push_back({x, y, rw, rh});
                // Rooms are numbered in scan order of their top-left blocks. SetPass and SetTip
                // depend on this: a block whose number exceeds the last one seen is the top-left
                // block of a room they have not handled yet.
                const int number = static_cast<int>(rooms.size());
                for (int j = y; j < y + rh; ++j)
                    for (int i = x; i < x + rw; ++i) {
                        blk(i, j).type = kRoom;
                        blk(i, j).room = number;
                    }
            }
        }
        if (static_cast<int64_t>(rooms.size()) >= minRooms) break;
    }

    // Join separate groups: turn one empty block into a passage at a time.
    while (CountLinks() >= 2) {
        // Each empty block in turn gets an even chance, so the first is picked with 1/2, the
        // second with 1/4 and so on. A pass may pick none; the outer loop then counts again and
        // retries. Stopping after one change keeps the number of added passages low, since the
        // groups are recounted each time.
        for (auto& b : blocks) {
            if (b.type != kEmpty) continue;
            if ((draw_r() & 1) == 0) {
                b.type = kPassage;
                break;
            }
        }
    }
    return true;
}

// --- Phase 2 ------------------------------------------------------------

void CRogueMap::SetSides() {
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Block& b = blk(x, y);
            for (int d = 0; d < 4; ++d) {
                if (b.type == kEmpty) {
                    b.side[d] = kSideClosed;
                    continue;
                }
                int nx, ny;
                b.side[d] = (!neighbour(x, y, d, nx, ny) || blk(nx, ny).type == kEmpty) ? kSideClosed : kSideUndecided;
            }
            // Passage blocks must be skipped here: they all carry room -1, so two adjacent
            // passages would otherwise pass for parts of one room. Sides inside a room are marked
            // kRoom and so count as neither closed nor undecided.
            if (b.type != kRoom) continue;
            for (int d = 0; d < 4; ++d) {
                int nx, ny;
                if (neighbour(x, y, d, nx, ny) && blk(nx, ny).room == b.room) b.side[d] = kRoom;
            }
        }
    }
}

// Looks at all four sides of every block in the room. Returns -1 for a number that names no room,
// which lets IsDeadEndRoom leave before it indexes rooms.
int CRogueMap::CountRoomSides(int room, int value) const {
    if (room < 1 || room > static_cast<int>(rooms.size())) return -1;
    const Rect& r = rooms[static_cast<size_t>(room - 1)];
    int count = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            for (int d = 0; d < 4; ++d)
                if (block_at(x, y).side[d] == value) ++count;
    return count;
}

// True with exactly three shut sides, so a block shut on all four is not a dead end. An entered
// side counts as shut here although it can be walked through, because it only leads back to the
// dead end that was linked to it.
bool CRogueMap::IsDeadEndBlock(const Block& b) const {
    int closed = 0;
    for (int d = 0; d < 4; ++d)
        if (b.side[d] == kSideClosed || b.side[d] == kSideEntered) ++closed;
    return closed == 3;
}

bool CRogueMap::IsDeadEndRoom(int room) const {
    const int c9 = CountRoomSides(room, kSideClosed);
    const int c10 = CountRoomSides(room, kSideEntered);
    if (c9 < 0 || c10 < 0) return false;
    const Rect& r = rooms[static_cast<size_t>(room - 1)];
    // The outline of a room has 2 * (w + h) block sides, and one of them must be left over. A room
    // of 2 x 1 blocks has six, so it is a dead end when five are closed or entered.
    return c9 + c10 == 2 * (r.w + r.h) - 1;
}

bool CRogueMap::IsDeadEnd(const Block& b) const {
    if (b.type == kEmpty) return false;
    if (b.type == kRoom) return IsDeadEndRoom(b.room);
    return IsDeadEndBlock(b);
}

bool CRogueMap::IsDeadEndAt(int x, int y) const { return inside(x, y) && IsDeadEnd(block_at(x, y)); }

// Returns every chain found as a list of block indices x + y * W, without the start block. With
// strict set, a chain counts only if its last block touches another dead end, so that filling it
// in helps two dead ends at once.
std::vector<std::vector<int>> CRogueMap::FindPaths(int x, int y, int length, bool strict) {
    for (auto& b : blocks) b.scratch = 0;
    std::vector<int> chain;
    std::vector<std::vector<int>> found;
    SearchPaths(x, y, length, strict, chain, found);
    return found;
}

// Chains of `remaining` empty blocks leading away from (x, y). Scratch marks
// stay set when the search backs out, so a block joins at most one chain.
void CRogueMap::SearchPaths(int x, int y, int remaining, bool strict, std::vector<int>& chain,
                            std::vector<std::vector<int>>& found) {
    Block& here = blk(x, y);
    if (here.scratch != 0) return;
    --remaining;
    here.scratch = 1;
    static constexpr int order[4] = {kLeft, kRight, kUp, kDown};
    for (int d : order) {
        int nx, ny;
        if (!neighbour(x, y, d, nx, ny) || blk(nx, ny).type != kEmpty) continue;
        chain.push_back(nx + ny * W);
        // The chain has its full length, so the neighbour is its last block. Going right from (2,
        // 3) to (3, 3), the strict test looks at (4, 3), (3, 2) and (3, 4).
        if (remaining == 0) {
            // The three blocks beyond the neighbour: straight on, and to either side of it.
            const int px = dy4[d] != 0 ? 1 : 0, py = dx4[d] != 0 ? 1 : 0;
            const bool useful = !strict || IsDeadEndAt(x + 2 * dx4[d], y + 2 * dy4[d]) ||
                                IsDeadEndAt(nx - px, ny - py) || IsDeadEndAt(nx + px, ny + py);
            if (useful) found.push_back(chain);
        } else {
            SearchPaths(nx, ny, remaining, strict, chain, found);
        }
        chain.pop_back();
    }
}

// Gives dead ends a second way out by turning empty blocks into passages. It prefers one block
// that reaches another dead end, then two blocks that do, then any single empty neighbour. After
// each change the sides are rebuilt and the scan restarts, because new passages alter which blocks
// are dead ends. Each change uses up at least one empty block, so the loop ends; a dead end
// without a usable empty neighbour stays.
void CRogueMap::ConnectDeadEnds() {
    for (;;) {
        SetSides();
        bool changed = false;
        const int n = static_cast<int>(blocks.size());
        for (int i = 0; i < n && !changed; ++i) {
            const Block& b = blocks[static_cast<size_t>(i)];
            if (b.type == kEmpty || !IsDeadEnd(b)) continue;
            const int x = i % W, y = i / W;
            auto paths = FindPaths(x, y, 1, true);
            if (paths.empty()) paths = FindPaths(x, y, 2, true);
            if (paths.empty()) paths = FindPaths(x, y, 1, false);
            if (paths.empty()) continue;
            const auto& path = paths[draw_r() % paths.size()];
            for (int k : path) blocks[static_cast<size_t>(k)].type = kPassage;
            changed = true;
        }
        if (!changed) return;
    }
}

// Decides every undecided side while keeping the floor in one piece. Each turn settles one side
// together with the side facing it, so undecided sides remain in pairs and the loop ends when none
// is left.
bool CRogueMap::SetPass() {
    ConnectDeadEnds();
    const int n = static_cast<int>(blocks.size());

    for (;;) {
        int chosen = -1, remembered = -1, lastRoom = 0;
        for (int i = 0; i < n && chosen < 0; ++i) {
            const Block& b = blocks[static_cast<size_t>(i)];
            bool dead;
            if (b.type == kRoom) {
                // Handles each room once, at its top-left block, since its openness is judged for
                // the room as a whole.
                if (b.room <= lastRoom) continue;
                lastRoom = b.room;
                if (CountRoomSides(b.room, kSideUndecided) == 0) continue;
                dead = IsDeadEndRoom(b.room);
            } else {
                if (std::none_of(b.side, b.side + 4, [](int32_t s) { return s == kSideUndecided; })) continue;
                dead = IsDeadEndBlock(b);
            }
            // Dead ends go first because their last undecided side has to be opened; the first
            // other candidate is remembered in case there is none.
            if (dead) chosen = i;
            else if (remembered < 0) remembered = i;
        }
        if (chosen < 0) chosen = remembered;
        if (chosen < 0) break;

        const bool isRoom = blocks[static_cast<size_t>(chosen)].type == kRoom;
        const int room = blocks[static_cast<size_t>(chosen)].room;
        int bx = chosen % W, by = chosen / W;
        // The chosen index is the room's top-left block, which need not have an undecided side
        // itself, so the room is searched for one that does.
        if (isRoom) {
            const Rect& r = rooms[static_cast<size_t>(room - 1)];
            bool found = false;
            for (int y = r.y; y < r.y + r.h && !found; ++y)
                for (int x = r.x; x < r.x + r.w && !found; ++x)
                    if (std::any_of(block_at(x, y).side, block_at(x, y).side + 4,
                                    [](int32_t s) { return s == kSideUndecided; })) {
                        bx = x;
                        by = y;
                        found = true;
                    }
        }
        Block& B = blk(bx, by);
        int d = 0;
        while (B.side[d] != kSideUndecided) ++d;
        int nx, ny;
        // Sides facing out of the map were closed when the blocks were
        // made, so an undecided side always has a neighbour inside.
        static_cast<void>(neighbour(bx, by, d, nx, ny));
        Block& N = blk(nx, ny);
        const int o = (d + 2) % 4;
        auto deadB = [&] { return isRoom ? IsDeadEndRoom(room) : IsDeadEndBlock(B); };
        // An open side stores the type of the block it leads to. Both sides are set together
        // because SetTip checks only one of them before it carves a corridor.
        auto open = [&] {
            B.side[d] = N.type;
            N.side[o] = B.type;
        };

        // This is the only side left, so it is opened without a draw. The neighbour's side becomes
        // entered, which still counts as shut when the neighbour is judged. A passage with two
        // closed sides, one entered and one undecided is thus a dead end too, and its last side is
        // forced open in turn.
        if (deadB()) {
            B.side[d] = N.type;
            N.side[o] = kSideEntered;
            continue;
        }
        // Closes the side on trial so that the tests below see the floor without this link.
        B.side[d] = kSideClosed;
        N.side[o] = kSideClosed;
        // Closing it split the floor, so the link is the only way across and must stay.
        if (CountLinks() >= 2) {
            open();
        } else if (deadB() || (N.type == kRoom ? IsDeadEndRoom(N.room) : IsDeadEndBlock(N))) {
            // Closing it would leave a dead end on one of the two ends, so that is made rare. With
            // 20 blocks the side stays closed only if a 1 in 40 draw hits and the next even draw
            // fails too, about 1 in 80.
            if (draw_r() % (2u * static_cast<uint32_t>(n)) != 0) open();
            else if (draw_r() & 1) open();
        } else if (draw_r() & 1) {
            open();
        }
    }

    // Shortcuts between neighbours that are far apart by the links.
    const int m = std::max(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (x <= W - 2 && blk(x, y).type != kEmpty && blk(x + 1, y).type != kEmpty && Distance(x, y, x + 1, y) > m) {
                blk(x, y).side[kRight] = blk(x + 1, y).type;
                blk(x + 1, y).side[kLeft] = blk(x, y).type;
            }
            if (y <= H - 2 && blk(x, y).type != kEmpty && blk(x, y + 1).type != kEmpty && Distance(x, y, x, y + 1) > m) {
                blk(x, y).side[kDown] = blk(x, y + 1).type;
                blk(x, y + 1).side[kUp] = blk(x, y).type;
            }
        }
    }

    // Confirms what SetTip needs: a single connected group and no side left undecided.
    if (CountLinks() != 1) return false;
    for (const auto& b : blocks)
        for (int d = 0; d < 4; ++d)
            if (b.side[d] == kSideUndecided) return false;
    return true;
}

// --- Phase 3 ------------------------------------------------------------

void CRogueMap::FillCells(int x1, int y1, int x2, int y2, const Cell& cell) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, cellsW - 1);
    y2 = std::min(y2, cellsH - 1);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) cells[static_cast<size_t>(x + y * cellsW)] = cell;
}

// Draws the room's edges in cells, then a door position for each block along its outline. Outer
// sides get a door whether or not they are open; the side values decide later whether it is used.
// Sides between two blocks of the same room get none, as no corridor is carved there.
bool CRogueMap::FillRoomTips(const Rect& R, const std::vector<int>& xoff, const std::vector<int>& colW,
                             const std::vector<int>& yoff, const std::vector<int>& rowH, int rminW, int rminH,
                             Rect& cellRect) {
    // Keeps two cells free at either end of the block, leaving space for a door cell outside the
    // wall. A size of 7 gives offsets 2 to 4.
    auto pos = [](int size) { return uniform(2, size - 3); };
    const int lc = R.x + R.w - 1, lr = R.y + R.h - 1;
    // The widest and highest the edge draws can make the room; below the
    // minimum the redraws below could never end.
    const int64_t widest = static_cast<int64_t>(xoff[lc]) + colW[lc] - 3 - (xoff[R.x] + 2) + 1;
    const int64_t highest = static_cast<int64_t>(yoff[lr]) + rowH[lr] - 3 - (yoff[R.y] + 2) + 1;
    // A room one block wide in a column of 7 cells can be at most 4 - 2 + 1 = 3 wide. The check
    // therefore fails if the drawn column is too narrow for the requested minimum.
    if (widest < rminW || highest < rminH) return false;

    int left = 0, right = 0, top = 0, bottom = 0, tries = 0;
    do {
        if (++tries > kMaxEdgeTries) return false;
        left = xoff[R.x] + pos(colW[R.x]);
        right = xoff[lc] + pos(colW[lc]);
    } while (right - left + 1 < rminW);
    tries = 0;
    do {
        if (++tries > kMaxEdgeTries) return false;
        top = yoff[R.y] + pos(rowH[R.y]);
        bottom = yoff[lr] + pos(rowH[lr]);
    } while (bottom - top + 1 < rminH);
    cellRect = {left, top, right - left + 1, bottom - top + 1};

    // Doors keep one cell away from the room's corners and from the block's first cell.
    auto door = [](int off, int size, int lo, int hi) {
        // With a room from 3 to 11 and a block at 8 of size 7, c runs from 8 to 14. The first
        // clamp brings 14 down to 10, one short of the corner, and the second lifts 8 to 9, off
        // the block's first cell.
        const int c = off + uniform(0, size - 1);
        const int c1 = std::max(lo + 1, std::min(c, hi - 1));
        return std::max(off + 1, std::min(c1, off + size - 1));
    };
    for (int i = R.x; i <= lc; ++i) blk(i, R.y).tip[kUp] = {door(xoff[i], colW[i], left, right), top - 1};
    for (int i = R.x; i <= lc; ++i) blk(i, lr).tip[kDown] = {door(xoff[i], colW[i], left, right), bottom + 1};
    for (int j = R.y; j <= lr; ++j) blk(R.x, j).tip[kLeft] = {left - 1, door(yoff[j], rowH[j], top, bottom)};
    for (int j = R.y; j <= lr; ++j) blk(lc, j).tip[kRight] = {right + 1, door(yoff[j], rowH[j], top, bottom)};
    return true;
}

// Lays the block grid out in cells: draws a size for each column and row, places rooms and passage
// crossings, then carves rooms and corridors. Needs the blocks and decided sides of the two
// earlier phases. Returns false if the grid is missing, the layout is too large or a room cannot
// reach its minimum size.
bool CRogueMap::SetTip(int blockMinW, int blockMinH, int blockMaxW, int blockMaxH, int roomMinW, int roomMinH) {
    if (W <= 0 || H <= 0 || blocks.size() != static_cast<size_t>(W) * static_cast<size_t>(H)) return false;
    const int cminW = std::max(blockMinW, 7), cminH = std::max(blockMinH, 7);
    const int cmaxW = std::max(blockMaxW, cminW), cmaxH = std::max(blockMaxH, cminH);
    // A block of size s leaves at most s - 4 cells for a room within it, as the edges run from 2
    // to s - 3. The cap keeps the minimum reachable in the largest block: with a maximum of 9 it
    // is at most 5.
    const int rminW = std::min(std::max(roomMinW, 3), cmaxW - 4);
    const int rminH = std::min(std::max(roomMinH, 3), cmaxH - 4);
    if (!LayoutFits(W, H, cminW, cminH, cmaxW, cmaxH)) return false;

    std::vector<int> xoff(static_cast<size_t>(W)), colW(static_cast<size_t>(W));
    std::vector<int> yoff(static_cast<size_t>(H)), rowH(static_cast<size_t>(H));
    int64_t total = 0;
    for (int i = 0; i < W; ++i) {
        xoff[static_cast<size_t>(i)] = static_cast<int>(total);
        colW[static_cast<size_t>(i)] = cminW == cmaxW ? cminW : uniform(cminW, cmaxW);
        // The extra cell after each column is the separating line on which corridors between
        // neighbours meet. Columns of 7 and 9 start at 0 and 8 and give a width of 18.
        total += colW[static_cast<size_t>(i)] + 1;
    }
    cellsW = static_cast<int32_t>(total);
    total = 0;
    for (int j = 0; j < H; ++j) {
        yoff[static_cast<size_t>(j)] = static_cast<int>(total);
        rowH[static_cast<size_t>(j)] = cminH == cmaxH ? cminH : uniform(cminH, cmaxH);
        total += rowH[static_cast<size_t>(j)] + 1;
    }
    cellsH = static_cast<int32_t>(total);

    cells.assign(static_cast<size_t>(cellsW) * static_cast<size_t>(cellsH), Cell());
    // Starts as a copy in block units to get one entry per room; FillRoomTips then replaces each
    // entry with the room's rectangle in cells.
    cellRooms = rooms;

    auto pos = [](int size) { return uniform(2, size - 3); };
    int lastRoom = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Block& b = blk(x, y);
            if (b.type == kPassage) {
                const int cy = yoff[static_cast<size_t>(y)] + pos(rowH[static_cast<size_t>(y)]);
                const int cx = xoff[static_cast<size_t>(x)] + pos(colW[static_cast<size_t>(x)]);
                // All four sides of a passage share one point, so its corridors cross there and
                // join up.
                for (auto& t : b.tip) t = {cx, cy};
            } else if (b.type == kRoom && b.room > lastRoom) {
                lastRoom = b.room;
                const size_t n = static_cast<size_t>(b.room - 1);
                if (!FillRoomTips(rooms[n], xoff, colW, yoff, rowH, rminW, rminH, cellRooms[n])) return false;
            }
        }
    }

    // A second pass is needed because a corridor uses the tips of the right and lower neighbours,
    // which must all be placed before carving starts.
    lastRoom = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int k = x + y * W;
            const Block& b = blk(x, y);
            if (b.type == kRoom && b.room > lastRoom) {
                lastRoom = b.room;
                const Rect& r = cellRooms[static_cast<size_t>(b.room - 1)];
                Cell c;
                c.block = k;
                c.kind = kCellRoom;
                c.room = b.room;
                c.walkable = 1;
                FillCells(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, c);
            }
            auto passage = [](int block) {
                Cell c;
                c.block = block;
                c.kind = kCellPassage;
                c.room = -1;
                c.walkable = 1;
                return c;
            };
            // Only right and down are carved, so each border is handled once. The type test
            // matters because passages share room -1 and would otherwise be taken for one room.
            if (x + 1 < W && b.side[kRight] != kSideClosed && !(b.type == kRoom && blk(x + 1, y).room == b.room)) {
                const Block& N = blk(x + 1, y);
                const int mx = xoff[static_cast<size_t>(x)] + colW[static_cast<size_t>(x)];
                const Point p = b.tip[kRight], q = N.tip[kLeft];
                // Both ends run straight to the separating column, and a vertical piece joins
                // them. From (4, 2) to (10, 5) with mx = 7 this fills x 4 to 7 on row 2, x 7 to 10
                // on row 5, and column 7 between the rows. The joining piece comes last, so both
                // corners belong to block k.
                FillCells(p.x, p.y, mx, p.y, passage(k));
                FillCells(q.x, q.y, mx, q.y, passage(k + 1));
                FillCells(mx, p.y, mx, q.y, passage(k));
            }
            if (y + 1 < H && b.side[kDown] != kSideClosed && !(b.type == kRoom && blk(x, y + 1).room == b.room)) {
                const Block& N = blk(x, y + 1);
                const int my = yoff[static_cast<size_t>(y)] + rowH[static_cast<size_t>(y)];
                const Point p = b.tip[kDown], q = N.tip[kUp];
                FillCells(p.x, p.y, p.x, my, passage(k));
                FillCells(q.x, q.y, q.x, my, passage(k + W));
                FillCells(p.x, my, q.x, my, passage(k));
            }
        }
    }
    return true;
}

// --- Queries ------------------------------------------------------------

bool CRogueMap::GetRoomRect(int room, int& minX, int& minY, int& maxX, int& maxY) const {
    minX = 2147483647;
    minY = 2147483647;
    maxX = -1;
    maxY = -1;
    bool found = false;
    for (int y = 0; y < cellsH; ++y) {
        for (int x = 0; x < cellsW; ++x) {
            if (cell_at(x, y).room != room) continue;
            found = true;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    return found;
}

// Collects the door cells of the open sides: top, right, bottom, then left, each from its lower
// coordinate up. The positions come from SetTip, so they mean nothing before it has run. An
// unknown room number gives an empty list.
std::vector<CRogueMap::Point> CRogueMap::room_exits(int room) const {
    std::vector<Point> out;
    if (room < 1 || room > static_cast<int>(rooms.size())) return out;
    const Rect& r = rooms[static_cast<size_t>(room - 1)];
    auto take = [&](int x, int y, int d) {
        if (!inside(x, y)) return;
        const int32_t s = block_at(x, y).side[d];
        // Entered sides are real openings as well; the distinction matters only to the dead-end
        // tests.
        if (s == kPassage || s == kRoom || s == kSideEntered) out.push_back(block_at(x, y).tip[d]);
    };
    for (int x = r.x; x < r.x + r.w; ++x) take(x, r.y, kUp);
    for (int y = r.y; y < r.y + r.h; ++y) take(r.x + r.w - 1, y, kRight);
    for (int x = r.x; x < r.x + r.w; ++x) take(x, r.y + r.h - 1, kDown);
    for (int y = r.y; y < r.y + r.h; ++y) take(r.x, y, kLeft);
    return out;
}

// --- Debug picture --------------------------------------------------------

void CRogueMap::Dump() {
    if (blocks.empty()) return;
    const char* dashes = "---------------------------------";
    DebugPrintA("%s", dashes);
    DebugPrintA("room: %d", static_cast<int>(rooms.size()));
    DebugPrintA("rink: %d", CountLinks());
    DebugPrintA("");
    auto roomChars = [](const Block& b, std::string& s) {
        s += static_cast<char>('0' + b.room / 100);
        s += static_cast<char>('0' + b.room / 10);
        s += static_cast<char>('0' + b.room % 10);
    };
    for (int y = 0; y < H; ++y) {
        std::string first, second;
        for (int x = 0; x < W; ++x) {
            const Block& b = block_at(x, y);
            const bool isRoom = b.type == kRoom;
            if (b.type == kEmpty) first += "   ";
            else if (isRoom) roomChars(b, first);
            else first += "-+-";
            if (x == W - 1) {
                first += "   ";
            } else {
                const Block& r = block_at(x + 1, y);
                if (isRoom && r.room == b.room) {
                    roomChars(b, first);
                } else {
                    // Each side draws its own half of the link, so a link open from one side only
                    // shows up as a broken dash.
                    const bool mine = b.side[kRight] != kSideClosed, theirs = r.side[kLeft] != kSideClosed;
                    first += mine ? '-' : ' ';
                    first += mine && theirs ? '-' : ' ';
                    first += theirs ? '-' : ' ';
                }
            }
            if (y == H - 1) {
                second += "   ";
            } else {
                const Block& d = block_at(x, y + 1);
                if (isRoom && d.room == b.room) {
                    roomChars(b, second);
                } else {
                    const bool mine = b.side[kDown] != kSideClosed, theirs = d.side[kUp] != kSideClosed;
                    second += ' ';
                    // A bar means open from both sides, an apostrophe only from above and a comma
                    // only from below.
                    second += mine && theirs ? '|' : mine ? '\'' : theirs ? ',' : ' ';
                    second += ' ';
                }
            }
            // Rooms are rectangles, so if the diagonal neighbour is in the same room, the two
            // blocks between are as well, and the corner can be filled with the number.
            if (isRoom && x < W - 1 && y < H - 1 && block_at(x + 1, y + 1).room == b.room) roomChars(b, second);
            else second += "   ";
        }
        DebugPrintA("%s", first.c_str());
        DebugPrintA("%s", second.c_str());
    }
    DebugPrintA("");
    DebugPrintA("%s", dashes);
}

// --- Radar ----------------------------------------------------------------

bool CRogueMap::BuildRadar(int cellSize, bool openMap) {
    // Size and open-map choice are stored even without a canvas, because OnDeviceReset repeats the
    // build from them. A size of 0 or less becomes 8.
    radarCellSize = cellSize <= 0 ? 8 : cellSize;
    openMapWanted = openMap;
    return canvas_ ? canvas_->build(*this, radarCellSize, openMapWanted) : false;
}

void CRogueMap::RedrawOpenMap() {
    if (canvas_) canvas_->redraw_open_map(*this);
}

// Marks the cells of the box as seen, both corners included, and passes the box on to the canvas.
// The clamps keep the cell index inside the map, while the canvas receives the coordinates as they
// were given.
void CRogueMap::SetSeen(int x0, int y0, int x1, int y1) {
    if (cellsW > 0 && cellsH > 0) {
        const int cx0 = std::clamp(x0, 0, cellsW - 1), cx1 = std::clamp(x1, 0, cellsW - 1);
        const int cy0 = std::clamp(y0, 0, cellsH - 1), cy1 = std::clamp(y1, 0, cellsH - 1);
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x) cells[static_cast<size_t>(x + y * cellsW)].flags |= kFlagSeen;
    }
    if (canvas_) canvas_->seen(*this, x0, y0, x1, y1);
}

void CRogueMap::DrawRadar(float size, int mode) {
    if (!canvas_ || !canvas_->has_radar() || radarCellSize < 1 || mode < 0) return;
    radarMode = static_cast<uint8_t>(mode);
    // The display scale and the screen area: the 1280 x 720 design screen
    // scaled to fit the back buffer and centred in it.
    const auto& device = dunvel::graphic_services::d3d();
    const double bw = device.back_buffer_width ? device.back_buffer_width : 1280.0;
    const double bh = device.back_buffer_height ? device.back_buffer_height : 720.0;
    // The smaller ratio makes the whole design screen fit. A 1920 x 1200 back buffer gives
    // min(1.5, 1.67) = 1.5, which leaves bars of 60 pixels above and below, so T is 60. A back
    // buffer size of 0 counts as the design size.
    const double display = std::min(bw / 1280.0, bh / 720.0);
    const double L = (bw - 1280.0 * display) / 2.0, T = (bh - 720.0 * display) / 2.0;
    const double R = L + 1280.0 * display, B = T + 720.0 * display;
    // Dividing by the texture's cell size makes the drawn size independent of it: a cell ends up
    // size * display pixels wide. At size 4 and display 1.5, 100 cells cover 600 pixels.
    radarScale = static_cast<float>(size * display / radarCellSize);
    drawnWidth = static_cast<float>(cellsW) * static_cast<float>(radarCellSize) * radarScale;
    drawnHeight = static_cast<float>(cellsH) * static_cast<float>(radarCellSize) * radarScale;
    // The free space is divided by mode + 1. With 1920 pixels and a radar 600 wide, mode 0 puts it
    // at 1320, against the right edge, and mode 1 at 660, in the centre. The vertical position
    // follows the same rule.
    const double left = (R - L - drawnWidth) / (mode + 1) + L;
    const double top = (B - T - drawnHeight) / (mode + 1) + T;
    canvas_->draw(static_cast<float>(left), static_cast<float>(top), drawnWidth, drawnHeight);
}

// Phase 0 only releases what the canvas holds. Any other phase builds the radar again from the
// stored settings and then redraws the open map, in that order, provided a valid cell size has
// been stored.
void CRogueMap::OnDeviceReset(int phase) {
    if (phase == 0) {
        if (canvas_) canvas_->release();
        return;
    }
    if (radarCellSize >= 1) {
        BuildRadar(radarCellSize, openMapWanted);
        RedrawOpenMap();
    }
}

}  // namespace ROGUE
