// Wire names and the files they stand for in the runtime directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol/names.h"

namespace protocol {
namespace {

TEST(Names, PerConnectionNamesUseSignedDecimal) {
    // INT32_MIN is spelled -2147483647 - 1 because 2147483648 does not fit an int.
    EXPECT_EQ(sessionSocketName(-2147483647 - 1, 2147483647, -1),
              "\\\\.\\pipe\\tq_cs_svc_pipe_-2147483648_2147483647_-1");
    // 59 is 9 prefix characters, 15 fixed ones, three 11-character numbers and two underscores;
    // the section name's 7-character prefix and 13 fixed characters give 55.
    EXPECT_EQ(sessionSocketName(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1).size(), 59u);
    EXPECT_EQ(sectionName(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1).size(), 55u);
    EXPECT_EQ(std::string(kCommandSocketName).size(), 30u);
    EXPECT_EQ(longestSocketFileName(), 50u) << "the widest session socket name without its prefix";
}

TEST(Names, WireNamesMapToFilesInTheRuntimeDirectory) {
    struct Case {
        std::string wire;
        std::string local;
    };
    const Case cases[] = {
        {"\\\\.\\pipe\\TQ_CS_SVC_CM_SH_CLASS", "TQ_CS_SVC_CM_SH_CLASS"},
        {"Global\\tq_cs_svc_sm_1_2_3", "tq_cs_svc_sm_1_2_3"},
        {"tq_cs_svc_sm_1_2_3", ""},
        {"Global\\", ""},
        {"Global\\..", ""},
        {"\\\\.\\pipe\\../etc/passwd", ""},
        {std::string("Global\\a\0b", 10), ""},
        {"Global\\" + std::string(81, 'a'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(localNameOf(c.wire), c.local) << c.wire;
    setenv("NVRDISK_RUNTIME_DIR", "/tmp/somewhere/", 1);
    // The expected path shows that the directory's trailing slash is not doubled.
    EXPECT_EQ(runtimePathOf("Global\\x"), "/tmp/somewhere/x");
    EXPECT_EQ(runtimePathOf("Global\\.."), "");
    unsetenv("NVRDISK_RUNTIME_DIR");
    // With the variable unset, the test expects a fixed default directory.
    EXPECT_EQ(runtimePathOf(kCommandSocketName), "/run/halvex/TQ_CS_SVC_CM_SH_CLASS");
}

}  // namespace
}  // namespace protocol
