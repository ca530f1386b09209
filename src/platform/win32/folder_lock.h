// A lock on a private folder, held while its files are written, so that a
// clean-up in this or another process passes over the folder instead of
// deleting what is being written (remove_own_files of win32_folders.h takes
// it, and leaves a folder another holds alone).
//
// It is a whole-file lock on the folder itself: nothing is made for it, so
// there is no lock file for a clean-up to remove nor for a file written in
// the folder to be named after. The folder is opened without following a
// link and must be a real folder of this user's. Where the file system keeps
// no such locks the lock is granted and guards nothing, as exclusive opens
// there do. Locks belong to their holder, not to the process: two holders in
// one process exclude each other. A holder releases its lock when it ends.
#pragma once

#include <string_view>

namespace platform {

class folder_lock {
public:
    // held; busy: another holder has it; unusable: the folder is missing, a
    // link or another user's.
    enum class state_t { held, busy, unusable };

    // Takes the lock without waiting.
    explicit folder_lock(std::u16string_view folder);
    ~folder_lock();
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    [[nodiscard]] state_t state() const { return state_; }
    // Deletes this user's regular files directly inside the held folder, as
    // remove_own_files does (nothing when the lock is not held).
    void remove_own_files() const;

private:
    int fd_ = -1;
    state_t state_ = state_t::unusable;
};

}  // namespace platform
