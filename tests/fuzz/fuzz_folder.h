// A folder of its own for a fuzz target that hands its input over as a file
// (content under data\, a settings store): made once under a temporary
// folder, with the program, documents and temporary folders
// pointing into it, and removed when the process ends.
//
// Inline on purpose: fuzz targets link the module libraries only.
#pragma once

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_folders.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzzsupport {

class fuzz_folder {
public:
    fuzz_folder() {
        // Memory-backed when the system has such a folder: some inputs are
        // written and synced on every run.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
        std::string pattern = (base / "dvfuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        root_ = pattern;
        std::filesystem::create_directories(root_ / "program" / "data");
        std::filesystem::create_directories(root_ / "user");
        platform::set_program_folder(wide(root_ / "program"));
        platform::testing::set_documents_folder(wide(root_ / "user"));
        platform::testing::set_temp_folder(wide(root_ / "user"));
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        // Hostile input is rejected on nearly every run: the lines are not
        // worth what writing them costs.
        LogEnabled = 0;
    }
    ~fuzz_folder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    fuzz_folder(const fuzz_folder&) = delete;
    fuzz_folder& operator=(const fuzz_folder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Writes data\<name>.dat of the program folder.
    void write_data(std::string_view name, const uint8_t* data, size_t size) const {
        write(root_ / "program" / "data" / (std::string(name) + ".dat"), data, size);
    }
    static void write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    static std::u16string wide(const std::filesystem::path& p) {
        std::u16string out;
        for (char c : p.string()) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
        return out;
    }

    std::filesystem::path root_;
};

}  // namespace fuzzsupport
