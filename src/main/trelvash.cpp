// The program: parses its options, points the layer at the content folder
// and runs start-up, the main loop and shutdown.
//
//   trelvash [--headless] [--frames N] [--data DIR]
//
//   --headless  no window on the screen; frames go to the offscreen target
//   --frames N  end after N frames as if the window had been closed
//   --data DIR  the content folder (default: the executable's folder)
#include "app/startup.h"
#include "battle/data_hooks.h"
#include "data/data_hooks.h"
#include "platform/win32.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::u16string from_utf8(const std::string& text) {
    const int n = MultiByteToWideChar(65001, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(65001, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string executable_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

int usage(const char* why) {
    std::fprintf(stderr, "trelvash: %s\nusage: trelvash [--headless] [--frames N] [--data DIR]\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    dunvel::startup::options_t options;
    options.register_module_hooks = [] {
        dunvel::data::register_data_reset_hooks();
        dunvel::battle::register_battle_data_hooks();
    };
    std::string data = executable_folder();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(argv[++i], &end, 10);
            if (!end || *end || n == 0) return usage("--frames needs a positive number");
            options.max_frames = n;
        } else if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    char resolved[PATH_MAX];
    if (realpath(data.c_str(), resolved)) data = resolved;
    platform::set_program_folder(from_utf8(data));
    return dunvel::startup::WinMain(nullptr, options);
}
