/*
 * Saves the picture in render target 0 to an image file. The entry without a time reads the local
 * clock and hands over to the timed one, which settles the file name, makes the folder, crops to
 * the content rectangle and lets D3DX write the file. The caller's path buffer is both input and
 * output: a path in it is used as given, an empty one receives the chosen name, and only after a
 * successful save.
 */
#include "app/window/screenshot.h"

#include "app/settings.h"
#include "device/d3d_app.h"
#include "engine/path.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace dunvel::screenshot {
namespace {

// Each byte becomes one UTF-16 unit, which is right only for ASCII text such as the digits and
// signs of stamped_name.
std::u16string widen(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// "\YYMMDD_hhmmss" (with "(n)" when n > 0) and the extension.
std::u16string stamped_name(const startup::local_time_t& t, int n, const char16_t* extension) {
    // The leading backslash joins the name straight onto the folder. 5 March 2007, 09:04:07 gives
    // "\070305_090407", and n = 2 gives "\070305_090407(2)".
    char name[64];
    if (n > 0)
        std::snprintf(name, sizeof name, "\\%02d%02d%02d_%02d%02d%02d(%d)", t.year % 100, t.month, t.day, t.hour,
                      t.minute, t.second, n);
    else
        std::snprintf(name, sizeof name, "\\%02d%02d%02d_%02d%02d%02d", t.year % 100, t.month, t.day, t.hour, t.minute,
                      t.second);
    return widen(name) + extension;
}

bool exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The content rectangle within the target; null (the whole target) before
// start-up has placed it.
bool content_rect(IDirect3DSurface9* target, RECT& out) {
    const startup::app_state_t& app = startup::AppState();
    if (app.content_scale <= 0.0) return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(target->GetDesc(&desc))) return false;
    out.left = std::clamp<LONG>(app.content_rect.left, 0, LONG(desc.Width));
    out.top = std::clamp<LONG>(app.content_rect.top, 0, LONG(desc.Height));
    // The lower bound is the left edge just found, so the bounds stay in order and an area wholly
    // outside the target comes out empty. The caller then saves the whole target.
    out.right = std::clamp<LONG>(app.content_rect.right, out.left, LONG(desc.Width));
    out.bottom = std::clamp<LONG>(app.content_rect.bottom, out.top, LONG(desc.Height));
    return out.right > out.left && out.bottom > out.top;
}

}  // namespace

const char16_t* CaptureExtension(uint32_t format) {
    switch (format) {
        case 0: return u".bmp";
        case 1: return u".jpg";
        case 3: return u".png";
        case 4: return u".dds";
        case 6: return u".dib";
        default: return u".";
    }
}

bool SaveScreenshot(char16_t* path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return false;
    // The tm fields count years from 1900 and months from 0.
    return SaveScreenshotAt(path, {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec});
}

bool SaveScreenshotAt(char16_t* path, const startup::local_time_t& when) {
    D3DApp* app = D3DApp::instance();
    if (!app || !app->device) return false;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(app->device->GetRenderTarget(0, &target)) || !target) return false;

    const DWORD format = settings::Settings().CaptureFormat;
    const char16_t* extension = CaptureExtension(format);
    std::u16string file;
    bool ok = true;
    if (path && path[0]) {
        // A path that has an extension keeps it, whatever the format.
        file = path;
        // PathFindExtensionW points at the closing null when the path has no extension.
        if (!*PathFindExtensionW(path)) file += extension;
    } else {
        const char16_t* folder_path = MakePathW(0, u"ss");
        const std::u16string folder = folder_path ? folder_path : u"";
        ok = !folder.empty();
        file = folder + stamped_name(when, 0, extension);
        // With the plain name and "(1)" both taken, the file gets "(2)".
        for (int n = 1; ok && exists(file); ++n) file = folder + stamped_name(when, n, extension);
    }
    if (ok) {
        std::u16string folder = file;
        // PathRemoveFileSpecW cuts this copy in place. A bare file name leaves it empty, and no
        // folder is made.
        folder.resize(folder.size() + 1, u'\0');
        if (PathRemoveFileSpecW(folder.data()) && folder[0] && !exists(folder.c_str()))
            (void)SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        RECT rect{};
        const bool part = content_rect(target, rect);
        ok = SUCCEEDED(D3DXSaveSurfaceToFileW(file.c_str(), static_cast<D3DXIMAGE_FILEFORMAT>(format), target, nullptr,
                                              part ? &rect : nullptr));
    }
    // GetRenderTarget added a reference, given back here whether or not the save succeeded.
    target->Release();
    if (!ok) return false;
    if (path && !path[0]) {
        // One unit is kept back for the closing null, so a longer path would be cut.
        const size_t n = std::min(file.size(), kPathCapacity - 1);
        std::copy_n(file.begin(), n, path);
        path[n] = u'\0';
    }
    return true;
}

}  // namespace dunvel::screenshot
