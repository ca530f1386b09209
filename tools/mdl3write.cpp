// mdl3write: a model description (text) to a mdl3 image.
//
//   mdl3write [--version N] [--big-endian] <description.txt> <model.mdl3>
//   mdl3write [--version N] [--big-endian] --sample <model.mdl3>
//   mdl3write [--version N] [--big-endian] --corrupt <name> <model.mdl3>
//   mdl3write --list
//
// mdl3write/mdl3_text.cpp describes the text form; --version overrides the
// description's own. --sample writes the built-in sample model, --corrupt the
// sample with one named corruption, --list names the corruptions.
#include "mdl3write/mdl3_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Turns the command line into one mdl3 image and writes it to disk. main reads the leading
// options, then takes the image from one of three sources: a parsed description, the sample model,
// or the sample with a named corruption. usage reports a bad command line or an unreadable input
// and gives exit code 1, while a description that does not parse or an output that cannot be
// written gives 2.
int usage(const char* why) {
    std::fprintf(stderr,
                 "mdl3write: %s\n"
                 "usage: mdl3write [--version N] [--big-endian] <description.txt> <model.mdl3>\n"
                 "       mdl3write [--version N] [--big-endian] --sample <model.mdl3>\n"
                 "       mdl3write [--version N] [--big-endian] --corrupt <name> <model.mdl3>\n"
                 "       mdl3write --list\n",
                 why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // 0 stands for "not given"; the image then takes the description's version, or 4 when there is
    // no description.
    int version = 0;
    bool big_endian = false, sample = false;
    std::string corrupt, input;
    int i = 1;
    // Options must come before the file names: the loop stops at the first argument without a
    // leading '-', and i is then the index of the first file name.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--list") {
            for (const auto& c : mdl3w::corruptions()) std::printf("%s %d\n", c.name.c_str(), c.min_version);
            return 0;
        }
        if (option == "--big-endian") {
            big_endian = true;
        } else if (option == "--sample") {
            sample = true;
        } else if (option == "--version" && i + 1 < argc) {
            // The i + 1 < argc test keeps this step inside argv; a trailing --version without a
            // value ends up as an unknown option. atoi gives 0 for text that is no number, which
            // the range check rejects.
            version = std::atoi(argv[++i]);
            if (version < 1 || version > 4) return usage("the version is 1 to 4");
        } else if (option == "--corrupt" && i + 1 < argc) {
            corrupt = argv[++i];
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    const bool from_text = !sample && corrupt.empty();
    // A description needs two names, input and output; the sample and its corruptions need only
    // the output.
    if (argc - i != (from_text ? 2 : 1)) return usage("give the input and one output file");
    const char* output = argv[argc - 1];

    mdl3w::image img;
    if (from_text) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) return usage((std::string("cannot read ") + argv[i]).c_str());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        mdl3w::model m;
        int described = 4;
        std::string error;
        if (!mdl3w::parse_description(text, m, described, error)) {
            std::fprintf(stderr, "mdl3write: %s: %s\n", argv[i], error.c_str());
            return 2;
        }
        img = mdl3w::write(m, version ? version : described, big_endian);
    } else if (sample) {
        // Tested before the corruption, so --sample wins when both options are given.
        img = mdl3w::write(mdl3w::sample_model(), version ? version : 4, big_endian);
    } else if (!mdl3w::write_corrupted(corrupt, version ? version : 4, big_endian, img)) {
        return usage(("unknown corruption " + corrupt).c_str());
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(img.bytes.data()), static_cast<std::streamsize>(img.bytes.size()));
    // Closing flushes the buffer, so the test below also sees errors that only appear when the
    // last bytes are written.
    out.close();
    if (!out) {
        std::fprintf(stderr, "mdl3write: cannot write %s\n", output);
        return 2;
    }
    return 0;
}
