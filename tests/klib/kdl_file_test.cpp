/*
 * Stores small binary documents in a data folder or a mounted archive, loads them by name and
 * compares the trees as dumped text. The helpers turn text into document bytes and a node back
 * into text, so a case runs from text to file to tree to text. Failed loads are checked through
 * both the exception and the log lines. The last test needs no files and works on the exceptions
 * alone.
 */
#include "klib/kdl_file.h"

#include "klib/kdl_dump.h"
#include "klib/kdl_text.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

// A parse error fails the running test but doesn't stop it: the caller still gets whatever bytes
// were produced.
bytes_t document(std::string_view text) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(kdl::text_to_document(text, out, error)) << error;
    return out;
}

std::string dumped(const kdl::node_t& n) {
    std::ostringstream os;
    kdl::dump(os, n);
    return os.str();
}

class KdlFileTest : public klibtest::DataFolderTest {};

TEST_F(KdlFileTest, LoadsALooseFileByNameAndKeepsItsBytesWithTheTree) {
    const bytes_t bytes = document(R"({"Speed": 3, "Names": ["a", "bc"]})");
    write_data("btConfig", bytes);

    // The first flag lower-cases the keys, the second makes a failed load throw instead of
    // returning an empty document.
    kdl::document_t doc = kdl::load_file({"btConfig", false, true});
    EXPECT_EQ(bytes_t(doc.data(), doc.data() + doc.size()), bytes);
    EXPECT_EQ(dumped(doc.root()), R"({"Speed":3,"Names":["a","bc"]})");

    // Moving the document keeps the tree's scalars pointing at live bytes.
    kdl::document_t moved = std::move(doc);
    EXPECT_TRUE(doc.empty());
    EXPECT_EQ(kdl::map_find(moved.root(), "Speed")->int_or(0), 3);

    const kdl::document_t lower = kdl::load_file({"btConfig", true, false});
    EXPECT_EQ(dumped(lower.root()), R"({"speed":3,"names":["a","bc"]})");
    EXPECT_EQ(log_lines(""), std::vector<std::string>{});
}

TEST_F(KdlFileTest, LoadsFromAMountedArchive) {
    mount_data({{"btParam", document(R"([1, -2, 2.5])")}});
    const kdl::document_t doc = kdl::load_file({"btParam", false, true});
    EXPECT_EQ(dumped(doc.root()), "[1,-2,2.5]");
}

TEST_F(KdlFileTest, MissingEmptyOrUnreadableFilesThrowOnlyWhenAsked) {
    write_data("btEmpty", {});
    // 0x80 closes a container, and with none open reading ends at once. The file has bytes but
    // yields no root, hence "can't deserialize" rather than "can't load".
    write_data("btBroken", {0x80, 0x14, 0x01});
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"btNone", "can't load. btNone"},
        {"btEmpty", "can't load. btEmpty"},
        {"btBroken", "can't deserialize. btBroken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kdl::document_t quiet;
        EXPECT_NO_THROW(quiet = kdl::load_file({c.name, false, false}));
        EXPECT_TRUE(quiet.empty());
        try {
            kdl::load_file({c.name, false, true});
            // Without this, a load that returns normally would skip the message check and pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const kdl::exception_t& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The file layer reports the missing file, once per attempt.
    const std::vector<std::string> log = log_lines("");
    // Three names loaded twice make six attempts, but just btNone has no file, so two lines are
    // expected. The empty and the broken file add none.
    ASSERT_EQ(log.size(), 2u);
    for (const std::string& line : log) {
        EXPECT_TRUE(line.starts_with("File not found. \"")) << line;
        EXPECT_TRUE(line.ends_with("data/btNone.dat\"")) << line;
    }
}

TEST_F(KdlFileTest, DeserializeErrorsAreLoggedWithTheTableName) {
    try {
        kdl::load_file({"btConfig", false, true});
    } catch (const std::exception& e) {
        (void)log_lines("");
        kdl::log_deserialize_error("battle config", e);
    }
    EXPECT_EQ(log_lines("klib/kdl_file.cpp"),
              std::vector<std::string>{"error: deserialize. can't load. btConfig \"battle config\""});
}

TEST(KdlFileException, ElementErrorsCarryTheirIndexAndAreCutAt4095Characters) {
    const auto wrapped = [](unsigned index, const std::string& inner) -> std::string {
        try {
            try {
                throw kdl::exception_t("%s", inner.c_str());
            } catch (const std::exception& e) {
                kdl::rethrow_element(index, e);
            }
        } catch (const kdl::exception_t& e) {
            return e.what();
        }
        return "<none>";
    };
    EXPECT_EQ(wrapped(3, "not array"), "3:not array");
    // The inner call runs first and gives "12:x"; the outer index then goes in front, so the
    // indexes read from the outermost element inwards.
    EXPECT_EQ(wrapped(0, wrapped(12, "x")), "0:12:x");
    const std::string long_text(5000, 'm');
    const std::string cut = wrapped(4294967295u, long_text);
    EXPECT_EQ(cut.size(), 4095u);
    // The index has ten digits and the colon makes eleven characters, so 4084 of the 5000 letters
    // fit. The cut falls on the message's tail and the index survives.
    EXPECT_EQ(cut, "4294967295:" + long_text.substr(0, 4095 - 11));
    // A message with a percent sign is data, not a format.
    EXPECT_EQ(kdl::exception_t("can't load. %s", "100%s").message().str(), "can't load. 100%s");
}

}  // namespace
