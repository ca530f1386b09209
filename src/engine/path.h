// Paths of content, saves and temporary files by numbered kind, the base
// folders they hang from, and `_CFile`, the file handle every writer and the
// archives use.
//
// A kind names a base folder, a printf-style pattern and a default extension
// (added only when the formatted name has none); some name a fallback kind,
// taken when the formatted file is neither on disk nor in a mounted archive.
//
// Promises:
//   - MakePathA/MakePathW return the calling thread's next result buffer of
//     that width: a result stays valid until the same thread has made 8 more
//     paths of the same width. Threads never share result buffers.
//   - All path building runs under one recursive lock, existence tests of
//     fallbacks included.
//   - An unregistered kind gives an empty text.
//   - Base folders end with a separator and are computed once, on first use.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <string>

template <class Ch> struct PathKindRecord {
    int32_t id;  // -1 ends a table
    int32_t base;
    const Ch* pattern;
    const Ch* extension;  // null: none
    int32_t fallback;     // -1: none
};

// Size in characters of every result buffer (and of the buffers FormatPathA/W need).
constexpr size_t kPathBufferSize = 33028;

// Fills the kind tables and sets the user's product folder to `subFolder`
// (the maker key name, a backslash, the product key name) below the documents
// folder.
void RegisterPathTables(const char16_t* subFolder);

[[nodiscard]] const char* MakePathA(int32_t kind, ...);
[[nodiscard]] const char16_t* MakePathW(int32_t kind, ...);
[[nodiscard]] char* FormatPathA(char* out, int32_t kind, ...);
char16_t* FormatPathW(char16_t* out, int32_t kind, ...);
// MakePathA(kind, name) with the name converted to the thread code page.
[[nodiscard]] const char* MakePathFromWide(int32_t kind, const char16_t* name);
// The program's scratch folder: the user's product folder, "trelvash_27\",
// `name` and ".tmp".
[[nodiscard]] char16_t* MakeTempFilePath(char16_t* out, const char* name);

// Base folder 0: the program's folder.
std::u16string GetModuleDirectory();
// 0 program folder, 1 the user's product folder, 2 the temporary folder,
// 3 the documents folder; empty for any other index.
std::u16string GetBaseFolder(int index);
// The log file's path (fixed on the first call) in the user's product folder.
std::u16string SetLogFile();

// For tests: forgets the kind tables, the sub-folders and the cached base
// folders, as at program start.
void ResetPathTables();
// Changes whenever the kind tables or the base folders are registered or
// forgotten: while it stays, MakePathA of a kind without a fallback and the
// same name makes the same path, so a caller may keep what it made.
[[nodiscard]] uint32_t PathTablesVersion();

class _CFile {
public:
    _CFile() = default;
    ~_CFile() { close(); }
    _CFile(const _CFile&) = delete;
    _CFile& operator=(const _CFile&) = delete;

    // 1 on success, 0 on failure with error() set. Opening with write access
    // in a folder that does not exist creates the folder chain and retries once.
    int open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    // To a 64-bit position from the start; nonzero on success.
    int seek(int64_t offset);
    // Flushes (when open for writing) and closes.
    void close();

    HANDLE handle() const { return handle_; }
    [[nodiscard]] bool is_open() const { return handle_ != nullptr; }
    // The system error of the last failed operation; 0 after a successful open.
    DWORD error() const { return error_; }
    void set_error(DWORD code) { error_ = code; }

private:
    HANDLE handle_ = nullptr;
    DWORD access_ = 0;
    DWORD error_ = 0;
};
