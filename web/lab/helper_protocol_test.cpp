// The messages between the network side and the helper.
#include "web/lab/helper_protocol.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace qv::lab {
namespace {

TEST(HelperProtocol, RequestsGoThereAndBack) {
  for (Ask ask : {Ask::check, Ask::start}) {
    // The password has a space, a colon, a semicolon and a two-byte UTF-8 letter: only NUL
    // separates, and bytes above 0x7f must come through unchanged.
    const std::optional<HelperRequest> r = parse_request(encode_request(ask, "anna", "pass word: ;\xd0\xb9"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ask, ask);
    EXPECT_EQ(r->name, "anna");
    EXPECT_EQ(r->password, "pass word: ;\xd0\xb9");
  }
}

TEST(HelperProtocol, RefusesRequestsThatAreNotOnes) {
  const std::string nul("pa\0ss", 5);
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "pa".
  const std::string cases[] = {
      "",
      "C",
      "Xanna" + std::string(1, '\0') + "pw",        // no such question
      "Canna" + std::string(1, '\0'),              // no password
      "C../x" + std::string(1, '\0') + "pw",       // a name that is a path
      "Canna" + std::string(1, '\0') + nul,        // a NUL in the password
      "Canna",                                     // no separator
      "Canna" + std::string(1, '\0') + std::string(kMostPassword + 1, 'p'),
  };
  // Each case breaks one rule of parse_request; the last is a password one byte past
  // kMostPassword, still well under the longest message, so it is the password's own limit that
  // refuses it.
  for (const std::string& m : cases) EXPECT_FALSE(parse_request(m)) << m;
}

TEST(HelperProtocol, AnswersSignalsAndEnds) {
  // A no and a failed start both have yes false, so start_failed is what separates a wrong
  // password from a workbench that did not start.
  EXPECT_FALSE(parse_answer(encode_answer(false))->yes);
  EXPECT_FALSE(parse_answer(encode_answer(false))->start_failed);
  EXPECT_FALSE(parse_answer(encode_start_failed())->yes);
  EXPECT_TRUE(parse_answer(encode_start_failed())->start_failed);
  const std::optional<HelperAnswer> yes = parse_answer(encode_answer(true, 123456));
  ASSERT_TRUE(yes);
  EXPECT_TRUE(yes->yes);
  EXPECT_EQ(yes->leader, 123456);
  // A yes to a check has no leader and must still parse.
  EXPECT_TRUE(parse_answer(encode_answer(true))->yes);
  // The last one has the right length and letter but leader 0. Its length is spelled out, or the
  // string would end after the Y.
  for (const std::string& bad : {std::string(), std::string("y"), std::string("YES"), std::string("Y\0\0\0\0", 5)})
    EXPECT_FALSE(parse_answer(bad)) << bad;

  // A positive target is one process and a negative one its group; both must survive the trip
  // through an unsigned number.
  for (pid_t target : {4242, -4242}) {
    const std::optional<SignalRequest> s = parse_signal(encode_signal(target, SIGWINCH));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->target, target);
    EXPECT_EQ(s->sig, SIGWINCH);
  }
  // kill(-1, ...) would reach every process the helper may signal.
  EXPECT_FALSE(parse_signal(encode_signal(-1, SIGKILL)));
  // Target 0 would reach the helper's own process group, and signal 0 is no signal to pass on.
  EXPECT_FALSE(parse_signal(encode_signal(0, SIGKILL)));
  EXPECT_FALSE(parse_signal(encode_signal(10, 0)));
  // As a wait status, 0x0900 is a normal exit with code 9, so this also shows that the upper bytes
  // are kept.
  EXPECT_EQ(parse_end(encode_end(0x0900)), 0x0900);
  EXPECT_FALSE(parse_end("E12"));
}

TEST(HelperProtocol, PicturesGoByTheirNamesOnly) {
  EXPECT_EQ(parse_picture_saved(encode_picture_saved("qv5-0001.png")), "qv5-0001.png");
  EXPECT_EQ(parse_picture_asked(encode_picture_asked("qv5-0042.png")), "qv5-0042.png");
  // The letter counts as well as the name, so a request is never taken for a notice of a saved
  // picture.
  EXPECT_FALSE(parse_picture_saved(encode_picture_asked("qv5-0001.png")));
  // Paths, a file of another kind, a name without its number and an empty name: all are encoded as
  // given and refused on reading, in both directions.
  for (const char* bad : {"../../etc/shadow", "qv5-0001.png/..", "signal.inc", "qv5-.png", ""}) {
    EXPECT_FALSE(parse_picture_asked(encode_picture_asked(bad))) << bad;
    EXPECT_FALSE(parse_picture_saved(encode_picture_saved(bad))) << bad;
  }
  EXPECT_TRUE(is_picture_answer(encode_picture_answer()));
  EXPECT_FALSE(is_picture_answer("E"));
}

TEST(HelperProtocol, WipeLeavesNothing) {
  std::string secret = "hunter2";
  // Taken before the wipe, so that the old bytes themselves are looked at and not just the
  // string's length.
  const char* at = secret.data();
  wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(at, 7), std::string(7, '\0'));
}

}  // namespace
}  // namespace qv::lab
