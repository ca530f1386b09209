// Jointed figure projects written for a test: parts with cells of the cell
// map "m" (an image of 64 x 64: cell "red" at 0, 0 and "white" at 32, 0, both
// 32 x 32, and "tall" 10 x 20 at 0, 32), shown from frame 0, in one pack
// whose animations run at 10 frames a second.
#pragma once

#include "puppet/articulated/articulated.h"

#include "platform/testing.h"
#include "support/data_folder.h"

#include <string>

namespace jointed_fixture {

inline std::string part(const std::string& name, int index, const std::string& blend = "mix") {
    return "<value><name>" + name + "</name><arrayIndex>" + std::to_string(index) +
           "</arrayIndex><parentIndex>-1</parentIndex><type>normal</type><show>1</show><alphaBlendType>" + blend +
           "</alphaBlendType></value>";
}

inline std::string key(int time, const std::string& value) {
    return "<key time=\"" + std::to_string(time) + "\"><value>" + value + "</value></key>";
}

inline std::string attribute(const std::string& tag, const std::string& keys) {
    return "<attribute tag=\"" + tag + "\">" + keys + "</attribute>";
}

// A part animation showing `cell` at (x, y) (y upward), with more attributes.
inline std::string shown(const std::string& part, const std::string& cell, float x = 0.0f, float y = 0.0f,
                         const std::string& more = "") {
    return "<partAnime><partName>" + part + "</partName><attributes>" +
           attribute("CELL", key(0, "<mapId>0</mapId><name>" + cell + "</name>")) + attribute("HIDE", key(0, "0")) +
           attribute("POSX", key(0, std::to_string(x))) + attribute("POSY", key(0, std::to_string(y))) + more +
           "</attributes></partAnime>";
}

inline std::string anime(const std::string& name, int frames, const std::string& partAnimes) {
    return "<anime><name>" + name + "</name><settings><fps>10</fps><frameCount>" + std::to_string(frames) +
           "</frameCount></settings><partAnimes>" + partAnimes + "</partAnimes></anime>";
}

// Writes articulated/<name>.srpj with its pack and the cell map, and the
// image (red and white squares above a grey bar) beside them.
inline void write_project(const testsupport::data_folder& folder, const std::string& name, const std::string& parts,
                          const std::string& animes, const std::string& filter = "") {
    folder.folder().write("articulated/" + name + ".srpj",
                          "<SpriteRigProject><cellmapNames><value>m.srcm</value></cellmapNames><animepackNames><value>" +
                              name + ".srpk</value></animepackNames></SpriteRigProject>");
    folder.folder().write("articulated/m.srcm",
                          "<SpriteRigCellMap><name>m</name><imagePath>m.png</imagePath><pixelSize>64 64</pixelSize>" +
                              filter +
                              "<cells><cell><name>red</name><pos>0 0</pos><size>32 32</size></cell>"
                              "<cell><name>white</name><pos>32 0</pos><size>32 32</size></cell>"
                              "<cell><name>tall</name><pos>0 32</pos><size>10 20</size></cell></cells>"
                              "</SpriteRigCellMap>");
    folder.folder().write("articulated/" + name + ".srpk",
                          "<SpriteRigAnimePack><name>" + name + "</name><Model><partList>" + parts +
                              "</partList></Model><cellmapNames><value>m</value></cellmapNames><animeList>" + animes +
                              "</animeList></SpriteRigAnimePack>");
    platform::testing::rgba_image image;
    image.width = 64;
    image.height = 64;
    for (unsigned y = 0; y < 64; ++y) {
        for (unsigned x = 0; x < 64; ++x) {
            const uint8_t red[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255}, grey[4] = {128, 128, 128, 255};
            const uint8_t* px = y >= 32 ? grey : x < 32 ? red : white;
            image.pixels.insert(image.pixels.end(), px, px + 4);
        }
    }
    platform::testing::save_png((folder.folder().path() / "articulated" / "m.png").string(), image);
}

}  // namespace jointed_fixture
