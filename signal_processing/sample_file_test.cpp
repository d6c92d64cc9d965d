// The sample file: the 10-byte records, the reader and loader on short and odd
// files, the writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "signal_processing/signal.h"
#include "tests/support/unprivileged.h"
#include "tests/support/temp_dir.h"

namespace qv::sp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::array<unsigned char, 10>;

// The tests build input files with write_records, which uses encode_extended but not
// write_sample_file, so the reader and loader are checked apart from the writer.
class SampleFileTest : public testing_support::TempDirTest {
 protected:
  // A file of the given records, each value r + 0.5 for record r unless given.
  std::string write_records(int count, const std::string& name = "signal.dat") const {
    std::ofstream out(path(name), std::ios::binary);
    // Record r starts at byte 10 * r, with no header or padding. A count of 0 still creates the
    // file, with no bytes in it.
    for (int r = 0; r < count; ++r) {
      // Every r + 0.5 has an exact binary form, so the tests can compare with EXPECT_EQ, and the
      // value names its record: 513.5 can only come from record 513.
      Bytes b = encode_extended(r + 0.5L);
      out.write(reinterpret_cast<const char*>(b.data()), 10);
    }
    return path(name);
  }

  // A signal whose every variable holds a marker the loader must overwrite or keep.
  static Signal marked() {
    Signal s;
    // Both markers differ from every r + 0.5. A real part of -7 means no record reached that
    // entry, while the imaginary 9 must become 0 whether or not one did.
    for (auto& x : s.X) x = {-7, 9};
    s.TA = -1;
    s.MAX = -2;
    s.MIN = -3;
    return s;
  }

};

TEST(ExtendedRecord, ByteLayoutOfKnownValues) {
  struct Case {
    long double value;
    Bytes bytes;
  };
  // The first eight bytes are the significand, whose leading 1 is stored, and the last two the
  // sign and exponent. For 1.0 that gives 0x8000000000000000 and 0x3FFF; the smallest denormal has
  // only the lowest significand bit set and exponent 0.
  const Case cases[] = {
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.5L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},  // 1.01b * 2^1, sign bit set
      {std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {-std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      {std::numeric_limits<long double>::quiet_NaN(), {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}},
      {std::numeric_limits<long double>::denorm_min(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_extended(c.value), c.bytes) << static_cast<double>(c.value);
    long double back = decode_extended(c.bytes.data());
    // The bytes are compared instead of the values because a NaN is unequal even to itself.
    EXPECT_EQ(encode_extended(back), c.bytes);
  }
}

TEST(ExtendedRecord, RoundTripKeepsEveryBit) {
  const long double values[] = {std::numeric_limits<long double>::denorm_min() * 12345,
                                std::numeric_limits<long double>::min() / 3,  // a denormal
                                std::numeric_limits<long double>::max(),
                                -std::numeric_limits<long double>::min(),
                                0.1L,
                                -0.0L,
                                3.14159265358979323846264338327950288L};
  for (long double v : values) {
    long double back = decode_extended(encode_extended(v).data());
    // Comparing the bytes also tells -0.0 from 0.0, which == does not. The length is 10 because
    // the other six bytes of a long double are padding with no defined content.
    EXPECT_EQ(std::memcmp(&back, &v, 10), 0) << static_cast<double>(v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  // Only the 10 bytes are read: the rest of a buffer cannot leak in.
  unsigned char wide[16];
  std::memset(wide, 0xAB, sizeof wide);
  Bytes one = encode_extended(1.0L);
  std::memcpy(wide, one.data(), 10);
  EXPECT_EQ(decode_extended(wide), 1.0L);
}

TEST_F(SampleFileTest, MissingAndEmptyFilesKeepEverythingButClearImaginaryParts) {
  std::ofstream(path("empty.dat")).close();
  for (const std::string& p : {path("absent.dat"), path("empty.dat")}) {
    Signal s = marked();
    // The open fails for one file and the read gives no bytes for the other, yet load_sample_file
    // passes both on with a count of 0, so the loader still runs and clears the imaginary parts.
    EXPECT_EQ(load_sample_file(p, s), 0);
    EXPECT_EQ(s.TA, -1);
    EXPECT_EQ(s.MAX, -2);
    EXPECT_EQ(s.MIN, -3);
    for (const auto& x : s.X) {
      EXPECT_EQ(x[0], -7);
      EXPECT_EQ(x[1], 0);
    }
  }
}

TEST_F(SampleFileTest, ShortFileLoadsWhatItHolds) {
  // 100 bytes plus a stray 5: Ta and samples 1 ... 9, then a cut record.
  std::string p = write_records(10);
  std::ofstream(p, std::ios::binary | std::ios::app).write("\1\2\3\4\5", 5);
  Signal s = marked();
  // 105 / 10 is 10 in whole numbers, so the five stray bytes count for nothing and never reach
  // X[9].
  EXPECT_EQ(load_sample_file(p, s), 10);
  EXPECT_EQ(s.TA, 0.5L);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(s.X[i - 1][0], i + 0.5L);
  for (int i = 10; i <= 512; ++i) EXPECT_EQ(s.X[i - 1][0], -7) << i;
  for (const auto& x : s.X) EXPECT_EQ(x[1], 0);
  EXPECT_EQ(s.MAX, -2);
  EXPECT_EQ(s.MIN, -3);
}

TEST_F(SampleFileTest, RecordsFrom515OnAreNeverRead) {
  Signal full = marked();
  Signal cut = marked();
  Signal wide = marked();
  // The loader asks for 5150 bytes, so record 515, holding 515.5, stays unread. MIN would show
  // 515.5 instead of 514.5 if the second lower bound were taken.
  EXPECT_EQ(load_sample_file(write_records(516, "full.dat"), full), 515);
  EXPECT_EQ(load_sample_file(write_records(515, "cut.dat"), cut), 515);
  EXPECT_EQ(load_sample_file(write_records(1000, "wide.dat"), wide), 515);  // 10 000 bytes
  for (const Signal* s : {&full, &cut, &wide}) {
    EXPECT_EQ(s->TA, 0.5L);
    EXPECT_EQ(s->X[0][0], 1.5L);
    EXPECT_EQ(s->X[511][0], 512.5L);
    EXPECT_EQ(s->MAX, 513.5L);
    EXPECT_EQ(s->MIN, 514.5L);
    for (const auto& x : s->X) EXPECT_EQ(x[1], 0);
  }
}

TEST_F(SampleFileTest, BackslashesSeparateDirectories) {
  fs::create_directories(dir_ / "work");
  write_records(516, "work/signal.dat");
  Signal s = marked();
  // The path mixes both separators: dir_ has forward slashes and the rest backslashes.
  EXPECT_EQ(load_sample_file(dir_.string() + "\\work\\signal.dat", s), 515);
  EXPECT_EQ(s.MIN, 514.5L);
}

TEST_F(SampleFileTest, WrittenFileHasTheLayoutAndLoadsBack) {
  std::vector<long double> samples(512);
  // Most of these sines need all 64 significand bits, so the exact comparison after loading would
  // fail if a value passed through a double on the way.
  for (int i = 0; i < 512; ++i) samples[i] = std::sin(i * 0.1L);
  ASSERT_TRUE(write_sample_file(path("signal.dat"), 10, samples, 1.25L, -1.25L));

  std::ifstream in(path("signal.dat"), std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 5160u);
  EXPECT_EQ(decode_extended(&bytes[0]), 10);
  // Record n starts at byte 10 * n: the upper bound is record 513, and the lower bound fills
  // records 514 and 515.
  EXPECT_EQ(decode_extended(&bytes[5130]), 1.25L);
  EXPECT_EQ(decode_extended(&bytes[5140]), -1.25L);
  EXPECT_EQ(decode_extended(&bytes[5150]), -1.25L);

  Signal s = marked();
  EXPECT_EQ(load_sample_file(path("signal.dat"), s), 515);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(s.X[i][0], samples[i]);
  // Nothing but the target is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SampleFileTest, RewriteReplacesAndFailedWriteKeepsTheOldFile) {
  std::vector<long double> first(512, 1.0L), second(512, 2.0L);
  ASSERT_TRUE(write_sample_file(path("signal.dat"), 1, first, 1, 1));
  ASSERT_TRUE(write_sample_file(dir_.string() + "\\signal.dat", 2, second, 2, 2));
  EXPECT_EQ(fs::file_size(path("signal.dat")), 5160u);
  Signal s;
  load_sample_file(path("signal.dat"), s);
  EXPECT_EQ(s.TA, 2);
  EXPECT_EQ(s.X[300][0], 2.0L);

  // Here the new file cannot even be created, since its directory is absent. The case after it
  // gets further: all records are written and only the rename fails, so the finished companion has
  // to be unlinked.
  EXPECT_FALSE(write_sample_file(path("no_such_dir/signal.dat"), 1, first, 1, 1));
  // A target that cannot be replaced (a directory) fails and leaves no stray file.
  fs::create_directories(dir_ / "taken");
  EXPECT_FALSE(write_sample_file(path("taken"), 1, first, 1, 1));
  // The two entries are signal.dat and the directory taken.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  load_sample_file(path("signal.dat"), s);
  EXPECT_EQ(s.TA, 2);
}

TEST_F(SampleFileTest, ReaderGivesTheRecordsWantedOrTheDosErrorCode) {
  write_records(1000, "wide.dat");
  write_records(513, "513.dat");
  std::string cut = write_records(513, "cut.dat");
  // 512 whole records take 5120 bytes, and five more leave record 512 half there.
  fs::resize_file(cut, 5125);  // the last record cut short
  write_records(0, "empty.dat");
  fs::create_directories(dir_ / "dir");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: an open that waits would hang here
  struct Case {
    std::string path;
    int wanted, count, error;
  } cases[] = {
      {path("wide.dat"), 515, 515, 0},    // never past record 514
      {path("wide.dat"), 1, 1, 0},
      {path("513.dat"), 513, 513, 0},     // what the graph window reads
      {path("513.dat"), 515, 513, 100},   // what the workbench reads
      {path("cut.dat"), 513, 512, 100},
      {path("empty.dat"), 1, 0, 100},
      {path("dir"), 513, 0, 100},
      {path("fifo"), 513, 0, 100},
      {path("absent.dat"), 515, 0, 2},
      {path("513.dat") + "/signal.dat", 515, 0, 3},  // a file where a directory should be
      {dir_.string() + "\\513.dat", 513, 513, 0},
  };
  // A directory and a pipe without a writer both open for reading but yield no bytes, so they end
  // as error 100 with count 0. A path that leads through a regular file fails the open with
  // ENOTDIR, which becomes 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " wanted " + std::to_string(c.wanted));
    SampleRecords r = read_sample_records(c.path, c.wanted);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.error, c.error);
    for (int i = 0; i < r.count; ++i) ASSERT_EQ(r.value[i], i + 0.5L) << i;
  }
  EXPECT_STREQ(dos_error_text(2), "File not found");
  EXPECT_STREQ(dos_error_text(100), "Disk read error");
}

TEST_F(SampleFileTest, UnreadableFileIsAccessDenied) {
  std::string p = write_records(516);
  fs::permissions(p, fs::perms::none);
  // Root may read a file whatever its mode, so the check has to run as an ordinary user. The one
  // bool joins the error code, the count and the kept TA marker.
  EXPECT_TRUE(testing_support::holds_as_ordinary_user([&p] {
    Signal s = marked();
    return read_sample_records(p, 513).error == 5 && load_sample_file(p, s) == 0 && s.TA == -1;
  }));
}

TEST_F(SampleFileTest, ReplacedFileKeepsItsModeAndLinksAreReplacedNotFollowed) {
  std::vector<long double> ones(512, 1.0L);
  struct Case {
    fs::perms mode;
  } cases[] = {{fs::perms::owner_read | fs::perms::owner_write},
               {fs::perms::owner_all | fs::perms::group_read},
               {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}};
  // The read-only mode must stay last: write_records reopens kept.dat for writing in each round,
  // which an ordinary user could not do after it.
  for (const Case& c : cases) {
    std::string p = write_records(3, "kept.dat");
    fs::permissions(p, c.mode);
    // A read-only target can still be replaced, because a rename needs write permission on the
    // directory and not on the file. The new file's descriptor was opened before its mode changed,
    // so it stays writable.
    ASSERT_TRUE(write_sample_file(p, 1, ones, 1, 1));
    EXPECT_EQ(fs::status(p).permissions(), c.mode);
    EXPECT_EQ(fs::file_size(p), 5160u);
  }
  // A link planted in the target's place is replaced; the file it names stays.
  std::string victim = write_records(3, "victim.dat");
  fs::create_symlink(victim, path("signal.dat"));
  // The target is examined with lstat, which sees a link and not a regular file, so no mode is
  // copied from victim.dat, and the rename then replaces the link itself.
  ASSERT_TRUE(write_sample_file(path("signal.dat"), 1, ones, 1, 1));
  EXPECT_FALSE(fs::is_symlink(path("signal.dat")));
  EXPECT_EQ(fs::file_size(path("signal.dat")), 5160u);
  EXPECT_EQ(fs::file_size(victim), 30u);
}

TEST_F(SampleFileTest, NameAsLongAsANameMayBeIsWritten) {
  // 255 bytes is the usual Linux limit for one name, so a companion named by adding a suffix to
  // the target's name could not be created.
  const std::string longest(255, 'n');
  std::vector<long double> ones(512, 1.0L);
  ASSERT_TRUE(write_sample_file(path(longest), 1, ones, 1, 1)) << std::strerror(errno);
  ASSERT_TRUE(write_sample_file(path(longest), 2, ones, 1, 1)) << std::strerror(errno);
  Signal s;
  EXPECT_EQ(load_sample_file(path(longest), s), 515);
  EXPECT_EQ(s.TA, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SampleFileTest, NanAndInfinitiesLoadAsTheyAre) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  std::vector<long double> samples(512, 0.0L);
  samples[0] = nan;
  samples[1] = inf;
  samples[2] = -inf;
  // The bounds are stored and loaded as given, not worked out from the samples, so the infinities
  // in MAX and MIN come from records 513 and 514.
  ASSERT_TRUE(write_sample_file(path("odd.dat"), nan, samples, inf, -inf));
  Signal s;
  EXPECT_EQ(load_sample_file(path("odd.dat"), s), 515);
  EXPECT_TRUE(std::isnan(s.TA));
  EXPECT_TRUE(std::isnan(s.X[0][0]));
  EXPECT_EQ(s.X[1][0], inf);
  EXPECT_EQ(s.X[2][0], -inf);
  EXPECT_EQ(s.MAX, inf);
  EXPECT_EQ(s.MIN, -inf);
}

}  // namespace
}  // namespace qv::sp
