/*
 * Checks the map file's text form in both directions. parseMapfile reads a status line (position,
 * phase character, pass) and then one line per block (position, size, status character). It
 * returns a RescueMap, or an empty optional with an error that names the line. formatMapfile
 * writes a map back under a heading of comment lines. Accepted cases fix how numbers, comments,
 * blank lines and line ends are read, refused cases fix each error message word for word, and the
 * format tests compare with the manual's example and send maps through both functions.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "map_description.h"
#include "rescue/mapfile.h"

namespace rescue {
namespace {

// The example of ddrescue's manual, as ddrescue 1.27 writes it.
const char* const kManualExample = R"(# Mapfile. Created by GNU ddrescue version 1.27
# Command line: ddrescue -d -c18 /dev/fd0 fdimage mapfile
# Start time:   2015-07-21 09:37:44
# Current time: 2015-07-21 09:38:19
# Copying non-tried blocks... Pass 1 (forwards)
# current_pos  current_status  current_pass
0x00120000     ?               1
#      pos        size  status
0x00000000  0x00117000  +
0x00117000  0x00000200  -
0x00117200  0x00001000  /
0x00118200  0x00007E00  *
0x00120000  0x00048000  ?
)";

// One text the parser must take: its name becomes the test's name, blocks is the layout in
// describe's form (empty when there are no block lines), and the last three fields are the status
// line read back.
struct AcceptedCase {
    const char* name;
    const char* text;
    const char* blocks;
    uint64_t position;
    // Phase characters as the cases use them: ? copying, * trimming, / scraping, - retrying, +
    // finished, F filling, G generating.
    Phase phase;
    int pass;
};

class ParseAccepts : public testing::TestWithParam<AcceptedCase> {};

TEST_P(ParseAccepts, ReadsBlocksAndStatusLine) {
    std::string error;
    const std::optional<RescueMap> map = parseMapfile(GetParam().text, error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(describe(*map), GetParam().blocks);
    EXPECT_EQ(map->currentPosition, GetParam().position);
    EXPECT_EQ(map->phase, GetParam().phase);
    EXPECT_EQ(map->pass, GetParam().pass);
}

// In the manual example 0x117000 is 1142784 and 0x7E00 is 32256. A two-word status line takes pass
// 1. A leading 0 makes a block number octal, so 010 is 8, but the pass stays decimal and 010 there
// is 10. Equal neighbours 0+10 and 10+10 merge into 0+20. Blocks starting past 0 get a non-tried
// block in front, 0?256.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAccepts,
    testing::Values(
        AcceptedCase{"ManualExample", kManualExample, "0+1142784 1142784-512 1143296/4096 1147392*32256 1179648?294912",
                     0x120000, Phase::Copying, 1},
        AcceptedCase{"OldStatusLineWithoutPass", "0x10 *\n0 0x10 +\n0x10 0x10 *\n", "0+16 16*16", 16, Phase::Trimming, 1},
        AcceptedCase{"DecimalOctalHex", "0 / 3\n0 010 +\n8 0X8 -\n0x10 16 +\n", "0+8 8-8 16+16", 0,
                     Phase::Scraping, 3},
        AcceptedCase{"PassIsDecimalDespiteLeadingZero", "0 - 010\n0 1 -\n", "0-1", 0, Phase::Retrying, 10},
        AcceptedCase{"EqualNeighboursMerge", "0 + 1\n0 10 +\n10 10 +\n20 5 -\n25 5 -\n", "0+20 20-10", 0,
                     Phase::Finished, 1},
        AcceptedCase{"CommentsAfterWhiteSpaceAndBlankLines",
                     "\n# heading\n  \n0 F 2\t# status\n\n0 10 ?\t#  annotated\n   # indented comment\n10 5 + #\n",
                     "0?10 10+5", 0, Phase::Filling, 2},
        AcceptedCase{"WindowsLineEnds", "0 G 1\r\n0 4 +\r\n4 4 ?\r\n", "0+4 4?4", 0, Phase::Generating, 1},
        AcceptedCase{"StatusLineAlone", "# nothing read yet\n0x200 ? 1\n", "", 0x200, Phase::Copying, 1},
        AcceptedCase{"NoLineEndAtTheEnd", "0 + 1\n0 4 +", "0+4", 0, Phase::Finished, 1},
        AcceptedCase{"StartPastZeroIsNonTriedBefore", "0 ? 1\n0x100 0x100 +\n", "0?256 256+256", 0,
                     Phase::Copying, 1},
        AcceptedCase{"LargestPosition", "0 ? 1\n0 0x7FFFFFFFFFFFFFFF -\n", "0-9223372036854775807", 0,
                     Phase::Copying, 1}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// ddrescue only writes '#' after white space; glued to a word it is damage, not a comment.
TEST(ParseMapfile, HashInsideAWordIsNoComment) {
    std::string error;
    // The whole word, '#' included, appears in the error, and the line count includes the status
    // line.
    EXPECT_FALSE(parseMapfile("0 + 1\n0 10 +#x\n", error));
    EXPECT_EQ(error, "line 2: unknown block status '+#x'");
}

// One text the parser must refuse, with the whole error it must give, line prefix included.
struct RefusedCase {
    const char* name;
    const char* text;
    const char* error;
};

class ParseRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(ParseRefuses, NamesTheLine) {
    std::string error;
    EXPECT_FALSE(parseMapfile(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
}

// Text without a status line gets an error with no line number. The pass takes decimal digits only
// and must be at least 1. Positions take the same bases as accepted lines, so 09 fails as octal
// and a sign is refused. 0x7FFFFFFFFFFFFFFF is the largest number read, so a block of size 1 at
// that position ends past it. A repeated block counts as an overlap.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRefuses,
    testing::Values(
        RefusedCase{"Empty", "", "no status line"},
        RefusedCase{"OnlyComments", "# Mapfile\n\n# more\n", "no status line"},
        RefusedCase{"StatusLineTooShort", "0\n", "line 1: the status line needs a position, a phase and a pass"},
        RefusedCase{"StatusLineTrailingWord", "0 ? 1 x\n", "line 1: the status line needs a position, a phase and a pass"},
        RefusedCase{"UnknownPhase", "# c\n0 Q 1\n", "line 2: unknown phase 'Q'"},
        RefusedCase{"PhaseGlued", "0 ?1\n", "line 1: unknown phase '?1'"},
        RefusedCase{"PassZero", "0 ? 0\n", "line 1: the pass must be 1 or more"},
        RefusedCase{"PassHex", "0 ? 0x1\n", "line 1: pass '0x1' is not a decimal number"},
        RefusedCase{"PassNegative", "0 ? -1\n", "line 1: pass '-1' is not a decimal number"},
        RefusedCase{"PassOverflow", "0 ? 99999999999\n", "line 1: pass '99999999999' is too large"},
        RefusedCase{"BlockTooShort", "0 ? 1\n0 10\n", "line 2: a block needs a position, a size and a status"},
        RefusedCase{"BlockTrailingGarbage", "0 ? 1\n0 10 + x\n", "line 2: a block needs a position, a size and a status"},
        RefusedCase{"BlockStatusOfAPhase", "0 ? 1\n0 10 F\n", "line 2: unknown block status 'F'"},
        RefusedCase{"BlockStatusTwoCharacters", "0 ? 1\n0 10 ++\n", "line 2: unknown block status '++'"},
        RefusedCase{"SizeZero", "0 ? 1\n0 0 +\n", "line 2: a block of size 0"},
        RefusedCase{"Gap", "0 ? 1\n0 10 +\n11 10 -\n", "line 3: a gap between this block and the one before"},
        RefusedCase{"Overlap", "0 ? 1\n0 10 +\n9 10 -\n", "line 3: the block overlaps the one before"},
        RefusedCase{"Repeated", "0 ? 1\n0 10 +\n0 10 +\n", "line 3: the block overlaps the one before"},
        RefusedCase{"BadOctal", "0 ? 1\n0 09 +\n", "line 2: '09' is not a number"},
        RefusedCase{"HexWithoutDigits", "0 ? 1\n0x 1 +\n", "line 2: '0x' is not a number"},
        RefusedCase{"BadHexDigit", "0 ? 1\n0 0x1G +\n", "line 2: '0x1G' is not a number"},
        RefusedCase{"Sign", "0 ? 1\n+0 1 +\n", "line 2: '+0' is not a number"},
        RefusedCase{"NumberGluedToWord", "0 ? 1\n0 10k +\n", "line 2: '10k' is not a number"},
        RefusedCase{"NumberTooLarge", "0 ? 1\n0 0x8000000000000000 +\n", "line 2: '0x8000000000000000' is too large"},
        RefusedCase{"NumberFarTooLarge", "0 ? 1\n0 99999999999999999999999 +\n",
                    "line 2: '99999999999999999999999' is too large"},
        RefusedCase{"StatusPositionTooLarge", "0x10000000000000000 ? 1\n",
                    "line 1: '0x10000000000000000' is too large"},
        RefusedCase{"EndPastLargestPosition", "0 ? 1\n0 0x7FFFFFFFFFFFFFFF +\n0x7FFFFFFFFFFFFFFF 1 -\n",
                    "line 3: the block ends past the largest position"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(ParseMapfile, NulByteInsideALineIsRefused) {
    // The length 13 keeps the NUL, which would otherwise end the literal. A NUL is not white
    // space, so '1\0' is one word, and the 28 keeps it in the expected message.
    const std::string text("0 ? 1\n0 1\0 +\n", 13);
    std::string error;
    EXPECT_FALSE(parseMapfile(text, error));
    EXPECT_EQ(error, std::string("line 2: '1\0' is not a number", 28));
}

// Lines of a text, for comparing layouts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each '\n', and the final line end adds no empty line.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(FormatMapfile, LaysOutLikeDdrescue) {
    std::string error;
    const std::optional<RescueMap> map = parseMapfile(kManualExample, error);
    ASSERT_TRUE(map) << error;
    const std::string text = formatMapfile(*map, "nvrdisk rescue 1 disk.img disk.map", "2015-07-21 09:37:44",
                                           "Copying non-tried blocks... Pass 1 (forwards)");
    std::vector<std::string> expected = linesOf(kManualExample);
    // Only the first two heading lines differ from the manual's; the start time, phase line,
    // status line and block lines must match it as they are, padding included.
    expected[0] = "# Mapfile. Created by nvrdisk rescue";
    expected[1] = "# Command line: nvrdisk rescue 1 disk.img disk.map";
    std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), expected.size()) << text;
    // The current time is taken when formatting, so only its prefix and width are checked before
    // it is swapped for the expected line.
    EXPECT_TRUE(lines[3].starts_with("# Current time: 20")) << lines[3];
    EXPECT_EQ(lines[3].size(), expected[3].size()) << lines[3];
    lines[3] = expected[3];
    EXPECT_EQ(lines, expected);
}

TEST(FormatMapfile, RoundTripKeepsEverything) {
    // The example pads hex to 8 digits; 0x100000000 has 9, and the search below expects it written
    // whole, with the usual two spaces between fields.
    RescueMap map(0x1'2345'6789'ABCDull);  // past 32 bits: the hex widens
    map.mark(0, 0x1000, BlockStatus::Finished);
    map.mark(0x1000, 0x200, BlockStatus::BadSector);
    map.mark(0x1200, 0xE00, BlockStatus::NonScraped);
    map.mark(0x2000, 0x10000, BlockStatus::NonTrimmed);
    map.mark(0x1'0000'0000ull, 0x2'0000'0000ull, BlockStatus::Finished);
    map.currentPosition = 0x12000;
    map.phase = Phase::Scraping;
    map.pass = 3;
    const std::string text = formatMapfile(map, "cmd", "start", "Scraping failed blocks... (forwards)");
    EXPECT_NE(text.find("0x100000000  0x200000000  +\n"), std::string::npos) << text;

    std::string error;
    const std::optional<RescueMap> again = parseMapfile(text, error);
    ASSERT_TRUE(again) << error;
    // describe compares positions, sizes and statuses; the size and the status line are compared
    // one by one.
    EXPECT_EQ(describe(*again), describe(map));
    EXPECT_EQ(again->size(), map.size());
    EXPECT_EQ(again->currentPosition, map.currentPosition);
    EXPECT_EQ(again->phase, map.phase);
    EXPECT_EQ(again->pass, map.pass);
}

// A line break in the command line (a file name may hold one) must not end the comment: the
// rest would be read as a status or block line.
TEST(FormatMapfile, HeadingTextStaysOnItsCommentLine) {
    RescueMap map(512);
    map.mark(0, 512, BlockStatus::Finished);
    map.phase = Phase::Finished;
    // Each heading text carries a line break followed by something that reads as a status or block
    // line, such as 0 512 -. The parse below succeeds with the single finished block, which shows
    // that none of them became a line of the map.
    const std::string text =
        formatMapfile(map, "nvrdisk rescue 1 'a\n0 ? 1\n0 512 -' m", "2026-01-01\r\n0 1 -", "Finished\n0 1 +");
    std::string error;
    const std::optional<RescueMap> again = parseMapfile(text, error);
    ASSERT_TRUE(again) << error << "\n" << text;
    EXPECT_EQ(describe(*again), "0+512");
    EXPECT_EQ(again->phase, Phase::Finished);
    // Each line break in the command line is written as one space.
    EXPECT_NE(text.find("# Command line: nvrdisk rescue 1 'a 0 ? 1 0 512 -' m\n"), std::string::npos) << text;
}

TEST(FormatMapfile, EmptyMapIsAStatusLineAlone) {
    // A default map has no blocks, and its text must still parse as a status line with nothing
    // after it.
    RescueMap map;
    std::string error;
    const std::optional<RescueMap> again = parseMapfile(formatMapfile(map, "c", "s", "d"), error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(again->blocks().empty());
}

}  // namespace
}  // namespace rescue
