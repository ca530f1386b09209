// Golden images on a headless OpenGL device, from the demo content's image
// and glyph tables and pictures: solid and image gauges, a number text and
// font texts with each edge, then a two-column widget menu with a caption,
// lead symbols and its close and page buttons drawn by the registry. Skips,
// saying why, where no headless OpenGL exists.
#include "ui/font_text.h"
#include "ui/image_table.h"
#include "ui/widget_boxes.h"
#include "ui/widget_menu.h"

#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace dunvel;
using testing_support::expect_like_golden;

// Draws widgets through a draw tree on a 320 by 240 device and compares the pixels read back with
// a stored picture. For each test the fixture fills a data folder with demo pictures and with
// tables converted from text, then loads the image tables from it. A test clears the target, opens
// the scene, fills the tree, prepares and draws it, closes the scene and only then reads the
// pixels. The device, fonts, widget registry and image tables are global, so the fixture resets
// them around each test.
const std::filesystem::path demo = std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo";

// Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty string,
// not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class widget_toolkit_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp before a device exists, but TearDown still runs; that is why it
        // first asks for the instance.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // Has to come before the device is made, or the test would draw on the null device.
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(320, 240, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        const auto bmp = content.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        // copy_file throws when the target already exists, so this relies on a folder without
        // these pictures.
        for (const char* name : {"menu_buttons.png", "digits.png"})
            std::filesystem::copy_file(demo / "bmp" / name, bmp / name);
        for (const char* name : {"btImage", "btChCode"}) {
            std::vector<uint8_t> file;
            std::string error;
            ASSERT_TRUE(kdl::fld_text_to_file(read_text(demo / "tables" / (std::string(name) + ".txt")), file, error))
                << error;
            content.write(name, file);
        }
        // Has to follow the copies and conversions above, since the tables are read from the files
        // just written.
        widget::reload_image_tables();
        // By default stage 0 takes alpha from the texture alone. Multiplying it by the vertex
        // colour's alpha lets a widget's opacity show on textured draws.
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        widget::reload_image_tables();
        menu2::CWidgets::GetInstance().reset_for_test();
        // Fonts and frame images go while the device still exists; the device and the services
        // come last.
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    static draw::draw_context root() {
        draw::draw_context c;
        c.transform = graphic::default_matrix();
        return c;
    }

    testsupport::data_folder content;
};

TEST_F(widget_toolkit_pixels, GaugesNumberTextAndEdgedFontTexts) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    draw::container_t tree;
    // Keeps an owner for each node until the drawing is over, whatever the tree itself holds.
    std::vector<std::shared_ptr<draw::node_t>> held;
    // Bars of 30 pixels start at x = 10, 50, 90 and 130, which leaves gaps of 10.
    for (int dir = 0; dir < 4; ++dir) {
        const float x = 10.0f + 40.0f * float(dir);
        auto g = std::make_shared<widget::solid_gauge_t>(widget::rect_t{x, 10.0f, x + 30.0f, 60.0f},
                                                         widget::directional_t(dir), 0xFF40C060);
        g->set_value(0.6);
        held.push_back(tree.push(g));
    }
    auto image_gauge = std::make_shared<widget::image_gauge_t>(1029, widget::directional_t::right,
                                                               D3DXVECTOR2{200.0f, 30.0f}, 2.0f);
    image_gauge->set_value(0.5);
    held.push_back(tree.push(image_gauge));
    auto number = std::make_shared<widget::image_text_t>(1, D3DXVECTOR2{300.0f, 90.0f});
    number->set_number(-42).set_prefix_ten().set_align(1, 0);
    held.push_back(tree.push(number));
    // One line for each edge mode, at y = 110, 140, 170 and 200; mode 3 gets the larger font.
    for (int mode = 0; mode < 4; ++mode) {
        auto t = std::make_shared<widget::font_text_t>(mode == 3 ? 28u : 18u,
                                                       D3DXVECTOR2{12.0f, 110.0f + 30.0f * float(mode)}, 0xFFFFE080u);
        t->set_align(-1, -1).set_text(string_t("Edge mode " + std::to_string(mode)));
        // Plain fields without a setter, so they are filled in before the first prepare.
        t->edge_mode = mode;
        t->edge_colour = 0xFF000000;
        t->set_order(1, 0.0f);
        held.push_back(tree.push(t));
    }
    {
        graphic::device_state_snapshot snapshot;
        tree.prepare_all(root());
        tree.draw_all(root());
    }
    d->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "widget_texts_gauges.png");
}

TEST_F(widget_toolkit_pixels, TwoColumnMenuWithCaptionLeadAndButtons) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    // Depth and stencil are cleared as well, which needs a device with a depth-stencil surface.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    // The menu is built with blur off, which keeps the blur out of the picture. The flag is
    // global, so it is turned on again straight afterwards.
    widget::frame_blur_flag = 0;
    auto menu = std::make_shared<widget::menu::menu_t>(0, 18, true, D3DXVECTOR2{160.0f, 120.0f}, 220.0f, 4);
    widget::frame_blur_flag = 1;
    menu->set_caption("Items", 0xFFFFFFFF);
    const char* const labels[] = {"*`Potion", "Ether", "*`Elixir", "Tent", "Bomb"};
    for (int i = 0; i < 5; ++i) {
        // A lead symbol stands in the prefix's room: its label goes in as it is.
        const bool lead = std::string(labels[i]).find('`') != std::string::npos;
        auto label = std::make_unique<menu2::CMenu2Item>(0, lead ? std::string(labels[i]) : menu->prefix + labels[i],
                                                         0xFFFFFFFF, any::CAny());
        // The numbers run from 12 to 60, and here the prefix text stands behind the number, not
        // before it.
        auto value = std::make_unique<menu2::CMenu2Item>(0, std::to_string((i + 1) * 12) + menu->prefix, 0xFFFFFFFF,
                                                         any::CAny());
        // Set before add_row, which takes over both items and leaves these pointers empty.
        value->state = 0x20000;
        menu->add_row(std::move(label), std::move(value), any::CAny(int64_t(i)));
    }
    widget::menu::add_close_row(*menu, any::CAny());
    // Assigned to nothing, so the page buttons get no stored state to refer to.
    std::weak_ptr<widget::menu::menu_t::storage_t> storage;
    widget::menu::add_page_buttons(*menu, storage);
    menu->activate();
    draw::container_t tree;
    auto held = tree.push(menu);
    {
        graphic::device_state_snapshot snapshot;
        tree.prepare_all(root());
        tree.draw_all(root());
        // The close and page buttons are not drawn by the tree. Without this call they would be
        // missing from the picture, and after draw_all they lie on top of the menu.
        menu2::CWidgets::GetInstance().DrawAll();
    }
    d->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "widget_menu_two_columns.png");
}

}  // namespace
