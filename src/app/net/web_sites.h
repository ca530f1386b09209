// The fixed web pages the scripts and the Help menu open in the browser. One
// table for the whole program; this build points every address at a test
// server on loopback (127.0.0.1, port 27027), so nothing leaves the machine.
// (The game server's own address comes from the content, app/net/game_server.h.)
//
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace dunvel::web_sites {

// The pages by kind: 1 the maker's home page, 2 this product's page, 3 its
// second page, 4 a further page of the maker's site, 5 and 6 the maker's
// list on the mail-order shop, 7 its list on that shop's download store, 8
// its profile on another download store, 9 the maker's own online shop.
inline constexpr int kPageCount = 10;

struct table_t {
    std::string pages[kPageCount];  // [0] unused
};

// The table in use, first the built-in one; tests point it at a server of
// their own and put it back with ResetWebSites.
table_t& WebSites();
void ResetWebSites();

// The fixed page of a kind 1..9; "" for any other kind.
const std::string& WebPage(int kind);

}  // namespace dunvel::web_sites
