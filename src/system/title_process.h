// The title screen: the title manager with its items, the "Title" process
// that drives them from window messages, and the "Me" menu of a gallery
// entry's alternative files.
//
// The scripts build the title (InitTitle, the data loads, BeginAddTitleItem,
// _AddTitleItem, EndAddTitleItem) and push the process (_ExecTitle). A left
// click chosen on the item it went down on, or a right click on an item with
// a right-click id, sets "Result" and runs the item's label at the next
// update; a left press released elsewhere only moves the hover. A "Me" menu
// choice sets "Result" and runs "_mecall" of the script "title".
//
// Drawing and animating the items is system/title_draw.h; keyboard and pad
// operation, system/title_cursor.h.
//
// Main thread only.
#pragma once

#include "engine/process.h"
#include "system/title_cursor.h"
#include "system/title_data.h"

#include <memory>
#include <string>
#include <vector>

class CBalloon;
class D3DTexture;
class CMenu;

struct title_item_t {
    title_item_t() = default;
    title_item_t(const title_item_t&) = delete;
    title_item_t& operator=(const title_item_t&) = delete;
    ~title_item_t();

    int32_t id = 0;
    D3DTexture* textures[3] = {};
    std::string images[3];
    int32_t layer = 0;
    int32_t style = 0;
    RECT screen{};
    RECT source[3]{};
    std::string script = "title";
    std::string label;
    int32_t click_id = -1;
    int32_t right_click_id = -1;
    int32_t entry = -1;
    std::vector<title_track_t> tracks;
};

struct title_manager_t {
    std::vector<std::unique_ptr<title_item_t>> items;
    int32_t old_item_count = 0;
    double hover_time = 0.0;
    int32_t hovered = -1;
    int32_t pressed = -1;
    int32_t decided = -1;
    int32_t action = -1;
    int32_t last_action = -1;
    uint8_t left_latch = 0;
    uint8_t right_latch = 0;
    uint8_t exit_request = 0;
    CCursor cursor;

    // Draws every item into the current frame (system/title_draw.h).
    void draw();
};

class CTitleProcess final : public CProcess {
public:
    CTitleProcess();
    ~CTitleProcess() override;
    int Update(double dt) override;
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
};

// The "Me" menu's state: the open menu, its alternative count and the
// chosen alternative (-1 none).
struct title_choice_t {
    CMenu* menu = nullptr;
    int32_t count = 0;
    int32_t result = -1;
    void reset();
};
title_choice_t& title_choice();

struct title_state_t {
    std::unique_ptr<title_manager_t> manager;
    CTitleProcess* process = nullptr;
    int32_t me_index = -1;
    uint8_t wait_release = 0;
    uint8_t drawn = 0;
};
title_state_t& TitleState();
title_manager_t* TitleManager();

// Tests: the process released, the manager, balloon and menu gone.
void ResetTitleState();

// ---- operations of the title's script functions ----
void InitTitle();
void ExecTitle();
void ExitTitle();
void CaptureTitle();
void InitTitleMouse();
void ActivateTitleMouse();
void BeginAddTitleItem();
void EndAddTitleItem();
// Loads the item file and, when named and present, its track file; appends
// the cells of the current page to the manager's items.
bool LoadTitleItem(const char* item_file, const char* track_file);
// The "Me" menu of a gallery entry with up to eight labels.
void OpenTitleMeMenu(int32_t entry, const std::vector<std::string>& labels);
void DestroyTitleBalloon();
// The hover balloon of a gallery cell (null: none).
CBalloon*& TitleBalloon();
// Draws every item (no balloon).
void DrawTitleItems();
