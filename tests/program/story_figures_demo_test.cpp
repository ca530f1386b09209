// No two figures of the demo's story stand on one spot: a play reads the
// road's pages up to the hall down either road, and on every frame it notes
// the figures standing on the scene (the stand pictures by their drawn
// boxes, the guide's model by its hit areas) and any two whose boxes meet.
// The checks read the game's state.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "morph2d/app/model_setting_json_ex.h"
#include "script/host/script_vars.h"
#include "script/scene/scene_objects.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace story_figures_demo_test {

using namespace playtest;
using namespace demo_steps;

struct figure_t {
    std::string name;
    float left, top, right, bottom;
};

std::string str(const figure_t& f) {
    return f.name + " (" + std::to_string(int(f.left)) + ", " + std::to_string(int(f.top)) + ")-(" +
           std::to_string(int(f.right)) + ", " + std::to_string(int(f.bottom)) + ")";
}

// The figures on the scene and the screen boxes they are drawn in; a figure
// faded out entirely stands nowhere.
std::vector<figure_t> standing_figures() {
    std::vector<figure_t> out;
    for (const SceneObject& r : SceneObjects()) {
        if (r.kind == kSceneStandPicture && r.layer && (r.layer->colour >> 24) != 0) {
            const CLayer& l = *r.layer;
            const float w = l.pivot_x * std::fabs(l.scale_x), h = l.pivot_y * std::fabs(l.scale_y);
            out.push_back({r.name, l.x - w, l.y - h, l.x + w, l.y + h});
        } else if ((r.kind == kSceneStandModel || r.kind == kSceneModel) && r.model && r.model->GetSetting()) {
            CM2DModel& m = *r.model;
            figure_t f{r.name, 1e9f, 1e9f, -1e9f, -1e9f};
            for (int32_t i = 0; i < m.GetSetting()->GetHitAreasCount(); ++i) {
                float l = 0, t = 0, rt = 0, b = 0;
                if (!m.GetHitAreaRect(m.GetSetting()->GetHitAreaName(i), &l, &t, &rt, &b)) continue;
                f.left = std::min(f.left, l), f.top = std::min(f.top, t);
                f.right = std::max(f.right, rt), f.bottom = std::max(f.bottom, b);
            }
            if (f.left < f.right) out.push_back(f);
        }
    }
    return out;
}

// Each pair that met on a page, with their boxes when they first met.
std::map<std::string, std::string> g_overlaps;
int g_frames_with_two = 0;

// Notes the figures that meet in this frame; then whether `done` holds.
bool noted(bool done) {
    const std::vector<figure_t> figures = standing_figures();
    if (figures.size() >= 2) ++g_frames_with_two;
    for (size_t i = 0; i < figures.size(); ++i)
        for (size_t j = i + 1; j < figures.size(); ++j) {
            const figure_t &a = figures[i], &b = figures[j];
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                g_overlaps.try_emplace("page " + std::to_string(GetScriptVar("PagesRead")) + ": " + a.name + ", " +
                                           b.name,
                                       str(a) + " over " + str(b));
        }
    return done;
}

// Waits for the story to wait for the player, noting the figures on every
// frame, and lets a second pass (a player reading the page) before `done`
// is asked again, so that a figure's move ends on the page it began on.
#define LINGER_UNTIL(d, done)                                                                          \
    PLAY_UNTIL(d, noted(false) || page_waits() || link_waits() || message_box_waits() || (done), 600); \
    for (int f_ = 0; f_ < 60; ++f_) {                                                                  \
        co_await d.frame();                                                                            \
        (void)noted(false);                                                                            \
    }

// The story's pages read at a player's pace until `done` holds: Enter turns
// a page or closes a box, Escape takes the default lantern.
#define READ_SLOWLY_UNTIL(d, done)                         \
    LINGER_UNTIL(d, done);                                 \
    while (!(done)) {                                      \
        d.tap(link_waits() ? kEscape : kEnter);            \
        co_await d.frame();                                \
        LINGER_UNTIL(d, done);                             \
    }

// The road's pages, the road taken `downs` rows below the first, and the
// pages that follow up to the hall.
play_t play_road(driver_t& d, int downs) {
    READ_SLOWLY_UNTIL(d, FramedMenus().active != nullptr);
    for (int i = 0; i < downs; ++i) {
        d.tap(kDown);
        for (int f = 0; f < 10; ++f) co_await d.frame();
    }
    d.tap(kEnter);
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    PLAY_UNTIL(d, GetScriptVar("Result") == downs, 60);
    READ_SLOWLY_UNTIL(d, GetScriptVar("Floor") == 1);
}

class story_figures_test : public demo_program_test {
protected:
    void expect_apart_down_the_road(int downs) {
        g_overlaps.clear();
        g_frames_with_two = 0;
        driver_t driver([downs](driver_t& d) { return play_road(d, downs); });
        run(driver, 60 * 60 * 5);
        EXPECT_TRUE(driver.finished());
        EXPECT_GT(g_frames_with_two, 0) << "the guide and the traveller stood together";
        EXPECT_EQ(g_overlaps, (std::map<std::string, std::string>{}));
    }
};
// Suites of their own: the program starts once per process.
class DemoStoryFiguresLeftRoad : public story_figures_test {};
class DemoStoryFiguresRightRoad : public story_figures_test {};

TEST_F(DemoStoryFiguresLeftRoad, NoTwoFiguresShareASpot) { expect_apart_down_the_road(0); }
TEST_F(DemoStoryFiguresRightRoad, NoTwoFiguresShareASpot) { expect_apart_down_the_road(1); }

}  // namespace story_figures_demo_test
