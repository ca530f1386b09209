/*
 * Checks how a project is loaded, linked and shared between figures. The fixture writes a project
 * with two packs, two cell maps and one of their two images; CArticulated::Create then loads it,
 * and the tests inspect the links between packs, animations, parts, cell maps and textures.
 * Projects are cached under a key made from the normalised path, but the cache does not keep them
 * alive: the figures do. Logged lines are counted to tell whether files were looked up, and
 * take_log empties the log, so a count covers what came after the previous call.
 */
#include "puppet/articulated/articulated.h"

#include "device/texture.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace articulated_test {

using articulated::CArticulated;

// Cuts each UTF-16 unit down to one char, so it suits ASCII paths.
std::string narrow(const std::u16string& wide) { return std::string(wide.begin(), wide.end()); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after a match, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Takes four-letter tags with one character between them. The key time records each tag's place:
// "POSX CELL" gives POSX time 0 and CELL time 1, so a test can still see the original order after
// sorting.
std::string attributes(const std::string& tags) {
    std::string out;
    size_t order = 0;
    // Steps over tag and separator together; the bound lets the last tag end exactly at the end of
    // the string.
    for (size_t i = 0; i + 4 <= tags.size(); i += 5)
        out += "<attribute tag=\"" + tags.substr(i, 4) + "\"><key time=\"" + std::to_string(order++) + "\"/></attribute>";
    return out;
}

// The parent is given by array index, and -1 marks a root.
std::string part(const char* name, int index, int parent) {
    return std::string("<value><name>") + name + "</name><arrayIndex>" + std::to_string(index) +
           "</arrayIndex><parentIndex>" + std::to_string(parent) + "</parentIndex></value>";
}

std::string part_anime(const char* name, const std::string& body = "") {
    return std::string("<partAnime><partName>") + name + "</partName><attributes>" + body + "</attributes></partAnime>";
}

class ArticulatedLoad : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        articulated::shared::ResetCaches();
        // A project of an animation-less pack and a pack "walk": parts
        // root <- mid <- tip, where mid has no part animation in "go".
        write("articulated/fig.srpj",
              "<SpriteRigProject><settings><imageBaseDirectory>img</imageBaseDirectory></settings>"
              "<cellmapNames><value>maps\\body.srcm</value><value>face.srcm</value></cellmapNames>"
              "<animepackNames><value>idle.srpk</value><value>walk.srpk</value></animepackNames></SpriteRigProject>");
        write("articulated/idle.srpk", "<SpriteRigAnimePack><name>idle</name><animeList/></SpriteRigAnimePack>");
        // Awkward on purpose: tip comes before its ancestor root, "ghost" names no part, two
        // animations are called "go", and the cell map names differ in case, extension or length
        // from what is on disk.
        write("articulated/walk.srpk",
              "<SpriteRigAnimePack><name>walk</name><Model><partList>" + part("root", 0, -1) + part("mid", 1, 0) +
                  part("tip", 2, 1) + "</partList></Model><cellmapNames><value>Body.SSCE</value><value>" +
                  std::string(300, 'n') + "</value><value>FACE</value></cellmapNames><animeList><anime><name>go</name>"
                  "<partAnimes>" + part_anime("tip") + part_anime("root", attributes("POSX CELL ALPH CELL HIDE")) +
                  part_anime("ghost") + "</partAnimes></anime><anime><name>go</name></anime>"
                  "<anime><name>Stop</name></anime></animeList></SpriteRigAnimePack>");
        // The image path has a folder "sub" that is never created, and two cells share the name
        // "arm".
        write("articulated/maps/body.srcm",
              "<SpriteRigCellMap><name>body</name><imagePath>sub\\body.png</imagePath><cells><cell><name>arm</name>"
              "</cell><cell><name>leg</name></cell><cell><name>arm</name></cell></cells></SpriteRigCellMap>");
        write("articulated/face.srcm", "<SpriteRigCellMap><name>face</name><imagePath>missing.png</imagePath></SpriteRigCellMap>");
        // Width and height differ, so swapped texture scales would be noticed.
        platform::testing::rgba_image image{64, 32, std::vector<uint8_t>(64 * 32 * 4, 0xFF)};
        std::filesystem::create_directories(folder.folder().path() / "articulated" / "img");
        ASSERT_TRUE(platform::testing::save_png((folder.folder().path() / "articulated/img/body.png").string(), image));
        // Clears the log, so tests start counting from their own first load.
        folder.take_log();
    }
    void TearDown() override {
        articulated::shared::ResetCaches();
        d3d_app_test::TearDown();
    }

    void write(const std::string& relative, const std::string& text) const { folder.folder().write(relative, text); }
    std::string program() const { return narrow(folder.folder().wide()); }

    testsupport::data_folder folder;
};

TEST_F(ArticulatedLoad, NullAndEmptyPathsAreRefused) {
    EXPECT_EQ(CArticulated::Create(nullptr), nullptr);
    EXPECT_EQ(CArticulated::Create(""), nullptr);
    // Null and empty paths give the same message, hence two lines.
    EXPECT_EQ(count_of(folder.take_log(), "articulated::CArticulated::Create: error: path is null."), 2u);
    EXPECT_EQ(CArticulated::Create("nothing"), nullptr);
    EXPECT_EQ(count_of(folder.take_log(), "articulated::shared::GetProject: error: Articulated project load error."), 1u);
}

TEST_F(ArticulatedLoad, ProjectIsLinkedOnLoad) {
    const auto figure = CArticulated::Create("fig");
    ASSERT_NE(figure, nullptr);
    // The figure holds a weak handle to itself, which has to lead back to the one Create returned.
    EXPECT_EQ(figure->self.lock(), figure);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(figure.get()) % 16, 0u);
    const SrProject& project = *figure->project;
    ASSERT_EQ(project.animePacks.size(), 2u);
    const SrAnimePack& walk = *project.animePacks[1];
    // The first pack with animations, its first animation, started on the first advance.
    EXPECT_EQ(figure->currentPack, &walk);
    EXPECT_EQ(figure->currentAnimation, walk.animeList[0].get());
    EXPECT_TRUE(figure->pendingPlay);
    EXPECT_FALSE(figure->playing);
    // Packs are found under upper-case names, whatever the case in the file.
    EXPECT_EQ(project.packsByName.find_value("WALK"), &walk);
    EXPECT_EQ(project.packsByName.find_value("IDLE"), project.animePacks[0].get());
    EXPECT_EQ(walk.animationsByName.find_value("GO"), walk.animeList[0].get()) << "the first of a name wins";
    EXPECT_EQ(walk.animationsByName.find_value("STOP"), walk.animeList[2].get());
    // Three animations but two names, since the second "go" is not entered.
    EXPECT_EQ(walk.animationsByName.size(), 2u);

    const SrAnimation& go = *walk.animeList[0];
    const SrPartAnime& tip = *go.partAnimes[0];
    const SrPartAnime& root = *go.partAnimes[1];
    EXPECT_EQ(tip.part, walk.Model.partList[2].get());
    EXPECT_EQ(tip.parentAnime, &root) << "past mid, which has no part animation";
    EXPECT_EQ(root.parentAnime, nullptr);
    // A part animation whose name matches no part stays in the list with a null part.
    EXPECT_EQ(go.partAnimes[2]->part, nullptr);
    // CELL first, the rest in their order: the key times tell the original places.
    std::vector<std::pair<int32_t, int32_t>> order;
    // Pairs of tag and original place show that the move is stable: the two CELL entries keep
    // their order 1, 3 and the others follow as 0, 2, 4.
    for (const auto& a : root.attributes) order.emplace_back(a->tag, a->keys.at(0)->time);
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{SR_TAG_CELL, 1}, {SR_TAG_CELL, 3}, {SR_TAG_POSX, 0},
                                                                {SR_TAG_ALPH, 2}, {SR_TAG_HIDE, 4}}));

    // Case and extension differences resolve; a name past the buffer does not.
    const SrCellMap* body = project.cellMaps[0].get();
    const SrCellMap* face = project.cellMaps[1].get();
    // The list runs parallel to the pack's cell map names: the unresolved one leaves a null in its
    // place, so the later index still fits.
    EXPECT_EQ(walk.resolvedCellMaps, (std::vector<SrCellMap*>{const_cast<SrCellMap*>(body), nullptr, const_cast<SrCellMap*>(face)}));
    EXPECT_TRUE(project.animePacks[0]->resolvedCellMaps.empty());
    // The first "arm" wins over the third cell, leaving two names for three cells.
    EXPECT_EQ(body->cellsByName.find_value("arm"), body->cells[0].get());
    EXPECT_EQ(body->cellsByName.size(), 2u);

    // The image found by its bare name in the image folder, silently; the
    // missing one leaves its cell map untextured.
    ASSERT_NE(body->texture, nullptr);
    // The scale turns pixels into texture coordinates: one over the width of 64, one over the
    // height of 32. Without a texture both stay 0.
    EXPECT_FLOAT_EQ(body->uvScale[0], 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(body->uvScale[1], 1.0f / 32.0f);
    EXPECT_EQ(face->texture, nullptr);
    EXPECT_EQ(face->uvScale[0], 0.0f);
    EXPECT_EQ(face->uvScale[1], 0.0f);
    const std::string log = folder.take_log();
    // The one line belongs to missing.png.
    EXPECT_EQ(count_of(log, "File not found."), 1u) << log;
    EXPECT_EQ(count_of(log, "body.png"), 0u) << log;
}

TEST_F(ArticulatedLoad, FiguresShareOneProjectAndItsTextures) {
    const auto first = CArticulated::Create("fig");
    ASSERT_NE(first, nullptr);
    folder.take_log();  // the missing image's lines
    // With the files gone, only the cache can answer.
    std::filesystem::remove_all(folder.folder().path() / "articulated");
    // Another spelling of the same file: absolute, in other case, and with a folder that ".."
    // cancels. It has to reduce to the key of plain "fig".
    const std::string absolute = program() + "\\Articulated\\img\\..\\FIG.srpj";
    const auto second = CArticulated::Create(absolute.c_str());
    ASSERT_NE(second, nullptr);
    // The same object, not an equal one; with the files deleted, a second load could not succeed.
    EXPECT_EQ(second->project, first->project);
    EXPECT_EQ(second->project->cellMaps[0]->texture, first->project->cellMaps[0]->texture);
    EXPECT_NE(second->currentAnimation, nullptr);
    const std::string log = folder.take_log();
    EXPECT_EQ(count_of(log, "File not found."), 0u) << log;
}

// A project loaded again after its figures went is what a first load would
// give: linked once, textured again, its fault flags clear, its images let
// go in between, its log lines the same, and the files' present bytes.
TEST_F(ArticulatedLoad, AProjectLoadedAgainIsAsNewAndFollowsItsFiles) {
    // Weak, so that the test itself does not hold the image when the figure goes.
    std::weak_ptr<D3DTexture> image;
    std::string first_log;
    {
        const auto figure = CArticulated::Create("fig");
        ASSERT_NE(figure, nullptr);
        image = figure->project->cellMaps[0]->texture;
        // Raised by hand to see below that a reloaded project does not inherit them.
        figure->project->badFrameRateLogged = true;
        figure->project->cyclicPartsLogged = true;
        first_log = folder.take_log();
    }
    EXPECT_TRUE(image.expired()) << "the image goes with the last figure";

    // The figure dies at the end of a round, so the second round reloads what was itself a reload.
    for (int round = 0; round < 2; ++round) {
        const auto figure = CArticulated::Create("fig");
        ASSERT_NE(figure, nullptr) << round;
        const SrProject& project = *figure->project;
        EXPECT_EQ(folder.take_log(), first_log) << round;
        ASSERT_EQ(project.animePacks.size(), 2u);
        const SrAnimePack& walk = *project.animePacks[1];
        EXPECT_EQ(figure->currentPack, &walk);
        EXPECT_EQ(figure->currentAnimation, walk.animeList[0].get());
        // Name tables and lists keep the sizes of a first load; linking twice over the same data
        // would show here as extra entries.
        EXPECT_EQ(project.packsByName.size(), 2u);
        EXPECT_EQ(walk.animationsByName.size(), 2u);
        EXPECT_EQ(project.cellMaps[0]->cellsByName.size(), 2u);
        EXPECT_EQ(walk.animeList[0]->partAnimes[1]->attributes[0]->tag, SR_TAG_CELL);
        EXPECT_EQ(walk.resolvedCellMaps.size(), 3u);
        ASSERT_NE(project.cellMaps[0]->texture, nullptr) << round;
        EXPECT_FLOAT_EQ(project.cellMaps[0]->uvScale[0], 1.0f / 64.0f);
        EXPECT_FALSE(project.badFrameRateLogged);
        EXPECT_FALSE(project.cyclicPartsLogged);
    }

    // Changed files are read anew, each once: a vanished file is logged
    // once, as a first load logs it.
    write("articulated/walk.srpk",
          "<SpriteRigAnimePack><name>walk</name><animeList><anime><name>run</name></anime></animeList>"
          "</SpriteRigAnimePack>");
    // One file is rewritten and another removed while no figure holds the project, so the next
    // load has to see both changes.
    std::filesystem::remove(folder.folder().path() / "articulated" / "face.srcm");
    {
        const auto figure = CArticulated::Create("fig");
        ASSERT_NE(figure, nullptr);
        const SrProject& project = *figure->project;
        ASSERT_EQ(project.animePacks.size(), 2u);
        EXPECT_NE(project.animePacks[1]->animationsByName.find_value("RUN"), nullptr);
        EXPECT_EQ(project.animePacks[1]->animationsByName.size(), 1u);
        // A cell map whose file is gone is dropped from the list, unlike a missing image, which
        // leaves its cell map in place.
        ASSERT_EQ(project.cellMaps.size(), 1u);
        const std::string log = folder.take_log();
        EXPECT_EQ(count_of(log, "File not found."), 1u) << log;
        EXPECT_EQ(count_of(log, "face.srcm"), 1u) << log;
    }
    // Without any lists the project still loads, with no packs and no cell maps.
    write("articulated/fig.srpj", "<SpriteRigProject/>");
    const auto figure = CArticulated::Create("fig");
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(figure->project->animePacks.empty());
    EXPECT_TRUE(figure->project->cellMaps.empty());
}

// Keys are upper case and relative: files in the articulated folder lose that folder, others below
// the program folder lose the program path, and a path outside keeps its full form. A missing
// extension is filled in, and "." steps and forward slashes vanish.
TEST_F(ArticulatedLoad, PathsOfOneProjectGiveOneKey) {
    const std::string p = program();
    const struct {
        std::string path;
        std::string key;
    } cases[] = {
        {"fig", "FIG.SRPJ"},
        {"Fig.srpj", "FIG.SRPJ"},
        {".\\fig", "FIG.SRPJ"},
        {p + "\\articulated\\fig.srpj", "FIG.SRPJ"},
        {p + "/articulated/./fig.srpj", "FIG.SRPJ"},
        {p + "\\other\\x.srpj", "OTHER\\X.SRPJ"},
        {"\\elsewhere\\x.srpj", "\\ELSEWHERE\\X.SRPJ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(articulated::ProjectCacheKey(articulated::NormaliseProjectPath(c.path.c_str())), c.key) << c.path;
    EXPECT_EQ(articulated::FolderOfPathKind(14), articulated::UpperCaseName(p) + "\\ARTICULATED\\");
}

TEST_F(ArticulatedLoad, ProjectWithoutAnimationsLoadsIdle) {
    write("articulated/still.srpj",
          "<SpriteRigProject><animepackNames><value>idle.srpk</value></animepackNames></SpriteRigProject>");
    const auto figure = CArticulated::Create("still");
    ASSERT_NE(figure, nullptr);
    // A pack without animations is not made current, so nothing is pending and the figure still
    // counts as loaded.
    EXPECT_EQ(figure->currentPack, nullptr);
    EXPECT_EQ(figure->currentAnimation, nullptr);
    EXPECT_FALSE(figure->pendingPlay);
}

TEST_F(ArticulatedLoad, DeadProjectsArePurgedAfterADriftOfSixteen) {
    for (int i = 0; i < 16; ++i) {
        write("articulated/p" + std::to_string(i) + ".srpj", "<SpriteRigProject/>");
        // The returned handle is a temporary that dies with this statement, leaving a dead cache
        // entry behind. Loads one to fifteen show counts 1 to 15; the sixteenth purges the others
        // and shows 1.
        ASSERT_NE(CArticulated::Create(("p" + std::to_string(i)).c_str()), nullptr);
        // Until the sixteenth load every dead entry stays; that load purges
        // all but its own project, alive while it is handed out.
        EXPECT_EQ(articulated::shared::ProjectCacheSize(), i < 15 ? static_cast<size_t>(i + 1) : 1u) << i;
    }
    const auto kept = CArticulated::Create("fig");
    // The live "fig" and the dead entry of the sixteenth project; one more load is too few to
    // bring on another purge.
    EXPECT_EQ(articulated::shared::ProjectCacheSize(), 2u);
    EXPECT_EQ(articulated::shared::TextureCacheSize(), 2u) << "the missing image's entry stays until a purge";
    // An explicit purge drops that dead project and the entry of the image that was not found,
    // leaving one of each, still in use by the kept figure.
    articulated::PurgeCaches();
    EXPECT_EQ(articulated::shared::ProjectCacheSize(), 1u);
    EXPECT_EQ(articulated::shared::TextureCacheSize(), 1u);
    EXPECT_EQ(articulated::shared::CachedProject("FIG.SRPJ"), kept->project);
}

}  // namespace articulated_test
