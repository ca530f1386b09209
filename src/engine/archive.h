// Content archives ("*.pak") and file lookup: loose files first, then the
// merged directory of every mounted archive.
//
// Mounting reads and checks an archive's headers and directory at once (a
// damaged archive is refused whole, with ERROR_BAD_FORMAT) and merges the
// directory into the index on a thread of its own. Where archives hold the
// same path, the entry with the later last-write time wins; on equal times
// the archive mounted first keeps it. Names compare without regard to case.
//
// Threads: index threads merge under the index lock; every read of an
// archived entry holds the read lock (reads are never concurrent); lookups
// take no lock and must wait until every mount event is signalled.
//
// The last archive error is one process-wide value: 0 after a successful
// lookup, ERROR_FILE_NOT_FOUND for a missing path, ERROR_BAD_FORMAT for a
// damaged archive, ERROR_INVALID_DATA for an entry whose data does not
// inflate to its recorded size, else the system's code of a failed read.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ArchiveFindData {
    std::u16string name;  // the entry's upper-case name, or the loose file's full path
    uint64_t size = 0;
    FILETIME lastWrite{};
    std::u16string pattern;
    const void* position = nullptr;  // the directory node reached (archive entries)
};

struct ArchiveFindDataA {
    std::string name;
    uint64_t size = 0;
    FILETIME lastWrite{};
    std::string pattern;
    const void* position = nullptr;
};

// Mounts every file matching `pattern`, stopping at the first that fails.
// 1 when the last one mounted, 0 when none matched or one failed.
BOOL MountArchives(const char16_t* pattern);
// With an event, returns once the directory is read and checked; the event is
// signalled when the merge is done (or at once on failure). Without one,
// returns after the merge.
[[nodiscard]] BOOL MountArchive(const char16_t* path, HANDLE event);
// The manual-reset events of MountArchives, one per archive found.
std::vector<HANDLE> GetMountEvents();

// `path` relative to the program folder (a leading separator or the program
// folder itself in front are ignored); the last component may hold "*" and "?".
[[nodiscard]] BOOL FindArchiveFile(ArchiveFindData* out, const char16_t* path);
// Inflates min(size, entry size) bytes into `buffer` and reports that count.
// A null buffer only reports the entry's size.
[[nodiscard]] BOOL ReadArchiveFile(const char16_t* path, void* buffer, uint64_t size, uint64_t* out);
DWORD GetLastArchiveError();

// `where` receives 0 for a loose file, 1 for an archive entry.
[[nodiscard]] BOOL FindFile(const char16_t* path, int* where, ArchiveFindData* out);
[[nodiscard]] BOOL FindFileA(const char* path, ArchiveFindDataA* out, int* where);
// The whole file (or its first `limit` bytes) and four zero bytes, in a block
// for LocalFree; null when the file is missing ("File not found." is logged)
// or cannot be read.
[[nodiscard]] void* LoadFile(const char16_t* path, DWORD* out, DWORD limit);

// For tests: waits for the index threads, closes every archive and empties
// the index and the mount events.
void ResetArchives();

namespace dunvel::pak {

// Reads an archive held in memory as MountArchive reads a file (headers,
// directory, checks, merge into a fresh index of its own). Returns 0 and the
// number of index nodes, or the error MountArchive would set.
DWORD index_image(std::span<const uint8_t> image, size_t* nodes);

}  // namespace dunvel::pak
