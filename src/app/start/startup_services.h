// The parts start-up brings up that live in their own subsystems: the
// dialogs before the main window, sound and music, input devices, fonts, the
// menu frame and cursors, the deformable models and the script host. Start-up reaches each through one of these
// interfaces; each has a stand-in that only logs what it was asked, until
// its subsystem registers the real one. Sound, music, the input devices and
// the update check are real (app/start/sound_system.h, app/start/input_system.h,
// app/net/update.h).
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/win32/win32_base.h"

#include <string>

namespace dunvel::startup {

// A dialog's answer when the dialog could not be shown to anyone: the start fails.
inline constexpr int kDialogUnseen = -1;

class dialogs_i {
public:
    // The emergency dialog after an unclean exit: 2 means quit at once.
    virtual int EmergencyDialog() = 0;
    // Starts the update check, which answers while the game runs.
    virtual void UpdateCheck() = 0;
    // The missing-runtime notice: 2 means the user wants the download.
    virtual int RuntimeNotice() = 0;
    // The start dialog (which loads the device settings): 2 means quit.
    virtual int StartDialog() = 0;

protected:
    ~dialogs_i() = default;
};

class sound_system_i {
public:
    virtual void Initialize(HWND window) = 0;
    // false: the game runs without music.
    virtual bool CreateMusicWindow(HWND window) = 0;
    virtual void Destroy() = 0;

protected:
    ~sound_system_i() = default;
};

class input_system_i {
public:
    // Creates the input object and logs the mouse, keyboard and pad lines.
    virtual void Initialize(HWND window) = 0;
    // Takes the input object's frame request (true once per request): a
    // button changed since it was last taken.
    [[nodiscard]] virtual bool TakeFrameRequest() = 0;
    virtual void Shutdown() = 0;

protected:
    ~input_system_i() = default;
};

class fonts_i {
public:
    virtual void LoadMessageFont(int32_t size) = 0;
    [[nodiscard]] virtual bool StartUp() = 0;
    virtual void RegisterResetCallback() = 0;
    virtual void SetMenuDefaultFont(int32_t height) = 0;
    virtual void ReleaseAll() = 0;
    virtual void ShutDown() = 0;

protected:
    ~fonts_i() = default;
};

class interface_i {
public:
    // The cursor table ("mainCursor.dat"; app/frame/cursor.h); clamps CursorImage.
    virtual void LoadCursorTable() = 0;
    virtual void ReleaseCursors() = 0;
    // The menu toolkit's default frame ("frame.png").
    virtual void LoadDefaultMenuFrame() = 0;

protected:
    ~interface_i() = default;
};

class morph_i {
public:
    virtual void StartUp(IDirect3DDevice9* device) = 0;
    virtual void Release() = 0;

protected:
    ~morph_i() = default;
};

class script_host_i {
public:
    virtual void InitScriptVariables() = 0;
    // The path of the script the game starts with when it cannot be found
    // (in no archive and no loose file); empty when it can.
    [[nodiscard]] virtual std::string MissingStartScript() = 0;
    // Creates the host and runs "top" of the newest call frame's script.
    virtual void InitScriptHost() = 0;
    // ResetScene (which empties the process stack) and the host's end.
    virtual void Shutdown() = 0;

protected:
    ~script_host_i() = default;
};

struct services_t {
    dialogs_i* dialogs = nullptr;
    sound_system_i* sound = nullptr;
    input_system_i* input = nullptr;
    fonts_i* fonts = nullptr;
    interface_i* interface = nullptr;
    morph_i* morph = nullptr;
    script_host_i* script = nullptr;
};

// The fonts of the device layer (app/start/fonts_service.cpp); they have no stand-in.
fonts_i& font_service();

// The registered services; every null entry answers with its stand-in.
services_t& services();
// A services record of stand-ins only.
services_t standin_services();
// What the dialog stand-ins answer when a test does not register its own:
// the emergency dialog and the start dialog answer `emergency_answer` and
// `start_answer`.
struct standin_answers_t {
    int emergency_answer = 1;
    int start_answer = 1;
};
standin_answers_t& standin_answers();

}  // namespace dunvel::startup
