#include "app/start/startup.h"
#include "app/start/display_settings.h"
#include "app/start/launcher_words.h"

#include "ui/bokeh.h"
#include "ui/frame_appearance.h"

#include "app/frame/cursor.h"
#include "app/frame/frame.h"
#include "app/window/main_window.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/shell_state.h"
#include "app/start/startup_services.h"
#include "app/net/update.h"
#include "device/d3d_app.h"
#include "device/input_devices.h"
#include "device/texture_file_cache.h"
#include "engine/archive.h"
#include "engine/core.h"
#include "engine/core_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/savefile.h"
#include "engine/static_defaults.h"
#include "engine/string.h"
#include "engine/system.h"
#include "engine/system_report.h"
#include "platform/d3d9.h"
#include "platform/win32/error_text.h"
#include "platform/win32/registry_file.h"
#include "platform/win32.h"
#include "ui/framed_menu.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace dunvel::startup {
namespace {

constexpr char16_t kMain[] = u"main";
constexpr char16_t kProductId[] = u"trelvash_27";

const options_t* g_options = nullptr;
std::atomic<int> g_close_requested{0};
// A start-up dialog could not be shown: the run ends with a failure code.
bool g_start_failed = false;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

bool headless() { return g_options && g_options->headless; }

// A message box; headless, nobody sees it, so the question and the answer it
// got (its default button) go to the log.
int message_box(HWND owner, const string_t& text, const string_t& caption, UINT type) {
    const int answer = MessageBoxA(owner, text.c_str(), caption.c_str(), type);
    if (headless()) DebugPrintA("MessageBox: %s: %s -> %d", caption.c_str(), text.c_str(), answer);
    return answer;
}

void register_accelerators() {
    constexpr BYTE V = FVIRTKEY;
    constexpr WORD F1 = 0x70, F3 = 0x72, F4 = 0x73, F5 = 0x74, F6 = 0x75, F7 = 0x76, F8 = 0x77, F9 = 0x78;
    constexpr WORD F10 = 0x79, F11 = 0x7A, F12 = 0x7B, KeyI = 'I', Enter = 0x0D;
    static const ACCEL main[] = {
        {V, F1, 41027},  {V, F3, 41017},  {V, F4, 41018},  {V, F5, 41019},
        {V, F6, 41020},  {V, F7, 41011},  {V, F8, 41012},  {V, F9, 41013},
        {V, F10, 41014}, {V, F11, 41015}, {V, F12, 41005}, {V | FCONTROL, F12, 41006},
        {V | FSHIFT, KeyI, 41016}, {V | FALT, Enter, 41004}, {V | FALT, F4, 41003},
    };
    static const ACCEL help[] = {{V, F1, 41027}};
    platform::register_accelerator_resource(kAcceleratorTable, main, static_cast<int>(std::size(main)));
    platform::register_accelerator_resource(kHelpAcceleratorTable, help, 1);
}

HWND CreateMainWindow(const settings::settings_t& s) {
    if (FindWindowA(kMainWindowClass, nullptr)) {
        DebugPrintA("another instance is running");
        return nullptr;
    }
    HWND window = main_window::CreateMainWindow();
    if (!window) {
        UnregisterClassA(kMainWindowClass, AppState().instance);
        return nullptr;
    }
    RunState().active = 1;
    RunState().windowed = s.Fullscreen ? 0 : 1;
    return window;
}

D3DPRESENT_PARAMETERS present_parameters(const settings::settings_t& s, HWND window) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = s.ScreenWidth;
    p.BackBufferHeight = s.ScreenHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    const display_settings::presentation_t& derived = display_settings::Presentation();
    p.SwapEffect = derived.swap_effect;
    p.MultiSampleType = derived.multisample;
    p.hDeviceWindow = window;
    p.Windowed = s.Fullscreen ? FALSE : TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = derived.depth_format;
    p.FullScreen_RefreshRateInHz = s.Fullscreen ? s.RefreshRate : 0;
    p.PresentationInterval = s.Vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// The device on the chosen backend; headless, a device that cannot be made
// falls back to the null backend so the program still runs its frames.
bool create_device(const settings::settings_t& s, HWND window) {
    const D3DPRESENT_PARAMETERS p = present_parameters(s, window);
    D3DApp* app = D3DApp::instance();
    if (app && SUCCEEDED(app->SetDevice(&p, D3DDEVTYPE_HAL))) return true;
    if (!g_options || !g_options->headless) return false;
    DebugPrintA("Direct3D: the device could not be made; using the null backend.");
    platform::use_null_d3d9(true);
    D3DApp::Destroy();
    if (!D3DApp::Create(false)) return false;
    return SUCCEEDED(D3DApp::instance()->SetDevice(&p, D3DDEVTYPE_HAL));
}

void log_start_lines() {
    const VersionStrings version = GetVersionStrings();
    const std::string description = WStringToMultiByte(932, version.fileDescription.c_str(),
                                                       static_cast<int>(version.fileDescription.size()));
    const char letter = version.build == 0 ? ' ' : static_cast<char>(96 + version.build);
    DebugPrintA("Product:         %s%s%s Ver.%d.%02d%c%s", description.c_str(), "", "",
                static_cast<int>(version.major), static_cast<int>(version.minor), letter, "");
    DebugPrintA("Locale:          %s", "ja-JP");

    char line[96];
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) {
        // The standard bias, without daylight saving.
        const int32_t east = static_cast<int32_t>(-timezone / 60);
        FormatTimeLine(line, sizeof line,
                       {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec},
                       &east);
    } else {
        tm utc{};
        gmtime_r(&now, &utc);
        FormatTimeLine(line, sizeof line,
                       {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec},
                       nullptr);
    }
    DebugPrintA("%s", line);
    // Paths as this machine names them: the program's real file (the layer
    // answers for it with a name inside the content folder), the content
    // folder, and the folders written to.
    const auto native = [](std::u16string_view path) { return platform::wide_path(platform::native_path(path)); };
    DebugPrintW(u"ExecutePath:     %s", platform::wide_path(platform::executable_file()).c_str());
    DebugPrintW(u"ContentPath:     %s", native(platform::program_folder()).c_str());
    DebugPrintW(u"WritePath:       %s", native(MakePathW(0, u"")).c_str());
    DebugPrintW(u"LogPath:         %s", native(GetLogFilePath()).c_str());
}

// Narrow texts are code page 932, as everywhere in the program; the
// question is asked in the game's language.
string_t network_question() {
    return string_t(launcher_words::WordSjis("起動時にインターネットで最新の情報を受け取ることが出来ます。\r\n"
                                             "インターネットに接続するように設定しますか？"));
}
string_t network_caption() { return string_t(launcher_words::WordSjis("確認")); }

bool safety_quit_set() {
    DWORD v = 0, size = 0;
    return GetRegistryValue(HKEY_CURRENT_USER, kMain, "SafetyQuit", &v, 4, &size) && size == 4 && v != 0;
}

DWORD read_main_dword(const char* name, DWORD fallback) {
    DWORD v = fallback, size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, kMain, name, &v, 4, &size) || size != 4) return fallback;
    return v;
}

// Start-up steps after the log exists; false means shut down.
bool start(services_t& sv, HWND& window) {
    settings::settings_t& s = settings::Settings();
    GetSystemReport();
    log_start_lines();

    settings::Settings().D3D9On12 = read_main_dword("D3D9On12", 0);
    if (!AppState().d3d9on12_available) settings::Settings().D3D9On12 = 0;
    if (!D3DApp::Create(settings::Settings().D3D9On12 != 0)) return false;

    settings::ReadMainSettings();
    sv.interface->LoadCursorTable();
    if (!headless()) {
        settings::ReadNetworkSettings([] {
            return MessageBoxA(nullptr, network_question().c_str(), network_caption().c_str(),
                               MB_YESNO | MB_ICONINFORMATION) == IDYES;
        });
    } else {
        // Consent is a person's answer: with nobody to ask, the question stays
        // open for the next windowed start and this run leaves the network alone.
        settings::ReadNetworkSettings(
            [] {
                DebugPrintA("MessageBox: %s: %s -> unanswered (headless: the network stays off, nothing is stored)",
                            network_caption().c_str(), network_question().c_str());
                return false;
            },
            false);
    }
    // The check answers while the game runs: it never holds the start.
    if (s.ConnectNetwork && s.AutoUpdate) sv.dialogs->UpdateCheck();
    // No platform runtime needs installing here; the start notice asks for
    // the user's answer only when its dialog exists.
    const int started = sv.dialogs->StartDialog();
    if (started == kDialogUnseen) g_start_failed = true;
    if (started == 2 || started == kDialogUnseen) return false;
    // The device is made with what the display settings allow on this machine.
    display_settings::RefreshDeviceControls(nullptr);

    AppState().message_font_size = MessageFontSize(static_cast<int32_t>(s.ScreenWidth),
                                                   static_cast<int32_t>(s.ScreenHeight));
    sv.fonts->LoadMessageFont(AppState().message_font_size);

    SetRegistryDword(1, kMain, "SafetyQuit");
    window = CreateMainWindow(s);
    if (!window) return false;
    AppState().main_window = window;
    // The window takes the chosen mode's style and place before the device
    // is made on it: a full-screen start covers its adapter's monitor as a
    // switch into full screen does, not a framed window of the mode's size.
    D3DApp::instance()->present_parameters = present_parameters(s, window);
    main_window::RestoreWindowRect(s.Fullscreen != 0);
    main_window::ApplyWindowRect();

    DebugPrintA("\r\n[DirectSound]");
    sv.sound->Initialize(window);
    sv.sound->CreateMusicWindow(window);

    DebugPrintA("\r\n[Direct3D]");
    if (!create_device(s, window)) {
        const string_t text = to_engine(u"Direct3Dの初期化に失敗しました。ビデオカードのドライバを更新するか、\r\n"
                                        u"起動設定を変えてもだめな場合は動作基準を満たしていない可能性があります。");
        const string_t caption = to_engine(u"エラー");
        message_box(window, text, caption, MB_ICONSTOP);
        return false;
    }
    D3DApp* app = D3DApp::instance();
    if (!(app->caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) s.MipMap = 0;
    D3D_DispInfo();
    app->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ComputeContentRect(static_cast<int32_t>(s.ScreenWidth), static_cast<int32_t>(s.ScreenHeight),
                       AppState().content_scale, AppState().content_rect, AppState().content_aspect);
    AppState().device_ready = 1;

    DebugPrintA("\r\n[Input]");
    sv.input->Initialize(window);
    if (!sv.fonts->StartUp() || !D3DApp::instance() || !D3DApp::instance()->device) return false;
    sv.fonts->RegisterResetCallback();
    sv.interface->LoadDefaultMenuFrame();
    sv.fonts->SetMenuDefaultFont(AppState().message_font_size);
    settings::ReadTextureFilterSettings();
    main_window::PlaceFullScreenWindow();
    sv.morph->StartUp(D3DApp::instance()->device);
    sv.script->InitScriptVariables();
    settings::ReadVoiceSettings();
    sv.script->InitScriptHost();
    return true;
}

// Seconds between frames of a windowed run that presents once per display
// refresh; 0 when frames are not paced (headless, or presenting at once).
// Where the driver's swap returns without waiting for the refresh, a black
// screen would otherwise run as many frames as the processor can draw.
double refresh_period() {
    D3DApp* app = D3DApp::instance();
    if (headless() || !app || !app->device) return 0.0;
    if (app->present_parameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE) return 0.0;
    D3DDISPLAYMODE mode{};
    UINT rate = 60;
    if (SUCCEEDED(app->device->GetDisplayMode(0, &mode)) && mode.RefreshRate) rate = mode.RefreshRate;
    return 1.0 / rate;
}

// The headless run's answers to the menus: each key goes down for one frame
// while a framed text menu is active, ten frames after the one before or
// after the menu became active (a new menu ignores keys held at its start).
void press_menu_keys() {
    static size_t next = 0;
    static int held = -1;
    static int cooldown = 0;
    if (!g_options || !g_options->headless) return;
    const std::vector<int>& keys = g_options->menu_keys;
    if (held >= 0) {
        keybd_event(BYTE(held), 0, KEYEVENTF_KEYUP, 0);
        held = -1;
        cooldown = 10;
    } else if (!FramedMenus().active) {
        cooldown = 10;
    } else if (cooldown > 0) {
        --cooldown;
    } else if (next < keys.size()) {
        held = keys[next++];
        keybd_event(BYTE(held), 0, 0, 0);
    }
}

// The main loop; true when it ended with the quit message.
bool main_loop(HWND window) {
    AppState().main_loop_running = 1;
    HACCEL accelerators = LoadAcceleratorsA(AppState().instance, MAKEINTRESOURCEA(kAcceleratorTable));
    const uint64_t limit = g_options ? g_options->max_frames : 0;
    const double period = refresh_period();
    double next = 0.0;
    auto frame = [&] {
        if (period > 0.0) {
            if (const uint32_t wait = FrameWaitMilliseconds(GetElapsedSeconds(), period, next)) Sleep(wait);
        }
        RunFrameFpu(true);
        press_menu_keys();
        if (g_options && g_options->after_frame) g_options->after_frame();
        // The frame limit and a close request end the run without the quit
        // question: nobody is there to answer it.
        if (limit && ++AppState().frames_run == limit && IsWindow(window))
            PostMessageA(window, main_window::kMsgCloseNow, 0, 0);
    };
    MSG msg{};
    bool normal = false;
    for (;;) {
        // The request keeps every modal view ending until the run is over:
        // a message already waiting (an Alt key's release, the pointer at
        // the top of the full screen) may still open a menu or a question
        // before the window closes, and nobody is there to close it.
        if (g_close_requested.exchange(0) && IsWindow(window)) {
            DebugPrintA("Close requested.");
            PostMessageA(window, main_window::kMsgCloseNow, 0, 0);
        }
        if (RunState().blocking == 0 && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            frame();
            continue;
        }
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            normal = true;
            break;
        }
        if (got == -1) break;
        if (!TranslateAcceleratorA(window, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (services().input->TakeFrameRequest()) frame();
    }
    DestroyAcceleratorTable(accelerators);
    platform::end_modal_loops(false);
    return normal;
}

void shut_down(services_t& sv) {
    update::StopUpdateCheck();
    sv.script->Shutdown();
    AppState().quitting = 1;
    sv.morph->Release();
    sv.interface->ReleaseCursors();
    sv.fonts->ReleaseAll();
    sv.fonts->ShutDown();
    sv.input->Shutdown();
    // The toolkit's frame images and the blur's target hold texture
    // references; the device's destruction releases every texture, so they
    // go first.
    menu2::ResetFrameImages();
    menu2::ReleaseBokehTarget();
    D3DApp::Destroy();
    sv.sound->Destroy();
    if (AppState().main_window && IsWindow(AppState().main_window)) DestroyWindow(AppState().main_window);
    AppState().main_window = nullptr;
    UnregisterClassA(kMainWindowClass, AppState().instance);
}

// After an unclean exit the crashed run's log is kept, one generation, as
// "<name>_previous.log"; then the log is emptied and takes the lines held so
// far. A log that cannot be written is said once on standard error, with the
// saves of the same folder.
// The log moved aside as "<name>_previous.log" (one generation); the
// kept file's path, or empty when there was none to keep.
std::u16string keep_log_as_previous() {
    const std::u16string log = SetLogFile();
    if (log.empty() || GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    const size_t dot = log.rfind(u'.');
    const size_t cut = log.find_last_of(u"\\/");
    const std::u16string kept =
        (dot == std::u16string::npos || (cut != std::u16string::npos && dot < cut) ? log : log.substr(0, dot)) +
        u"_previous.log";
    return MoveFileExW(log.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING) ? kept : std::u16string();
}

void open_log(bool unclean) {
    const std::u16string log = SetLogFile();
    const std::u16string kept = unclean ? keep_log_as_previous() : std::u16string();
    const BOOL opened = !log.empty() && SaveFileBuffer(log.c_str(), nullptr, 0, false);
    const DWORD error = opened ? 0 : GetLastError();
    ReleaseHeldLogLines();
    // The kept log's path as this machine names it, so a reader can open it.
    if (!kept.empty())
        DebugPrintW(u"The previous run did not end cleanly; its log is \"%s\".",
                    platform::wide_path(platform::native_path(kept)).c_str());
    // Standard error is read on this system: its path and its words.
    // The saves live in the log's folder: a player is told they are at stake
    // before playing, not when a save fails.
    if (!opened) {
        const std::string path = platform::native_path(log);
        const size_t cut = path.rfind('/');
        const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
        std::fprintf(stderr,
                     "trelvash: the log file \"%s\" cannot be written (%s); this run leaves no log, and the games "
                     "saved in \"%s\" may be lost.\n",
                     path.c_str(), platform::error_text(error).c_str(), folder.c_str());
    }
}

// How the mounting went: whether every archive was mounted, how many were
// tried (mounting stops at the first refused), and the refusal's error.
struct mounted_t {
    bool all = true;
    size_t tried = 0;
    DWORD error = 0;
};

// Mounts the archives of the program folder. Nothing is said yet: the
// mounting comes before the unclean-exit notice (which speaks the content's
// language), and what it found is said once the new run's log is open.
mounted_t mount_archives() {
    const std::u16string pattern = GetModuleDirectory() + u"*.pak";
    const size_t before = GetMountEvents().size();
    if (MountArchives(pattern.c_str())) return {};
    return {false, GetMountEvents().size() - before, GetLastArchiveError()};
}

// The archives' indexes are read by threads of their own: what they hold is
// known once every one has finished.
void wait_for_archives() {
    const std::vector<HANDLE> events = GetMountEvents();
    for (size_t at = 0; at < events.size(); at += MAXIMUM_WAIT_OBJECTS) {
        const auto count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, events.size() - at));
        (void)WaitForMultipleObjects(count, events.data() + at, TRUE, INFINITE);
    }
}

// Says what was not mounted: mounting stops at the first archive refused,
// and without any archive the game has nothing to show. The answer is what
// stops the game: empty when every archive was mounted or there was none,
// else the archive refused and why, for standard error.
std::string report_mounting(const mounted_t& mounted) {
    if (mounted.all) return {};
    const std::u16string folder = GetModuleDirectory();
    const std::u16string pattern = folder + u"*.pak";
    const size_t tried = mounted.tried;
    const DWORD error = mounted.error;
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do names.emplace_back(found.cFileName);
        while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (tried == 0 || names.size() < tried) {
        // The folder as the file system names it, so a reader can look there.
        const std::u16string shown = platform::wide_path(platform::native_path(folder));
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            DebugPrintW(u"Archives: the content folder \"%s\" does not exist; nothing can be shown.", shown.c_str());
        else
            DebugPrintW(u"Archives: no archive (*.pak) in \"%s\"; nothing can be shown.", shown.c_str());
        return {};
    }
    const std::u16string& refused = names[tried - 1];
    std::string why;
    if (error == ERROR_BAD_FORMAT) {
        DebugPrintW(u"Archives: \"%s\" is damaged and was not mounted.", refused.c_str());
        why = "it is damaged";
    } else {
        DebugPrintW(u"Archives: \"%s\" cannot be read (error %lu) and was not mounted.", refused.c_str(), error);
        why = platform::error_text(error);
    }
    std::u16string skipped;
    for (size_t i = tried; i < names.size(); ++i) skipped += (skipped.empty() ? u"\"" : u", \"") + names[i] + u"\"";
    if (!skipped.empty()) DebugPrintW(u"Archives: not mounted after it: %s.", skipped.c_str());
    return "the archive \"" + platform::native_path(folder + refused) + "\" cannot be mounted (" + why + ")";
}

// What keeps the game from starting with its content: a refused archive, or
// a first script that cannot be found (with why: no archive, no folder).
std::string content_problem(services_t& sv, const std::string& refused) {
    if (!refused.empty()) return refused;
    wait_for_archives();
    const std::string missing = sv.script->MissingStartScript();
    if (missing.empty()) return {};
    const std::u16string folder = GetModuleDirectory();
    std::string why = "it is in no archive and no file of the content folder";
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        why = "the content folder \"" + platform::native_path(folder) + "\" does not exist";
    else if (GetMountEvents().empty())
        why = "there is no archive (*.pak) in \"" + platform::native_path(folder) + "\"";
    const std::u16string wide = MultiByteToWString(missing.c_str(), -1, &MultiByteToWideChar, 932);
    return "the start script \"" + platform::native_path(wide) + "\" cannot be found (" + why + ")";
}

// The reason a start without its content ends, in a box: the paths in it
// are this system's (UTF-8), so it is shown as they are, in the program's
// own words, since the content that would word it is what is missing.
void tell_content_problem(const std::string& problem) {
    const std::u16string wide = MultiByteToWString(problem.c_str(), -1, &MultiByteToWideChar, CP_UTF8);
    const std::string text = WStringToMultiByte(932, wide.c_str(), -1) + ";\r\nthe game cannot start.";
    (void)MessageBoxA(nullptr, text.c_str(), "trelvash", MB_OK | MB_ICONSTOP);
}

// A clean end whose settings cannot be written leaves the start's flag set:
// the next start would tell of an unclean end the player never had. The
// player is told now, at the quit, with the store that refused.
void tell_safety_quit_kept() {
    const std::string file = platform::registry_store_file();
    const std::u16string wide = MultiByteToWString(file.c_str(), -1, &MultiByteToWideChar, CP_UTF8);
    const std::string text = launcher_words::WordSjis(
        "設定を書き込めないため、ゲームが正常に終了したことを記録できませんでした。\r\n"
        "次回の起動時に、正常に終了しなかったというお知らせが表示されます。\r\n{0}",
        {WStringToMultiByte(932, wide.c_str(), -1)});
    std::fprintf(stderr,
                 "trelvash: the settings store \"%s\" cannot be written; the next start will say that this run did "
                 "not end cleanly.\n",
                 file.c_str());
    // A run ended by a signal is not held up by a box nobody may be there
    // to answer.
    if (g_close_requested.load() != 0) return;
    (void)message_box(nullptr, string_t(text), string_t(launcher_words::WordSjis("エラー")), MB_OK | MB_ICONWARNING);
}

// Whether another instance runs and is still there after the moment a
// killed run may take to be gone.
bool another_instance_stays() {
    constexpr DWORD kGoneWithinMs = 2000, kLookEveryMs = 50;
    for (DWORD waited = 0;; waited += kLookEveryMs) {
        if (!FindWindowA(kMainWindowClass, nullptr)) return false;
        if (waited >= kGoneWithinMs || g_close_requested.load() != 0) return true;
        Sleep(kLookEveryMs);
    }
}

// Said on the screen as well: a player who started the game again from a
// menu reads no standard error. Nothing of the running one is touched: the
// words are the program's own, the content is not read.
void tell_another_instance() {
    (void)MessageBoxA(nullptr, "trelvash is already running.", "trelvash", MB_OK | MB_ICONINFORMATION);
}

void fill_standins(services_t& sv) {
    const services_t standins = standin_services();
    if (!sv.dialogs) sv.dialogs = standins.dialogs;
    if (!sv.sound) sv.sound = standins.sound;
    if (!sv.input) sv.input = standins.input;
    if (!sv.fonts) sv.fonts = standins.fonts;
    if (!sv.interface) sv.interface = standins.interface;
    if (!sv.morph) sv.morph = standins.morph;
    if (!sv.script) sv.script = standins.script;
}

}  // namespace

app_state_t& AppState() {
    static app_state_t state;
    return state;
}

void ComputeContentRect(int32_t width, int32_t height, double& scale, RECT& rect, double& aspect) {
    scale = std::min(width / 1280.0, height / 720.0);
    const auto w = static_cast<int32_t>(1280 * scale);
    const auto h = static_cast<int32_t>(720 * scale);
    rect.left = (width - w) / 2;
    rect.top = (height - h) / 2;
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    aspect = h ? static_cast<double>(w) / h : 0.0;
}

command_line_t ParseCommandLine(int argc, const char* const* argv) {
    command_line_t line;
    auto refuse = [&](const std::string& why) {
        line.exit_code = 2;
        line.message = "trelvash: " + why + "\n" + kUsage;
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        const bool wantsValue = arg == "--frames" || arg == "--data" || arg == "--menu-keys";
        if (wantsValue && i + 1 >= argc) return refuse(arg + " needs a value");
        if (arg == "--help") {
            line.exit_code = 0;
            line.message = kUsage;
            return line;
        } else if (arg == "--headless") {
            line.options.headless = true;
        } else if (arg == "--frames") {
            // Digits only: strtoull would take "-1" or a number past its range
            // as the largest count and run for ever.
            const std::string value = argv[++i];
            const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            errno = 0;
            const unsigned long long n = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
            if (!digits || errno == ERANGE || n == 0)
                return refuse("--frames needs a positive number of frames (1 to 18446744073709551615), not \"" +
                              value + "\"");
            line.options.max_frames = n;
        } else if (arg == "--menu-keys") {
            // The virtual keys a menu reads.
            static const std::pair<const char*, int> names[] = {{"Up", 0x26},    {"Down", 0x28},  {"Left", 0x25},
                                                                 {"Right", 0x27}, {"Enter", 0x0D}, {"Escape", 0x1B}};
            const std::string value = argv[++i];
            size_t at = 0;
            while (at <= value.size()) {
                const size_t comma = std::min(value.find(',', at), value.size());
                const std::string name = value.substr(at, comma - at);
                const auto* hit = std::find_if(std::begin(names), std::end(names),
                                               [&](const auto& n) { return name == n.first; });
                if (hit == std::end(names)) return refuse("--menu-keys: unknown key \"" + name + "\"");
                line.options.menu_keys.push_back(hit->second);
                at = comma + 1;
            }
        } else if (arg == "--data") {
            line.data = argv[++i];
            if (line.data.empty()) return refuse("--data needs a folder");
        } else {
            return refuse("unknown option " + arg);
        }
    }
    return line;
}

void RequestClose() {
    g_close_requested.store(1);
    // A dialog or message box up before the main loop (or over it) ends too.
    platform::end_modal_loops(true);
}

bool CloseRequestPending() {
    if (g_close_requested.load() != 0) return true;
    HWND window = AppState().main_window;
    MSG msg{};
    return window && IsWindow(window) &&
           (PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
            PeekMessageA(&msg, window, main_window::kMsgCloseNow, main_window::kMsgCloseNow, PM_NOREMOVE));
}

void InstallCloseSignals() {
    struct sigaction action {};
    action.sa_handler = [](int) { RequestClose(); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

uint32_t FrameWaitMilliseconds(double now, double period, double& next) {
    if (!(period > 0.0)) return 0;
    if (next <= 0.0 || now > next + period) next = now;
    const double ahead = next - now;
    next += period;
    return ahead > 0.0 ? static_cast<uint32_t>(ahead * 1000.0) : 0;
}

int32_t MessageFontSize(int32_t width, int32_t height) {
    return static_cast<int32_t>(std::min(width / 1280.0, height / 720.0) * 25);
}

void FormatTimeLine(char* out, size_t size, const local_time_t& t, const int32_t* eastMinutes) {
    if (!eastMinutes) {
        std::snprintf(out, size, "Time:            %04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        return;
    }
    // The hours carry the sign (even for -00:30); the minutes are the rest.
    const int32_t bias = *eastMinutes;
    const int32_t minutes = (bias < 0 ? -bias : bias) % 60;
    const int32_t hours = (bias < 0 ? -bias : bias) / 60;
    std::snprintf(out, size, "Time:            %04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, bias < 0 ? '-' : '+', hours, minutes);
}

int WinMain(HINSTANCE instance, const options_t& options) {
    g_options = &options;
    // The step factor an unwatched presentation runs at: at the drivers' 15
    // frames a second a frame then covers 1.3 s, longer than any one
    // animation or wait; a larger factor only makes the animations' own
    // per-step work dearer.
    constexpr double kUnwatchedSpeed = 20.0;
    core::set_presentation_speed(options.headless && options.fast_presentation ? kUnwatchedSpeed : 1.0);
    struct speed_reset_t {
        ~speed_reset_t() { core::set_presentation_speed(1.0); }
    } const speed_reset;
    AppState() = app_state_t{};
    AppState().instance = instance;
    services_t& sv = services();
    fill_standins(sv);
    platform::set_headless_windows(options.headless);
    register_accelerators();
    if (options.register_module_hooks) options.register_module_hooks();
    core_services::set_shell(&app::shell_services());
    const cursor::engine_cursor_link cursor_link;
    // Before any window: the locale and the screen and memory facts first.
    InitStaticDefaults({.texture_cache_budget = &TextureFileCache::InitBudget});

    // The runtime probe: whether the translation-layer entry point exists.
    if (HMODULE d3d9 = LoadSystemLibrary(u"d3d9.dll")) {
        AppState().d3d9on12_available = GetProcAddress(d3d9, "Direct3DCreate9On12Ex") ? 1 : 0;
        FreeLibrary(d3d9);
    }

    const std::u16string sub = std::u16string(dunvel::kMakerKeyNameW) + u"\\" + kProductId;
    RegisterPathTables(sub.c_str());

    // A second instance must not empty the running one's log nor write its
    // settings store; the running one already has the user's attention. A
    // run that was just killed may take a moment to be gone (its memory is
    // given back before its name is): the start waits for that first.
    if (another_instance_stays()) {
        DebugPrintA("another instance is running");
        std::fprintf(stderr, "trelvash: another instance is running.\n");
        if (!options.headless) tell_another_instance();
        core_services::set_shell(nullptr);
        g_options = nullptr;
        return 1;
    }

    HoldLogLines(true);
    // What goes wrong with the settings store (refused, damaged, unwritable)
    // is logged; what happened before the log is opened is held for it.
    platform::set_registry_notice_sink([](const char16_t* line) { DebugPrintW(u"%s", line); });
    const bool unclean = safety_quit_set();
    const mounted_t mounted = mount_archives();
    if (unclean) {
        // The notice speaks the game's language: its words are the content's.
        wait_for_archives();
        if (read_main_dword("SafetyPause", 0)) {
            settings::Settings().PauseInactive = 1;
            SetRegistryDword(1, kMain, "PauseInactive");
        }
        // Quitting here leaves the crashed run's log as it is, for the next
        // start's dialog.
        if (const int answer = sv.dialogs->EmergencyDialog(); answer == 2 || answer == kDialogUnseen) {
            // A notice that could not be shown is a failed start: what it
            // logged goes after the crashed run's lines, which the next
            // start keeps as the previous log.
            if (answer == kDialogUnseen) {
                (void)SetLogFile();
                ReleaseHeldLogLines();
            }
            HoldLogLines(false);
            core_services::set_shell(nullptr);
            g_options = nullptr;
            return answer == 2 ? 0 : 1;
        }
    }

    open_log(unclean);
    // Without its content the game would run its frames with nothing: it
    // says why and ends before any window, and the run counts as a clean one.
    if (const std::string problem = content_problem(sv, report_mounting(mounted)); !problem.empty()) {
        DebugPrintA("%s; the game cannot start.", problem.c_str());
        std::fprintf(stderr, "trelvash: %s; the game cannot start.\n", problem.c_str());
        // A player who started the game from a menu reads no standard error:
        // where there is a display, a box says it too.
        if (!headless()) tell_content_problem(problem);
        core_services::set_shell(nullptr);
        g_options = nullptr;
        return 1;
    }

    HWND window = nullptr;
    g_start_failed = false;
    if (start(sv, window) && main_loop(window) && !SetRegistryDword(0, kMain, "SafetyQuit") && safety_quit_set())
        tell_safety_quit_kept();
    shut_down(sv);
    // A start that failed keeps its log from the next start, which empties
    // the log: it becomes the previous log.
    if (g_start_failed) keep_log_as_previous();
    core_services::set_shell(nullptr);
    g_options = nullptr;
    return g_start_failed ? 1 : 0;
}

}  // namespace dunvel::startup
