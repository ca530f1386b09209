// What the sound tests share: WAVE images made in the test, and a sound
// device on a headless window mixing into the null sink, over a content
// folder of the test's own.
#pragma once

#include "device/dsound_device.h"
#include "engine/sound_volume.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A canonical 44-byte header declaring `declared` data bytes, then `pcm`.
inline std::vector<uint8_t> wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& pcm,
                                 uint32_t declared) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    put32(b, 36 + declared);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, declared);
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
}
inline std::vector<uint8_t> wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& pcm) {
    return wave(channels, rate, bits, pcm, static_cast<uint32_t>(pcm.size()));
}
// 16-bit samples as bytes.
inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
    return b;
}
// `frames` mono 16-bit frames of one value.
inline std::vector<uint8_t> constant16(size_t frames, int16_t value) {
    return pcm16(std::vector<int16_t>(frames, value));
}

// A device on a headless window, over a content folder, under the virtual clock.
class sound_device_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::use_null_audio(true);
        platform::testing::use_virtual_clock(true);
        platform::set_headless_windows(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "sound_test_window";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "sound_test_window", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dunvel::reset_volume_limits();
        SetSoundMasterLimit(0);
        ASSERT_EQ(DirectSound::Initialize(window), S_OK);
        content.take_log();
    }
    void TearDown() override {
        DirectSound::Destroy();
        SetSoundMasterLimit(0);
        DestroyWindow(window);
        UnregisterClassA("sound_test_window", nullptr);
        platform::testing::use_virtual_clock(false);
        platform::testing::use_null_audio(false);
    }

    // Writes a file below the content folder ('/' separators).
    void write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        content.folder().write(relative, bytes);
    }
    // The narrow full path of a content file, as the game names files.
    std::string path(const std::string& relative) const {
        std::string p;
        for (char16_t c : content.folder().wide(relative)) p.push_back(static_cast<char>(c));
        return p;
    }
    // Moves the virtual clock on in 10 ms steps, dispatching what comes due.
    void run_for(DWORD milliseconds) {
        for (DWORD t = 0; t <= milliseconds; t += 10) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            platform::testing::step_clock(10'000'000);
        }
    }
    // Output frames of the null sink.
    static std::vector<int16_t> mix(size_t frames) { return platform::testing::mix_audio(frames); }

    testsupport::data_folder content;
    HWND window = nullptr;
};

}  // namespace soundtest
