// tpc's listing filter: which of fpc's lines reach the student, and in what form.
#include "models/tpc/listing.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qv::models {
namespace {

// Feeds single lines of fpc output to listing_line and compares the result with what the student
// should see, or expects nothing where the line is to be dropped. The table covers messages,
// linker lines, banners and summaries. Two further tests call bare_names and defuse_error_words
// directly, the helpers that shorten paths and remove the word Error from a listing.
struct LineCase {
  const char* fpc;
  const char* listed;  // nullptr: dropped
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.fpc << '"'; }

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, KeepsMessagesWithBareNamesAndDropsTheRest) {
  const auto& c = GetParam();
  const auto got = listing_line(c.fpc);
  if (c.listed == nullptr) {
    // The streamed *got is evaluated only when the expectation fails, that is, when got does hold
    // a line.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.listed);
  }
}

// Paths shrink to their last name, also after a trailing slash, and a final CR goes, while the
// lone slash between two quoted types stays. "Errors" in a directory name must not pass for a
// message, as the Linking line shows. The closing summaries are dropped although they say Fatal or
// Error.
INSTANTIATE_TEST_SUITE_P(
    FpcOutput, ListingLine,
    ::testing::Values(
        LineCase{"signal.inc(3,12) Error: Identifier not found \"x\"", "signal.inc(3,12) Error: Identifier not found \"x\""},
        LineCase{"/home/u/Errors/work/signal.inc(3,12) Error: Illegal expression\r",
                 "signal.inc(3,12) Error: Illegal expression"},
        LineCase{"signal.pas(30,2) Fatal: Cannot open include file \"/tmp/Errors/w/signal.inc\"",
                 "signal.pas(30,2) Fatal: Cannot open include file \"signal.inc\""},
        LineCase{"Error: Path \"/tmp/Errors/scratch/\" does not exist", "Error: Path \"scratch\" does not exist"},
        LineCase{"signal.inc(4,5) Warning: Local variable \"S\" does not seem to be initialized",
                 "signal.inc(4,5) Warning: Local variable \"S\" does not seem to be initialized"},
        LineCase{"signal.inc(3,15) Error: Operator is not overloaded: \"Extended\" / \"ShortString\"",
                 "signal.inc(3,15) Error: Operator is not overloaded: \"Extended\" / \"ShortString\""},
        LineCase{"/usr/bin/ld.bfd: cannot find -lnosuch: No such file or directory",
                 "ld.bfd: cannot find -lnosuch: No such file or directory"},
        LineCase{"/usr/bin/ld: warning: /w/.tpc-1/link.res contains output sections; did you forget -T?", nullptr},
        LineCase{"signal.pas(16) Fatal: There were 1 errors compiling module, stopping", nullptr},
        LineCase{"Fatal: Compilation aborted", nullptr},
        LineCase{"Error: /usr/bin/ppcx64 returned an error exitcode", nullptr},
        LineCase{"Free Pascal Compiler version 3.2.2+dfsg-20 [2023/03/30] for x86_64", nullptr},
        LineCase{"Linking /tmp/Errors/work/signal.exe", nullptr},
        LineCase{"99 lines compiled, 0.1 sec", nullptr},
        LineCase{"", nullptr}));

TEST(ListingText, PathsLoseTheirDirectories) {
  // Inside quotes a path may contain blanks and is cut as a whole; a slash standing alone is no
  // path.
  EXPECT_EQ(bare_names("at /a/b/c.pas and \"/x y/Errors/d.inc\" or /"), "at c.pas and \"d.inc\" or /");
}

TEST(ListingText, ASuccessfulListingLosesEveryErrorWord) {
  // The first line has the word inside a variable name, the second twice without a gap, so a
  // single replacement per line would not do.
  std::vector<std::string> listing = {"signal.inc(3,5) Warning: Local variable \"Errors\" does not seem to be initialized",
                                      "ErrorError"};
  defuse_error_words(listing);
  for (const auto& line : listing) EXPECT_FALSE(mentions_error(line)) << line;
  // The word is put into lower case, not removed, so the line stays readable.
  EXPECT_EQ(listing[1], "errorerror");
}

}  // namespace
}  // namespace qv::models
