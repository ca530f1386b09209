#include "system/save_data.h"

#include "data/game_data.h"
#include "device/music.h"
#include "engine/byte_io.h"
#include "engine/log.h"
#include "engine/system.h"
#include "klib/kdl_reader.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_time.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_reset.h"
#include "script/host/script_vars.h"
#include "script/scene/story_services.h"
#include "script/host/system_flags.h"
#include "system/save_services.h"
#include "system/slot_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

namespace {

// Saves are worth the wait for the disk.
constexpr bool kFlushSaves = true;
constexpr uint32_t kScriptChunkHeader = 12;

uint32_t product_version() {
    const VS_FIXEDFILEINFO* info = GetModuleVersion();
    if (!info) return 0;
    const uint32_t major = (info->dwProductVersionMS >> 16) & 0xFF;
    const uint32_t minor = info->dwProductVersionMS & 0xFF;
    const uint32_t build = (info->dwProductVersionLS >> 16) & 0xFFFF;
    return major << 24 | minor << 16 | build;
}

const script_call_frame_t* top_frame() {
    const ScriptHost* host = GetScriptHost();
    return host && !host->frames.empty() ? &host->frames.back() : nullptr;
}

// The body cut back to nothing and the "SCR " chunk of the live variables
// written as its first chunk.
void rebuild_script_chunk(save_image_t& image) {
    image.body.clear();
    image.body.reserve(2048);
    image.chunks.clear();
    image.chunks.push_back({0, 0});
    WriteScriptVars(ScriptVariables(), image.body);
    image.chunks.back().length = static_cast<uint32_t>(image.body.size());
}

// The header of a save point: a title that is empty or begins with "*"
// keeps the previous one; the label defaults to the top frame's.
void fill_header(save_header_t& h, const char* title, const char* label) {
    h.size = kSaveHeaderSize;
    h.version = kSaveVersion;
    h.sentinel = -1;
    h.ProductVer = product_version();
    set_field_text(h.ProductName, kSaveProductName);
    if (title[0] != '\0' && title[0] != '*') set_field_text(h.title, title);
    const std::string* file_name = GetFrameFileName(0);
    set_field_text(h.filename, file_name ? std::string_view(*file_name) : std::string_view());
    if (label && label[0] != '\0') set_field_text(h.label, label);
    else if (const std::string* top_label = GetTopFrameLabel()) set_field_text(h.label, *top_label);
    else set_field_text(h.label, std::string_view());
}

const char* slot_kind(int slot) {
    if (slot == kInterruptSlot) return "Interrupt";
    return slot >= kFirstAutoSlot ? "Auto" : "Normal";
}

std::vector<uint8_t> save_point_record() {
    save_services::script_side_i& side = save_services::script_side();
    const uint32_t pages =
        side.SavePointWithoutLabel() && SystemFlagWord(DisableSavePoint) == 0 ? side.SavePointPageCount() : 0;
    const std::vector<save_services::save_choice_t> choices = side.SavePointChoices();
    std::vector<uint8_t> record;
    dunvel::byte_writer w(record);
    w.u32(1);
    w.u32(pages);
    w.u32(static_cast<uint32_t>(choices.size()));
    for (const save_services::save_choice_t& c : choices) {
        w.u32(c.result);
        w.u32(c.code);
    }
    return record;
}

// The "SCR " chunk at the start of a body: its variables into `map` and its
// length into `length`. False when the magic is wrong or the stated length
// does not lie between the chunk's header and the body's end.
bool read_script_chunk(const std::vector<uint8_t>& body, script_var_map_t& map, size_t& length) {
    if (!LoadScriptVars(map, body)) return false;
    dunvel::byte_reader r(body);
    (void)r.skip(8);
    length = r.u32();
    return r.ok() && length >= kScriptChunkHeader && length <= body.size();
}

// The saved page count and choices, when the record holds them whole.
bool read_save_point(const std::vector<uint8_t>& record, uint32_t& pages,
                     std::vector<save_services::save_choice_t>& choices) {
    dunvel::byte_reader r(record);
    (void)r.u32();  // the record's version
    pages = r.u32();
    const uint32_t n = r.u32();
    if (!r.ok() || n > r.remaining() / 8) return false;
    choices.resize(n);
    for (save_services::save_choice_t& c : choices) {
        c.result = r.u32();
        c.code = r.u32();
    }
    return r.ok();
}

void resume_script(const save_image_t& image) {
    (void)InitScriptHost();
    std::string path;
    const std::string file_name = field_text(image.header.filename);
    if (!file_name.empty()) path = ScriptPath(file_name);
    if (path.empty()) {
        const script_call_frame_t* top = top_frame();
        if (!top) return;
        path = top->script_path;
    }
    if (!ExecScript(path, field_text(image.header.label))) return;
    if (ScriptHost* host = GetScriptHost()) {
        ScriptCallRequest request;
        request.name = "load_init";
        (void)host->CallFunction(request);
    }
    if (image.header.version >= 2 && !image.save_point.empty()) {
        uint32_t pages = 0;
        std::vector<save_services::save_choice_t> choices;
        if (read_save_point(image.save_point, pages, choices))
            save_services::script_side().RestoreSceneAfterLoad(pages, choices);
    }
}

// A save's slot files as they were before it: a copy of each, put back when
// the save cannot be finished, so the slot holds the whole old save or the
// whole new one. The copies are made before anything is written, so a full
// disk stops the save before it touches the slot; putting them back renames
// them, which needs no room. An absent file is put back absent.
class slot_files_kept_t {
public:
    explicit slot_files_kept_t(int slot)
        : slot_(slot),
          files_{slot_file_path(slot, u".dat"), slot_file_path(slot, u".bmp")},
          copies_{slot_file_path(kSlotWorkNumber, u".save.body.bak"), slot_file_path(kSlotWorkNumber, u".save.snap.bak")} {}
    slot_files_kept_t(const slot_files_kept_t&) = delete;
    slot_files_kept_t& operator=(const slot_files_kept_t&) = delete;
    // The copies go; the last error stays what the save left.
    ~slot_files_kept_t() {
        const DWORD error = GetLastError();
        for (const std::u16string& copy : copies_) (void)DeleteFileW(copy.c_str());
        SetLastError(error);
    }

    // False when a file could not be copied; the slot is untouched.
    bool keep() {
        for (size_t i = 0; i < files_.size(); ++i) {
            (void)DeleteFileW(copies_[i].c_str());
            present_[i] = GetFileAttributesW(files_[i].c_str()) != INVALID_FILE_ATTRIBUTES;
            if (present_[i] && !CopyFileW(files_[i].c_str(), copies_[i].c_str(), FALSE)) return false;
        }
        return true;
    }
    // The slot's files back as they were kept.
    void put_back() {
        for (size_t i = 0; i < files_.size(); ++i) {
            const char16_t* file = files_[i].c_str();
            const char16_t* copy = copies_[i].c_str();
            if (!present_[i]) {
                (void)DeleteFileW(file);
                continue;
            }
            if (!MoveFileExW(copy, file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) &&
                !CopyFileW(copy, file, FALSE))
                DebugPrintA("%s:%s: error. slot file(%zu) restore error.", "saveload", "SaveGameData",
                            static_cast<size_t>(slot_file_number(slot_)));
        }
    }

private:
    int slot_;
    std::array<std::u16string, 2> files_, copies_;
    std::array<bool, 2> present_{};
};

}  // namespace

int check_loaded_image(const save_image_t& image, script_var_map_t& variables, size_t& chunk_length) {
    variables.clear();
    chunk_length = 0;
    // An image whose header was never filled, or that states no length, is
    // no save: the slot scan lists it as empty too.
    if (image.header.sentinel != -1 || image.header.size == 0) return LOAD_UNREADABLE;
    if (image.body.empty()) return SAVE_DONE;
    if (!read_script_chunk(image.body, variables, chunk_length)) {
        variables.clear();
        DebugPrintA("%s:%s: error. Script::SetData", "script", "LoadScriptData");
        DebugPrintA("%s:%s: error. LoadScriptData", "saveload", "LoadGameData");
        return SAVELOAD_REJECTED;
    }
    const uint8_t* begin = image.body.data() + chunk_length;
    const uint8_t* end = image.body.data() + image.body.size();
    if (!kdl::deserialize(begin, end).is_map()) {
        variables.clear();
        return SAVELOAD_REJECTED;
    }
    return SAVE_DONE;
}

int SaveScriptData(const char* title, const char* label, bool write, bool overwrite, int interrupt) {
    save_image_t& image = interrupt ? InterruptSaveImage() : NormalSaveImage();
    if (title) {
        fill_header(image.header, title, label);
        rebuild_script_chunk(image);
    } else if (image.header.sentinel != -1) {
        // No save point has filled the header yet (the story made none, or
        // made it while saving was not allowed): the image is made whole
        // here, so that what is written is a save the slot scan lists and
        // a load takes.
        fill_header(image.header, "", label);
        rebuild_script_chunk(image);
    } else if (image.body.size() >= 4 && !image.chunks.empty()) {
        image.body.resize(std::min<size_t>(image.body.size(), image.chunks.front().length));
        image.chunks.resize(1);
    } else {
        rebuild_script_chunk(image);
    }

    image.chunks.push_back({static_cast<uint32_t>(image.body.size()), 0});
    if (!dunvel::data::save_game_data(image.body)) return SAVELOAD_REJECTED;
    image.chunks.back().length = static_cast<uint32_t>(image.body.size() - image.chunks.back().offset);
    if (!write) return SAVE_DONE;

    int slot = kInterruptSlot;
    if (!interrupt) {
        save_state_t& state = SaveState();
        if (state.auto_position == -1) locate_auto_slot();
        if (state.last_loaded_slot == state.auto_position && GetElapsedSeconds() - state.last_load_time < 1.0) {
            slot = state.auto_position;
        } else {
            state.last_loaded_slot = -1;
            if (state.auto_position == -1) locate_auto_slot();
            const int next = state.auto_position + 1;
            state.auto_position = next >= kFirstAutoSlot && next < kInterruptSlot ? next : kFirstAutoSlot;
            slot = state.auto_position;
        }
    }
    return SaveGameData(kSaveKeyBase + slot, overwrite);
}

int SaveGameData(int save_key, bool overwrite) {
    const auto& keys = SaveKeyMap();
    const auto found = keys.find(save_key);
    if (found == keys.end() || found->second > kInterruptSlot) return SAVELOAD_BAD_KEY;
    const int slot = found->second;
    save_image_t& image = slot == kInterruptSlot ? InterruptSaveImage() : NormalSaveImage();
    auto& record = SaveSlots()[static_cast<size_t>(slot)];
    if (!overwrite && slot < kFirstAutoSlot && record.used) return SAVE_SLOT_IN_USE;

    image.save_point = save_point_record();
    const std::u16string path = save_file_path(slot + 1);
    const bool automatic = slot >= kFirstAutoSlot && slot < kInterruptSlot;
    // The caller finds what kept the save from the disk as the last error.
    const auto failed = [slot](DWORD cause) {
        DebugPrintA("%s:%s: error. %s game data(%zu) save error.", "saveload", "SaveGameData", slot_kind(slot),
                    static_cast<size_t>(slot + 1));
        SetLastError(cause);
        // The slot keeps its old files and summary, whatever kind it is.
        return SAVE_WRITE_FAILED;
    };
    save_services::script_side_i& side = save_services::script_side();
    // An Auto slot is its body alone (its thumbnail follows at a later
    // snapshot), and the body's write replaces the old file in one step.
    // The other slots are body and thumbnail, which must change together.
    std::optional<slot_files_kept_t> kept;
    if (!automatic) {
        kept.emplace(slot);
        if (!kept->keep()) return failed(GetLastError());
    }
    if (!write_slot_file(path.c_str(), image, kFlushSaves)) return failed(GetLastError());
    if (kept && !side.WriteSnapshotFile(slot)) {
        const DWORD cause = GetLastError();
        kept->put_back();
        return failed(cause);
    }

    if (automatic) {
        const std::u16string global = save_file_path(kGlobalDataFileNumber);
        if (!CopyFileW(path.c_str(), global.c_str(), FALSE) && !write_slot_file(global.c_str(), image, kFlushSaves))
            DebugPrintA("%s:%s: error. Global game data(%d) save error.", "saveload", "SaveGameData",
                        kGlobalDataFileNumber);
        side.delete_slot_thumbnail(slot);
        if (!side.Replaying() && !side.AutoThumbnailsStopped()) side.AutoThumbnailQueue().push_back(slot);
    }

    record.header.sentinel = image.header.sentinel;
    record.header.ProductVer = image.header.ProductVer;
    std::memcpy(record.header.ProductName, image.header.ProductName, sizeof record.header.ProductName);
    std::memcpy(record.header.title, image.header.title, sizeof record.header.title);
    std::memcpy(record.header.filename, image.header.filename, sizeof record.header.filename);
    std::memcpy(record.header.label, image.header.label, sizeof record.header.label);
    GetSystemTimeAsFileTime(&record.saved_at);
    record.used = true;
    record.damaged = false;
    return SAVE_DONE;
}

int LoadGameData(int load_key) {
    const auto& keys = LoadKeyMap();
    const auto found = keys.find(load_key);
    if (found == keys.end() || found->second > kInterruptSlot) return SAVELOAD_BAD_KEY;
    const int slot = found->second;

    save_image_t loaded;
    const std::u16string path = save_file_path(slot + 1);
    if (!ReadSaveFile(path.c_str(), loaded)) return LOAD_UNREADABLE;
    // Everything the image must pass is checked before the running game is
    // touched, so a refused slot leaves it as it was.
    script_var_map_t variables;
    size_t chunk_length = 0;
    if (const int checked = check_loaded_image(loaded, variables, chunk_length); checked != SAVE_DONE) return checked;
    const bool has_body = !loaded.body.empty();

    save_image_t& image = slot == kInterruptSlot ? InterruptSaveImage() : NormalSaveImage();
    image = std::move(loaded);
    ResetScene();
    if (has_body) {
        ScriptVariables() = std::move(variables);
        story_services::scene().PlayInterfaceSound("se001");
        for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 1);
        (void)StopMusic();
        save_services::script_side().RaiseAfterLoadMusicFlag();
        StoreSystemFlagWord(SSUploadEnable, 0);
        const uint8_t* begin = image.body.data() + chunk_length;
        if (!dunvel::data::load_game_data(begin, image.body.size() - chunk_length)) return SAVELOAD_REJECTED;
    }
    (void)LoadGlobalData();
    resume_script(image);

    if (slot == kInterruptSlot) {
        // The body is set aside for a later start-up; it goes from the slot
        // only once the copy is whole.
        const std::u16string aside = save_file_path(kInterruptAsideFileNumber);
        if (CopyFileW(path.c_str(), aside.c_str(), FALSE)) (void)DeleteFileW(path.c_str());
        scan_save_slots(true);
    }
    save_state_t& state = SaveState();
    state.last_loaded_slot = slot;
    state.last_load_time = GetElapsedSeconds();
    return SAVE_DONE;
}

namespace {

// The global data file and its "SCR " chunk's variables.
bool read_global_data(save_image_t& image, script_var_map_t& map) {
    const std::u16string path = save_file_path(kGlobalDataFileNumber);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    if (!ReadSaveFile(path.c_str(), image) || image.body.empty()) return false;
    return LoadScriptVars(map, image.body);
}

}  // namespace

bool LoadGlobalData() {
    save_image_t image;
    script_var_map_t saved;
    if (!read_global_data(image, saved)) return false;
    for (const std::string& name : MemoryVarNames()) {
        const auto it = saved.find(name);
        ScriptVar(name) = it == saved.end() ? script_value_t{} : it->second;
    }
    return true;
}

bool redefine_memory_vars(const char* name) {
    save_image_t image;
    script_var_map_t values;
    if (!read_global_data(image, values)) return false;
    if (!name) {
        for (const std::string& n : MemoryVarNames()) {
            const auto live = ScriptVariables().find(n);
            values[n] = live == ScriptVariables().end() ? script_value_t{} : live->second;
        }
    } else if (name[0] == '\0') {
        return false;
    } else {
        const auto live = ScriptVariables().find(name);
        values[name] = live == ScriptVariables().end() ? script_value_t{} : live->second;
    }

    // The chunk's records keep their places with their new values; names the
    // file did not hold follow them. Bytes after the last whole record carry
    // nothing a reader would take and make way for the new records.
    const std::vector<uint8_t>& body = image.body;
    dunvel::byte_reader r(body);
    (void)r.skip(8);
    const size_t stated = r.ok() ? r.u32() : 0;
    const size_t chunk_end = std::min(std::max<size_t>(stated, std::min<size_t>(kScriptChunkHeader, body.size())),
                                      body.size());
    std::vector<uint8_t> chunk(body.begin(), body.begin() + std::min<size_t>(kScriptChunkHeader, body.size()));
    chunk.resize(kScriptChunkHeader);
    std::set<std::string> present;
    size_t at = kScriptChunkHeader;
    while (at < chunk_end) {
        const auto* start = body.data() + at;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, chunk_end - at));
        if (!zero) break;
        const size_t name_length = static_cast<size_t>(zero - start);
        if (chunk_end - at < name_length + 9) break;
        std::string record_name(reinterpret_cast<const char*>(start), name_length);
        chunk.insert(chunk.end(), start, zero + 1);
        const script_value_t& v = values[record_name];
        chunk.insert(chunk.end(), v.bytes, v.bytes + 8);
        present.insert(std::move(record_name));
        at += name_length + 9;
    }
    for (const auto& [n, v] : values) {
        if (present.count(n)) continue;
        chunk.insert(chunk.end(), n.begin(), n.end());
        chunk.push_back(0);
        chunk.insert(chunk.end(), v.bytes, v.bytes + 8);
    }
    dunvel::byte_writer w(chunk);
    w.patch_u32(8, static_cast<uint32_t>(chunk.size()));
    std::vector<uint8_t> rebuilt = std::move(chunk);
    rebuilt.insert(rebuilt.end(), body.begin() + static_cast<std::ptrdiff_t>(chunk_end), body.end());
    image.body = std::move(rebuilt);
    const std::u16string path = save_file_path(kGlobalDataFileNumber);
    return write_slot_file(path.c_str(), image, kFlushSaves);
}
