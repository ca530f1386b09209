// The screenshot upload's answer as any bytes may hold it: the box that
// reports it always has one of its two captions, and a server's message
// never runs past its line.
#include "app/config/config_dialog.h"
#include "app/net/upload_dialog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string notice = dunvel::config::Sjis("お知らせ");
    static const std::string error = dunvel::config::Sjis("エラー");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dunvel::upload::upload_report_t report = dunvel::upload::UploadReport(text);
    if (report.caption != notice && report.caption != error) __builtin_trap();
    if (report.caption == notice && (report.text.find_first_of("\r\n") != std::string::npos || report.text.size() >= size))
        __builtin_trap();
    return 0;
}
