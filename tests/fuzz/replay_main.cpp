// Replays every file of the given folders (or the given files) through one
// fuzz target once, so the checked-in corpus runs as an ordinary test:
//   fuzz_replay <target> <folder or file>...
// The program holds every target; each one's entry point is renamed after it
// (dv_fuzz_replay_<target>), and the build lists them in
// fuzz_replay_targets.inc.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#define DV_FUZZ_TARGET(name) extern "C" int dv_fuzz_replay_##name(const uint8_t* data, size_t size);
#include "fuzz_replay_targets.inc"
#undef DV_FUZZ_TARGET

namespace {

using entry_t = int (*)(const uint8_t* data, size_t size);

struct target_t {
    const char* name;
    entry_t run;
};

const target_t kTargets[] = {
#define DV_FUZZ_TARGET(name) {#name, dv_fuzz_replay_##name},
#include "fuzz_replay_targets.inc"
#undef DV_FUZZ_TARGET
};

int replay(entry_t run, const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(bytes.data(), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    entry_t run = nullptr;
    if (argc > 1) {
        for (const target_t& t : kTargets)
            if (std::strcmp(t.name, argv[1]) == 0) run = t.run;
    }
    if (!run) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <folder or file>...\ntargets:");
        for (const target_t& t : kTargets) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) count += replay(run, e.path());
        } else if (std::filesystem::exists(p)) {
            count += replay(run, p);
        }
    }
    // An empty input is always worth one run.
    run(nullptr, 0);
    std::printf("replayed %d inputs\n", count);
    return 0;
}
