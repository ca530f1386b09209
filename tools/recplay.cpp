// recplay: plays a recording of the game's input headless and writes the
// save document the game holds at its end.
//
//   recplay [--root DIR] [--rate N] [--out FILE] [--diff FILE] <recording.txt>
//
// Prints the document's fingerprint and the frames played. The content
// folder the recording names is found below --root (default: the build
// folder this tool was built in, where the demo content is packed); the play
// runs in the environment the recording names (its "# environment" lines),
// whatever this process's holds. --rate plays at another renderer frame rate
// than the recording's, half of it or more. --diff lists where the document
// differs from a document written before (by --out), to find what a replay
// did not repeat. Exits 0 only when the recording played to its end.
#include "replay/replay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "recplay: %s\n"
                 "usage: recplay [--root DIR] [--rate N] [--out FILE] [--diff FILE] <recording.txt>\n"
                 "  --root  the folder that holds the recording's content folder\n"
                 "  --rate  frames a second to render at (15-990, at least half the recording's;\n"
                 "          default: the recording's)\n"
                 "  --out   where to write the save document\n"
                 "  --diff  a save document to list the differences from\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    std::string root = std::filesystem::canonical("/proc/self/exe", ec).parent_path().parent_path().string();
    std::string out_path, in_path, diff_path;
    uint32_t rate = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--root" && has_value) {
            root = argv[++i];
        } else if (arg == "--out" && has_value) {
            out_path = argv[++i];
        } else if (arg == "--diff" && has_value) {
            diff_path = argv[++i];
        } else if (arg == "--rate" && has_value) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (*end || v < 15 || v > 990) return usage("--rate needs 15 to 990");
            rate = static_cast<uint32_t>(v);
        } else if (arg.starts_with("--") || !in_path.empty()) {
            return usage(("unexpected argument " + arg).c_str());
        } else {
            in_path = arg;
        }
    }
    if (in_path.empty()) return usage("no recording given");
    if (!std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "recplay: no folder %s (--root)\n", root.c_str());
        return 1;
    }

    std::ifstream in(in_path, std::ios::binary);
    if (!in) return usage(("cannot read " + in_path).c_str());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto recording = dunvel::program::parse_recording(text, &error);
    if (!recording) {
        std::fprintf(stderr, "recplay: %s: %s\n", in_path.c_str(), error.c_str());
        return 1;
    }
    dunvel::program::replay_options_t options;
    options.content_root = root;
    options.rate = rate;
    const dunvel::program::replay_result_t result = dunvel::program::play_recording(*recording, options);
    if (!result.ok) {
        std::fprintf(stderr, "recplay: %s: %s\n", in_path.c_str(), result.error.c_str());
        return 1;
    }
    if (!out_path.empty()) {
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(result.document.data()),
                  static_cast<std::streamsize>(result.document.size()));
        if (!out) {
            std::fprintf(stderr, "recplay: cannot write %s\n", out_path.c_str());
            return 1;
        }
    }
    std::printf("%s %llu\n", dunvel::program::document_hash(result.document).c_str(),
                static_cast<unsigned long long>(result.frames));
    if (!diff_path.empty()) {
        std::ifstream other_file(diff_path, std::ios::binary);
        if (!other_file) return usage(("cannot read " + diff_path).c_str());
        const std::vector<uint8_t> other((std::istreambuf_iterator<char>(other_file)), std::istreambuf_iterator<char>());
        for (const std::string& path : dunvel::program::document_differences(other, result.document))
            std::printf("differs: %s\n", path.c_str());
    }
    return 0;
}
