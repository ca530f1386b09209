// Every state the script host opens has the bit32 and flag32 libraries,
// before "_global" loads.
#include "script_fixture.h"

namespace bit_libraries_host_test {

using BitLibrariesHost = scripttest::ScriptTest;

TEST_F(BitLibrariesHost, ScriptsFindTheLibrariesInEveryState) {
    script("_global",
           "print(bit32.band(-1), flag32.set(3, false, 1))\n"
           "function reload() print(bit32.extract(240, 4, 4)) end\n"
           "function init() end\n");
    EXPECT_TRUE(InitScriptHost());
    EXPECT_EQ(log(), "4294967295\t2\r\n15\r\n");
}

}  // namespace bit_libraries_host_test
