// The material demo field ("mesh\map\field02\field02.x" from the packed demo
// archive) loaded as a field map on a null device, with the path tables
// registered so that effects load by kind, shaders on, and the draws of the
// null backend at hand.
#pragma once

#include "device/d3d_object.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "engine/shader_switch.h"
#include "field/field_map.h"
#include "field/material_extension.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dunvel::testing_support {

class field_fixture : public d3d_app_test {
protected:
    static constexpr const char* kField = "mesh\\map\\field02\\field02.x";

    void SetUp() override {
        d3d_app_test::SetUp();
        field::ResetModels();
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        graphic_services::settings().shader_enable = 1;
        map = new field::CFieldMap();
        std::unique_ptr<field::CXFileExtend> x = field::OpenMaterialExtension(kField);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(map->Load(kField, x.get(), 0, nullptr, false, D3DXMESH_MANAGED), nullptr);
    }
    void TearDown() override {
        scene_services::set_render_callback(nullptr);
        while (!field::FieldMapList().empty()) field::FieldMapList().front()->Release();
        field::ResetModels();
        ResetArchives();
        ResetPathTables();
        d3d_app_test::TearDown();
    }

    // The draw record of the material `name`.
    field::SSubsetDraw* record(const char* name, D3DMesh** container = nullptr) {
        struct want_t {
            const char* name;
            field::SSubsetDraw* found;
            D3DMesh* container;
        } want{name, nullptr, nullptr};
        map->model->VisitSubsets(
            [](field::CModel*, D3DFrame*, D3DMesh* c, field::SSubsetDraw* r, void* argument) {
                auto* w = static_cast<want_t*>(argument);
                const auto i = r ? static_cast<size_t>(r->subset) : 0;
                if (r && i < c->material_names.size() && c->material_names[i] &&
                    *c->material_names[i] == w->name) {
                    w->found = r;
                    w->container = c;
                }
                return 1;
            },
            &want);
        if (container) *container = want.container;
        return want.found;
    }

    static platform::d3d9::null_backend_t& backend() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
    // The draws logged since the last call.
    static std::vector<platform::d3d9::draw_record_t> take_draws() {
        std::vector<platform::d3d9::draw_record_t> draws;
        for (auto& r : backend().log) {
            if (r.kind == platform::d3d9::draw_record_t::kind_t::draw) draws.push_back(std::move(r));
        }
        backend().log.clear();
        return draws;
    }

    field::CFieldMap* map = nullptr;
};

}  // namespace dunvel::testing_support
