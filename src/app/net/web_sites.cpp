/*
 * Keeps one table of page addresses, filled from built-in constants at first use, and looks pages
 * up by kind; changes made through WebSites show in later WebPage calls until ResetWebSites.
 */
#include "app/net/web_sites.h"

namespace dunvel::web_sites {
namespace {

// Every address on the loopback test server.
constexpr const char* kPages[kPageCount] = {"",
                                            "http://127.0.0.1:27027/home/",
                                            "http://127.0.0.1:27027/trelvash/",
                                            "http://127.0.0.1:27027/trelvash/append/",
                                            "http://127.0.0.1:27027/news/",
                                            "http://127.0.0.1:27027/shop/maker/",
                                            "http://127.0.0.1:27027/shop/maker/",
                                            "http://127.0.0.1:27027/shop/download/maker/",
                                            "http://127.0.0.1:27027/store/profile/",
                                            "http://127.0.0.1:27027/online-shop/"};

table_t built_in() {
    table_t t;
    for (int i = 0; i < kPageCount; ++i) t.pages[i].assign(kPages[i]);
    return t;
}

}  // namespace

table_t& WebSites() {
    static table_t table = built_in();
    return table;
}

// Assigns into the same table, so references from WebSites stay valid while the addresses change.
void ResetWebSites() { WebSites() = built_in(); }

const std::string& WebPage(int kind) {
    static const std::string none;
    // Kinds below 1 or above 9 get the empty string, so no index leaves the array.
    return kind >= 1 && kind < kPageCount ? WebSites().pages[kind] : none;
}

}  // namespace dunvel::web_sites
