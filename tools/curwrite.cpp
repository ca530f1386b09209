// curwrite: a cursor table description (text) to "mainCursor.dat".
//
//   curwrite <cursors.txt> <mainCursor.dat>
//
// One cursor image per "image" line, then its kinds:
//
//   image "Arrow" cursor 32 32        # display name, image file, cell size
//   kind 1 0 0 1 0                    # kind, hot spot x y, frames, interval ms
//   kind 2 15 15 4 100
//
// Each image becomes one 360-byte record: the display name (64 bytes) and the
// image name (32 bytes), zero-terminated; the cell width and height; the hot
// spots of kinds 0-15; their frame counts and intervals; all numbers 32-bit
// signed little-endian. Kinds not given have a hot spot of 0, 0 and one frame.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 360;

void put(std::vector<uint8_t>& record, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) record[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

bool quoted(std::istringstream& in, std::string& out) {
    in >> std::ws;
    if (in.peek() != '"') return static_cast<bool>(in >> out);
    in.get();
    return static_cast<bool>(std::getline(in, out, '"'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: curwrite <cursors.txt> <mainCursor.dat>\n");
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "curwrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::vector<uint8_t>> records;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        if (keyword == "image") {
            std::string name, image;
            int32_t w = 0, h = 0;
            if (!quoted(words, name) || !quoted(words, image) || !(words >> w >> h) || name.size() > 63 ||
                image.size() > 31) {
                std::fprintf(stderr, "curwrite: line %d: image \"name\" file width height\n", number);
                return 1;
            }
            std::vector<uint8_t> record(kRecordSize, 0);
            std::copy(name.begin(), name.end(), record.begin());
            std::copy(image.begin(), image.end(), record.begin() + 64);
            put(record, 96, w);
            put(record, 100, h);
            for (int k = 0; k < 16; ++k) put(record, 232 + 8 * static_cast<size_t>(k), 1);
            records.push_back(std::move(record));
        } else if (keyword == "kind") {
            int32_t kind = -1, x = 0, y = 0, frames = 0, interval = 0;
            if (records.empty() || !(words >> kind >> x >> y >> frames >> interval) || kind < 0 || kind > 15) {
                std::fprintf(stderr, "curwrite: line %d: kind 0-15 x y frames interval, after an image\n", number);
                return 1;
            }
            std::vector<uint8_t>& record = records.back();
            const size_t k = static_cast<size_t>(kind);
            put(record, 104 + 8 * k, x);
            put(record, 108 + 8 * k, y);
            put(record, 232 + 8 * k, frames);
            put(record, 236 + 8 * k, interval);
        } else {
            std::fprintf(stderr, "curwrite: line %d: unknown keyword %s\n", number, keyword.c_str());
            return 1;
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    for (const auto& record : records) out.write(reinterpret_cast<const char*>(record.data()), kRecordSize);
    if (!out) {
        std::fprintf(stderr, "curwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
