// fldwrite: a table description (text) to a fixed-record "FLD1" file.
//
//   fldwrite <description.txt> <table.dat>
//
// The description declares a record's fields on its first line and gives one
// record per line after it; klib/fld_writer.h describes the format:
//
//   # id, power, name
//   id:i32  power:f32  name:text[16]
//   101     1.5        "Fire"
#include "klib/fld_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "fldwrite: %s\n"
                 "usage: fldwrite <description.txt> <table.dat>\n"
                 "  first line: the fields, name:type with type i8 u8 i16 u16 i32 u32 i64 u64 f32 text[N] pad[N]\n"
                 "  each further line: one record, a value per field (pad takes none), texts in double quotes\n"
                 "  '#' starts a comment\n",
                 why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage("give one description and one output file");
    if (argv[1][0] == '-' || argv[2][0] == '-') return usage("no options are known");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return usage((std::string("cannot read ") + argv[1]).c_str());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<uint8_t> image;
    std::string error;
    if (!kdl::fld_text_to_file(text, image, error)) {
        std::fprintf(stderr, "fldwrite: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fldwrite: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
