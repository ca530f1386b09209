// The fixture of the pixel tests over the material demo field
// (content/demo/mesh/map/field02): a headless pixel device with the packed
// demo content mounted, then the field loaded with its material extension.
// A test sets its graphic options between the two, since loading reads them.
#pragma once

#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/material_extension.h"
#include "field/model.h"
#include "support/demo_archive.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <memory>

namespace fieldtest {

class field02_pixels : public ::testing::Test {
protected:
    void open_device(UINT width, UINT height) {
        dunvel::graphic_services::reset();
        dunvel::field::ResetModels();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    }
    void load_field02() {
        const char* path = "mesh\\map\\field02\\field02.x";
        map_ = new dunvel::field::CFieldMap();
        std::unique_ptr<dunvel::field::CXFileExtend> x = dunvel::field::OpenMaterialExtension(path);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(map_->Load(path, x.get(), 0, nullptr, false, D3DXMESH_MANAGED), nullptr);
    }
    void TearDown() override {
        while (!dunvel::field::FieldMapList().empty()) dunvel::field::FieldMapList().front()->Release();
        dunvel::field::ResetModels();
        ResetArchives();
        ResetPathTables();
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }
    static IDirect3DDevice9* device() { return D3DApp::instance()->device; }

    dunvel::field::CFieldMap* map_ = nullptr;
};

}  // namespace fieldtest
