// The program: parses its options, points the layer at the content folder
// and runs start-up with the program's registration (program/registration.h),
// the main loop and shutdown.
//
//   trelvash [--headless] [--frames N] [--data DIR] [--help]
//
//   --headless  no window on the screen; frames go to the offscreen target
//   --frames N  end after N frames as if the window had been closed
//   --data DIR  the content folder (default: the executable's folder)
//   --help      print the usage and end
// A refused command line prints why and the usage and ends with code 2.
#include "app/start/startup.h"
#include "platform/win32.h"
#include "program/registration.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    dunvel::startup::command_line_t line = dunvel::startup::ParseCommandLine(argc, argv);
    if (line.exit_code >= 0) {
        std::fputs(line.message.c_str(), line.exit_code == 0 ? stdout : stderr);
        return line.exit_code;
    }
    line.options.register_module_hooks = &dunvel::program::register_hooks;
    std::string data = line.data.empty() ? executable_folder() : line.data;
    char resolved[PATH_MAX];
    if (realpath(data.c_str(), resolved)) data = resolved;
    platform::set_program_folder(from_utf8(data));
    // Ctrl+C and a plain kill end the run as closing the window does, so the
    // next start does not take it for a crash.
    dunvel::startup::InstallCloseSignals();
    return dunvel::startup::WinMain(nullptr, line.options);
}
