/*
 * Runs a one-time sound check as a process: the first update fires a sound effect and asks the
 * music window to play, and later updates return at once. The process stays findable by name until
 * it is released, which is how a second push is ignored.
 */
#include "app/sound_showcase.h"

#include "device/music.h"
#include "device/sound_buffer.h"
#include "engine/path.h"
#include "engine/process.h"

namespace dunvel::startup {
namespace {

constexpr const char* kName = "SoundShowcase";
constexpr int32_t kMusicPathKind = 1;  // "music\bgm%02da" with ".wav"

class sound_showcase final : public CProcess {
public:
    sound_showcase() : CProcess(kName) {}

    int Update(double) override {
        if (started_) return 0;
        started_ = true;
        sound::play("se001", 1.0f);
        if (HWND music = GetMusicWindow()) {
            const std::string file = MakePathA(kMusicPathKind, 1);
            // SendMessageA returns only after the window procedure has handled the message, so the
            // pointer into the local string is valid while it runs.
            SendMessageA(music, WM_MUSIC_PLAY, 2, reinterpret_cast<LPARAM>(file.c_str()));
        }
        return 0;
    }

private:
    bool started_ = false;
};

}  // namespace

void PushSoundShowcase() {
    if (!CProcess::FindProcess(kName)) new sound_showcase;
}

void ReleaseSoundShowcase() {
    if (CProcess* p = CProcess::FindProcess(kName)) p->Release();
}

}  // namespace dunvel::startup
