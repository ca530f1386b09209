/*
 * Loads a data file and reads its tree, and builds the messages that loading and conversion errors
 * carry. load_file turns the data name into a path, takes over the loaded block and lets
 * deserialize read the tree from it; the request decides whether a failure throws or yields an
 * empty root.
 */
#include "klib/kdl_file.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "klib/kdl_reader.h"
#include "platform/win32/crt.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

#include <cstdarg>

namespace kdl {

namespace {
constexpr int kDataFileKind = 4;
constexpr size_t kRethrowBufferSize = 4096;
}  // namespace

exception_t::exception_t(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dunvel::string_vformat(message_, format, args);
    va_end(args);
}

void rethrow_element(unsigned index, const std::exception& caught) {
    char buffer[kRethrowBufferSize];
    _snprintf_s(buffer, sizeof buffer, _TRUNCATE, "%u:%s", index, caught.what());
    // The message is stored directly rather than through the format constructor, so a percent sign
    // in it stays plain text. Nested lists stack their prefixes, outermost first, as in
    // 3:1:message.
    exception_t wrapped;
    wrapped.message_ = dunvel::string_t(buffer);
    throw wrapped;
}

void log_deserialize_error(const char* table, const std::exception& caught) {
    DV_LOG_ERROR << "deserialize. " << caught.what() << " \"" << (table ? table : "") << "\""
                 << dunvel::LOG::end_line;
}

void document_t::local_free::operator()(uint8_t* block) const noexcept { LocalFree(block); }

document_t load_file(const load_request_t& request) {
    const char* name = request.name ? request.name : "";
    const char* path = MakePathA(kDataFileKind, name);
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, CP_THREAD_ACP);

    document_t doc;
    DWORD size = 0;
    doc.buffer_.reset(static_cast<uint8_t*>(LoadFile(wide.c_str(), &size, 0)));
    if (!doc.buffer_ || size == 0) {
        if (request.throw_on_failure) throw exception_t("can't load. %s", name);
        return document_t();
    }
    doc.size_ = size;
    // The root points into the heap block, which stays where it is when the document is moved.
    doc.root_ = deserialize(doc.buffer_.get(), doc.buffer_.get() + size, request.lower_keys);
    if (request.throw_on_failure && doc.root_.empty()) throw exception_t("can't deserialize. %s", name);
    return doc;
}

}  // namespace kdl
