// Start-up's fonts: GDI+, the font reset callback, the overlay's font factory
// and the release of every font at shutdown.
#include "app/start/startup_services.h"

#include "app/config/message_font.h"

#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "device/overlay_font.h"
#include "ui/framed_menu.h"

namespace dunvel::startup {
namespace {

// Brings GDI+ and the overlay's font factory up and down as a pair and keeps the font reset
// callback registered at most once.
struct font_service_t final : fonts_i {
    void LoadMessageFont(int32_t) override { message_font::LoadMessageFont(); }
    bool StartUp() override {
        // The factory goes in only once GDI+ runs; a failure installs nothing.
        if (!GdiPlusStartUp()) return false;
        InstallOverlayFontFactory(true);
        return true;
    }
    void RegisterResetCallback() override {
        if (registered) return;
        D3DApp::AddResetCallback(FontResetCallback, nullptr);
        registered = true;
    }
    void SetMenuDefaultFont(int32_t height) override { SetFramedMenuDefaultFont(*DefaultFontDesc(), height); }
    void ReleaseAll() override {
        ReleaseAllFonts();
        if (registered) D3DApp::RemoveResetCallback(FontResetCallback, nullptr);
        registered = false;
    }
    void ShutDown() override {
        // The reverse of StartUp: the factory is gone before GDI+ ends.
        InstallOverlayFontFactory(false);
        GdiPlusShutDown();
    }

    // True while the reset callback is registered; ReleaseAll clears it, so a later
    // RegisterResetCallback adds the callback again.
    bool registered = false;
};

}  // namespace

fonts_i& font_service() {
    static font_service_t service;
    return service;
}

}  // namespace dunvel::startup
