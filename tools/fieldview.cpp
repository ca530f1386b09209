// Renders a field headless to a PNG file for review: the field's mesh (with
// its material file) from a packed archive, viewed as its settings file
// says, drawn as one whole frame with software OpenGL.
//
//   fieldview <archive.pak> <mesh path> <settings path> <out.png> [width height]
//
// Paths inside the archive use backslashes, e.g.
//   fieldview build/demo/data.pak 'mesh\map\field02\field02.x'
//             'mesh\map\field02\field02_env.txt' field02.png 640 360
// (one line).
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "engine/archive.h"
#include "engine/field_view.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/field_render.h"
#include "field/field_settings.h"
#include "field/material_extension.h"
#include "field/model.h"
#include "platform/testing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Drives one headless render from the command line to a PNG. main checks the arguments, creates a
// windowed device whose back buffer has the requested size, mounts the archive, loads mesh and
// settings, sets projection, camera, lights, ambient and fog, draws once and saves the render
// target. Failures during set-up return at once through fail, while those after the mesh load
// begins only set result, so that the teardown at the end still runs. The device, the archives and
// the path tables are shared state that main sets up before loading and resets after the map is
// released.
int fail(const char* what) {
    std::fprintf(stderr, "fieldview: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: fieldview <archive.pak> <mesh path> <settings path> <out.png> [width height]\n");
        return 2;
    }
    // Text without a leading number gives 0, which the range check below rejects, as it does -1,
    // which wraps to a huge value.
    const UINT width = argc == 7 ? static_cast<UINT>(std::strtoul(argv[5], nullptr, 10)) : 640;
    const UINT height = argc == 7 ? static_cast<UINT>(std::strtoul(argv[6], nullptr, 10)) : 360;
    if (width == 0 || height == 0 || width > 8192 || height > 8192) return fail("width and height: 1 to 8192");
    // The last argument 0 keeps a value the caller has already set. This has to run before the
    // probe below brings up OpenGL, because Mesa reads the variable when it picks a driver.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::string why;
    if (!platform::testing::d3d9_pixels_available(&why)) return fail(("no headless OpenGL: " + why).c_str());

    using namespace dunvel;
    if (!D3DApp::Create(false)) return fail("no Direct3D object");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL))) return fail("no device");
    RegisterPathTables(u"Maker\\trelvash");
    const std::string pak = argv[1];
    if (!MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr)) return fail("the archive cannot be read");
    graphic_services::settings().shader_enable = 1;

    int result = 0;
    {
        // Reference counted, so it ends with Release and not delete. The enclosing scope also ends
        // x and settings before the shared state is reset.
        auto* map = new field::CFieldMap();
        std::unique_ptr<field::CXFileExtend> x = field::OpenMaterialExtension(argv[2]);
        FieldViewSettings settings;
        if (!map->Load(argv[2], x.get(), 0, nullptr, false, D3DXMESH_MANAGED)) {
            result = fail("the mesh cannot be loaded");
        } else if (!field::LoadFieldSettings(&settings, argv[3])) {
            result = fail("the settings cannot be read");
        } else {
            // The casts force a float division: 640 by 360 gives about 1.78, where integer
            // division would give 1.
            D3D_SetPerspective(settings.perspective.fov, static_cast<float>(width) / static_cast<float>(height),
                               settings.perspective.nearZ, settings.perspective.farZ);
            ApplyFieldCamera(settings);
            ApplyFieldLights(settings);
            ApplyAmbient(settings);
            ApplyFog(settings);
            IDirect3DDevice9* d = D3DApp::instance()->device;
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
            d->BeginScene();
            (void)field::RenderField(nullptr, &settings, nullptr, map);
            d->EndScene();
            // The frame is read straight from the render target and Present is not called; with
            // D3DSWAPEFFECT_DISCARD the back buffer's content is undefined after a Present.
            if (!platform::testing::save_png(argv[4], platform::testing::d3d9_read_render_target(d)))
                result = fail("the image cannot be written");
        }
        map->Release();
    }
    while (!field::FieldMapList().empty()) field::FieldMapList().front()->Release();
    // Teardown goes from users to what they use: maps and models first, then archives and path
    // tables, and the device last.
    field::ResetModels();
    ResetArchives();
    ResetPathTables();
    D3DApp::Destroy();
    return result;
}
