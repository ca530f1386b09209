// A temporary program folder (scripts as loose files under "script\", data
// files under "data\") and documents folder for tests that run the script
// host, with the path tables registered and the log captured; everything is
// put back when it goes.
#pragma once

#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A label runner for test scripts: `define(stem, labels)` makes the three
// protocol functions; a label is a function that returns the loop's results.
inline constexpr std::string_view kLabelRunner = R"(
function define(stem, list)
  _G["_" .. stem .. "_exist_"] = function(label) return list[label] ~= nil end
  _G["_" .. stem .. "_jump_"] = function(label) end
  _G["_" .. stem .. "_loop_"] = function(label) return list[label]() end
end
)";

class script_folders {
public:
    // "_global" holds the label runner followed by `global_extra`.
    explicit script_folders(std::string_view global_extra = {}) {
        platform::set_program_folder(root_.wide("program"));
        platform::testing::set_documents_folder(root_.wide("docs"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        root_.write("program/readme.txt", "");
        script("_global", std::string(kLabelRunner) + std::string(global_extra));
        platform::testing::capture_debug_output(true);
        (void)platform::testing::take_debug_output();
    }
    ~script_folders() {
        platform::testing::capture_debug_output(false);
        platform::testing::set_documents_folder(u"");
        platform::set_program_folder(u"");
        ResetPathTables();
    }
    script_folders(const script_folders&) = delete;
    script_folders& operator=(const script_folders&) = delete;

    void script(const std::string& name, const std::string& text) const {
        root_.write("program/script/" + name + ".scb", text);
    }
    void data(const std::string& name, const std::vector<uint8_t>& bytes) const {
        root_.write("program/data/" + name + ".dat", bytes);
    }

    // The log since the last call, its non-ASCII characters as '?'.
    static std::string log() {
        const std::u16string wide = platform::testing::take_debug_output();
        std::string out;
        for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    static std::vector<uint8_t> read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the file whole, making its folder.
    static void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    temp_folder root_;
};

}  // namespace testsupport
