/*
 * Loads a table's file on first access and keeps its buffer, with a mutex and an atomic flag
 * deciding which thread does the work. The derived table's load calls read_image, alters and sorts
 * the records in place, then passes the image to install. A reload request only drops the records;
 * the next access reads the file.
 */
#include "klib/fld_table.h"

#include "engine/archive.h"
#include "engine/path.h"
#include "engine/system.h"
#include "klib/fld.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

namespace dunvel {

namespace {
constexpr int kDataFileKind = 4;
}  // namespace

void fld_detail::local_free::operator()(uint8_t* block) const noexcept { LocalFree(block); }

void fld_base_t::fld_ensure_loaded() {
    if (!need_load_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    // Another thread may have finished the load while this one waited for the mutex.
    if (!need_load_.load(std::memory_order_relaxed)) return;
    load();
    // Only now may a thread that finds the flag clear read the records
    // without the lock. A load that found nothing still counts: the table
    // stays empty until a reload is requested.
    need_load_.store(false, std::memory_order_release);
}

void fld_base_t::request_reload() {
    std::lock_guard lock(mutex_);
    if (need_load_.load(std::memory_order_relaxed)) return;
    // Raised before the records go, so a thread that sees it waits at the mutex.
    need_load_.store(true, std::memory_order_release);
    unload();
}

fld_base_t::file_image_t fld_base_t::read_image(size_t record_size) const {
    file_image_t image;
    const char* path = MakePathA(kDataFileKind, name_);
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, CP_ACP);
    DWORD size = 0;
    image.buffer.reset(static_cast<uint8_t*>(LoadFile(wide.c_str(), &size, 0)));
    if (!image.buffer || size == 0) return image;

    uint8_t* const bytes = image.buffer.get();
    const uint8_t* records = bytes;
    size_t count = size / record_size;
    if (has_header_) {
        const kdl::fld_records_t found = kdl::read_fld(bytes, bytes + size, name_, static_cast<uint32_t>(record_size));
        records = found.records;
        count = found.count;
    }
    if (records && count > 0) {
        // read_fld gives a const pointer, so its offset (16 for FLD1) is applied again to the
        // writable buffer.
        image.first = bytes + (records - bytes);
        image.count = count;
    }
    return image;
}

void fld_base_t::install(file_image_t image, size_t record_size) noexcept {
    if (image.count == 0) {
        release();
        return;
    }
    // The move frees the old block and leaves the new one at its address, so first stays valid.
    buffer_ = std::move(image.buffer);
    begin_ = image.first;
    end_ = image.first + image.count * record_size;
}

void fld_base_t::release() noexcept {
    buffer_.reset();
    begin_ = nullptr;
    end_ = nullptr;
}

}  // namespace dunvel
