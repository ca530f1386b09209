// Any bytes as "mainFrame.dat": read through the toolkit's reader (64 bytes
// give their 16 values, anything else zeros), then a standard frame is built
// and drawn with the metrics as its borders and margins, and the scroll bars
// and arrows are placed from them, on a device of the null backend. Nothing
// may crash or overflow whatever the metrics are.
//
// Input: the file's bytes; the first 8 bytes (when present) also pick the
// frame's size and scale.
#include "../support/present_parameters.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/log.h"
#include "fuzz_folder.h"
#include "platform/testing.h"
#include "ui/frame_appearance.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

bool make_device() {
    LogEnabled = 0;
    platform::testing::use_null_d3d9(true);
    if (!D3DApp::Create(false)) return false;
    D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters(320, 240);
    return D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL) == S_OK;
}

menu2::texture_ptr image(UINT w, UINT h) {
    D3DTexture* t = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(w, h, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)) || !t) __builtin_trap();
    return menu2::texture_ptr(t, menu2::texture_releaser_t{});
}

float pick(const uint8_t* data, size_t size, size_t at, float scale) {
    if (size < at + 2) return 1.0f;
    const int16_t v = int16_t(uint16_t(data[at]) | uint16_t(data[at + 1]) << 8);
    return float(v) * scale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::fuzz_folder folder;
    static const bool device = make_device();
    if (!device) __builtin_trap();

    folder.write_data("mainFrame", data, size);
    menu2::ReloadMainFrameData();
    const int32_t* md = menu2::GetMainFrameData();
    if (size != 64) {
        for (int i = 0; i < 16; ++i) {
            if (md[i] != 0) __builtin_trap();
        }
    } else {
        int32_t first = 0;
        std::memcpy(&first, data, 4);  // the fuzzer's hosts are little-endian
        if (md[0] != first) __builtin_trap();
    }

    {
        menu2::CStandardFrameAppearance frame(pick(data, size, 0, 1.0f), pick(data, size, 2, 1.0f));
        frame.SetScale(pick(data, size, 4, 1.0f / 64.0f));
        frame.body.texture = image(16, 16);
        frame.sides.texture = image(16, 32);
        frame.top_bottom.texture = image(32, 16);
        frame.corners.texture = image(32, 32);
        frame.blur = size > 6 && (data[6] & 1);
        if (size >= 64) {
            frame.border_width = md[0] ^ md[2];
            frame.margin_top = md[3];
        }
        menu2::SAppearanceParam param(pick(data, size, 6, 1.0f), pick(data, size, 8, 1.0f), 1.0f,
                                      pick(data, size, 10, 1.0f / 256.0f));
        menu2::DrawAppearance(frame, param);
        (void)frame.GetBodyRect(param);
        (void)frame.GetBounds(param);
    }

    menu2::chrome_layout_t layout;
    layout.px = pick(data, size, 12, 1.0f);
    layout.py = pick(data, size, 14, 1.0f);
    layout.vw = layout.aw = pick(data, size, 16, 1.0f);
    layout.vh = layout.ah = pick(data, size, 18, 1.0f);
    layout.scale = pick(data, size, 20, 1.0f / 16.0f);
    layout.tv = layout.th = 12.0f;
    layout.vertical_shown = layout.horizontal_shown = true;
    for (int p = 0; p < 6; ++p) {
        const auto at = menu2::PlaceChromePiece(menu2::chrome_piece_t(p), layout, md, {0.0f, 0.0f}, 16.0f, 16.0f);
        (void)menu2::saturate_int(at.x);
        (void)menu2::saturate_int(at.y);
    }
    return 0;
}
