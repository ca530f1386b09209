// A test fixture whose device wrapper holds a fresh 1280 x 720 device over the
// null backend, with the graphic settings and first-use defaults reset before
// and after each test.
#pragma once

#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/null_shell_device.h"

#include <gtest/gtest.h>

namespace dunvel::testing_support {

class null_device_test : public ::testing::Test {
protected:
    void SetUp() override { device = open_null_shell_device(&backend); }

    void TearDown() override {
        graphic_services::reset();
        graphic::reset_defaults();
        device->Release();
    }

    // The device's whole state, for before/after comparisons.
    platform::d3d9::device_state_t dump() const { return platform::d3d9::state_of(device); }

    const platform::d3d9::device_state_t& now() const { return platform::d3d9::state_of(device); }
    DWORD render(D3DRENDERSTATETYPE state) const { return now().render[state]; }
    DWORD sampler(DWORD stage, D3DSAMPLERSTATETYPE type) const { return now().sampler[stage][type]; }
    DWORD stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const { return now().stage[stage][type]; }

    // The count an object has now.
    static ULONG refs(platform::d3d9::ref_counted* object) {
        object->AddRef();
        return object->Release();
    }

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
};

}  // namespace dunvel::testing_support
