// Records made elsewhere: an oscilloscope's CSV points, their resampling over
// Ta, WAV recordings of every sample format, and --model, which keeps the
// signal as one of the student's own models of an installation.
#include "qvdat/imports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/cp866.h"
#include "qvdat/qvdat_test_support.h"
#include "signal_processing/signal.h"
#include "tests/support/temp_dir.h"
#include "workbench/history.h"

namespace qv::qvdat {
namespace {

namespace fs = std::filesystem;
using namespace qv::qvdat::test_helpers;

// Hands made-up CSV text, point lists and WAV bytes straight to the importers, then runs whole
// commands through qvdat() to see what --model keeps. Most tests are tables of cases, each named
// by SCOPED_TRACE so that a failure says which one it was. The WAV inputs are put together byte by
// byte by two helpers that the later command tests share. For --model a fixture builds an
// installation in a temporary directory and makes that the current directory, so the commands can
// use short relative names. Within one test the runs share that directory, so the order of cases
// and the counts of kept entries depend on the runs before.
TEST(ScopePoints, TheInstrumentsFormsGiveTheirPointsInMilliseconds) {
  struct Case {
    const char* name;
    std::string text;
    int time_field, value_field;
    std::vector<long double> t_ms, value;
  } cases[] = {
      {"a header of two lines", "Model,DSO-X 2002A\r\nTime (s),CH1 (V)\r\n-1e-3,0.5\r\n0,1.5\r\n1E-3,-2\r\n", 1, 2,
       {-1, 0, 1}, {0.5, 1.5, -2}},
      {"semicolons and decimal commas", "\xEF\xBB\xBFZeit;Kanal A\n0,000;1,25\n0,002;-0,5\n", 1, 2, {0, 2}, {1.25, -0.5}},
      {"TABs, quotes, blank lines and more channels", "\"t\"\t\"A\"\t\"B\"\n\n\"0.0\"\t\"3\"\t9\n\n0.001\t4\t9\n", 1, 2,
       {0, 1}, {3, 4}},
      {"the value in another field", "x,0,7\ny,0.004,8\n", 2, 3, {0, 4}, {7, 8}},
      {"CR alone ends a line", "s,v\r0,1\r0.5,2\r", 1, 2, {0, 500}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points p;
    ASSERT_FALSE(scope_points(c.text, c.time_field, c.value_field, p).has_value());
    ASSERT_EQ(p.t_ms.size(), c.t_ms.size());
    for (size_t i = 0; i < c.t_ms.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(p.t_ms[i]), static_cast<double>(c.t_ms[i]), 1e-12);
      EXPECT_EQ(p.value[i], c.value[i]);
    }
  }
}

TEST(ScopePoints, ARecordThatIsNoneIsRefusedAtItsLine) {
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1 with the header lines included; 0 where the whole text is at fault and not
    // one line.
    int line;
    const char* says;
  } cases[] = {
      {"time goes back", "t,v\n0,1\n0.002,2\n0.001,3\n", 4, "does not follow"},
      {"the same time twice", "0,1\n0,2\n", 2, "does not follow"},
      {"text amid the points", "0,1\n0.001,2\nend of record\n0.002,3\n", 3, "holds no time in field 1"},
      {"a value that is no number", "0,1\n0.001,nan\n", 2, "holds no time"},
      {"one point", "t,v\n0,1\n", 0, "at least two"},
      {"nothing", "", 0, "no record"},
      {"a decimal comma between commas", "0,5,1\n", 0, "no record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points p;
    // In the last case "0,5,1" is split at its commas into 0, 5 and 1, so it counts as a single
    // point (0, 5) and the record is refused for having fewer than two.
    std::optional<CsvError> e = scope_points(c.text, 1, 2, p);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->line, c.line);
    // Only a part of the message is compared, so its wording around that part may change.
    EXPECT_NE(e->what.find(c.says), std::string::npos) << e->what;
  }
}

TEST(Resample, EachSampleLiesOnTheLineBetweenThePointsAroundIt) {
  // A ramp of 3001 points over 30 ms, 3 + t / 2 V: every sample on it.
  Points p;
  // Both ends are included: 3001 points 0.01 ms apart reach exactly 30 ms, and the point at 10 ms
  // has the value 8.
  for (int i = 0; i <= 3000; ++i) {
    p.t_ms.push_back(i * 0.01L);
    p.value.push_back(3 + i * 0.01L / 2);
  }
  std::vector<long double> s;
  ASSERT_FALSE(resample(p, 20, std::nullopt, s).has_value());
  ASSERT_EQ(s.size(), 512u);
  // Sample 255 lies at 255 * 20 / 512 = 9.9609375 ms, so it is 3 + 4.98046875 = 7.98046875. It
  // falls between two points and is interpolated.
  for (int i : {0, 1, 255, 511}) EXPECT_NEAR(static_cast<double>(s[i]), 3 + i * 20.0 / 512 / 2, 1e-12) << i;
  // A start of 5.005 ms lies halfway between the points at 5.00 and 5.01, so even the first sample
  // is interpolated. s is used again without clearing, as resample empties it first.
  ASSERT_FALSE(resample(p, 10, 5.005L, s).has_value());
  EXPECT_NEAR(static_cast<double>(s[0]), 3 + 5.005 / 2, 1e-12);
  EXPECT_NEAR(static_cast<double>(s[511]), 3 + (5.005 + 511 * 10.0 / 512) / 2, 1e-12);

  // Fewer points than samples: the line between two of them.
  Points two{{0, 1}, {0, 1}};
  // One segment serves all 512 samples, so the index of the point before the instant never moves.
  ASSERT_FALSE(resample(two, 1, std::nullopt, s).has_value());
  // Sample 256 is at 256 / 512 = 0.5 ms, the middle of the segment.
  EXPECT_NEAR(static_cast<double>(s[256]), 0.5, 1e-15);

  // Three ways out of the record: Ta = 31 ms needs a sample at about 30.94 ms, 10 ms from 25 needs
  // one at about 34.98 ms, and a start of -1 ms lies before the first point.
  for (auto [ta, start] : {std::pair<long double, std::optional<long double>>{31, std::nullopt}, {10, 25}, {10, -1}}) {
    std::optional<std::string> why = resample(p, ta, start, s);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("the record runs from 0 to 30 ms"), std::string::npos) << *why;
  }
}

// A WAV file's bytes: the format chunk, a chunk of odd size before the data
// (padded, as RIFF pads), the data.
std::string wav(int tag, int channels, uint32_t rate, int bits, const std::string& frames, bool extensible = false,
                uint32_t data_size = 0) {
  // The low byte comes first, as RIFF stores numbers; u32 builds on this with the low half first.
  auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255)}; };
  auto u32 = [&](uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  // Bytes of one frame: 2 channels of 16 bits make 4.
  const int block = channels * bits / 8;
  // The plain part of the format chunk has 16 bytes. In the extensible form its tag is 0xFFFE and
  // the real tag moves into the extension.
  std::string fmt = u16(extensible ? 0xFFFE : static_cast<uint32_t>(tag)) + u16(static_cast<uint32_t>(channels)) +
                    u32(rate) + u32(rate * static_cast<uint32_t>(block)) + u16(static_cast<uint32_t>(block)) +
                    u16(static_cast<uint32_t>(bits));
  // The extension's 22 bytes are 2 + 4 + 2 + 14. With the 16 bytes before it and its own length
  // field, the real tag lands at offset 24, where wav_format reads it; the 14 filler bytes are not
  // looked at.
  if (extensible) fmt += u16(22) + u16(static_cast<uint32_t>(bits)) + u32(3) + u16(static_cast<uint32_t>(tag)) + std::string(14, 'g');
  // The chunk of size 3 is followed by one zero byte, so a reader that forgets the padding misses
  // the data chunk. A data_size other than 0 replaces the size stated for the data, not the bytes
  // themselves.
  std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<uint32_t>(fmt.size())) + fmt + "LIST" + u32(3) +
                     "abc" + std::string(1, '\0') + "data" +
                     u32(data_size ? data_size : static_cast<uint32_t>(frames.size())) + frames;
  // The size stated here is that of the body; wav_samples does not read it and goes by the bytes
  // it is given.
  return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

// Frames of `channels` channels, the first one's sample i given by one(i) as
// the format's bytes, the others something else.
template <typename F>
std::string frames(int count, int channels, F one, const std::string& other) {
  // The strings from one(i) and other must be as wide as the sample format asks; otherwise the
  // frames no longer match the block size that wav() writes.
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += one(i);
    for (int c = 1; c < channels; ++c) out += other;
  }
  return out;
}

TEST(WavSamples, EveryFormatGivesTheFirstChannelAtFullScaleOne) {
  // The n low bytes of v in two's complement, lowest first: -3000 in two bytes is 0x48 0xF4.
  auto bytes = [](int64_t v, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 255);
    return s;
  };
  // The float's own bytes in memory, which sample_at copies back in the same way; f64 does this
  // for doubles.
  auto f32 = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto f64 = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  struct Case {
    const char* name;
    std::string file;
    // An index other than 0 also checks the step from frame to frame. For the 8-bit case the byte
    // is 128 + 3 = 131, hence 3 / 128; for the stereo case a wrong step would meet the other
    // channel's 7.
    long double sample3;  // sample 3 (from 0) of the first channel
  } cases[] = {
      {"8-bit PCM, offset by 128", wav(1, 1, 8000, 8, frames(600, 1, [&](int i) { return bytes(128 + i % 64, 1); }, "")),
       3.0L / 128},
      {"16-bit PCM stereo", wav(1, 2, 44100, 16, frames(600, 2, [&](int i) { return bytes(-1000 * i, 2); }, bytes(7, 2))),
       -3000.0L / 32768},
      {"24-bit PCM", wav(1, 1, 48000, 24, frames(600, 1, [&](int i) { return bytes(-(1 << 22) + i, 3); }, "")),
       (-(1 << 22) + 3.0L) / (1 << 23)},
      {"32-bit PCM", wav(1, 1, 51200, 32, frames(600, 1, [&](int i) { return bytes(int64_t{1} << 30, 4) + std::string(0, char(i)); }, "")),
       0.5L},
      {"32-bit floats, extensible",
       wav(3, 2, 8000, 32, frames(600, 2, [&](int i) { return f32(0.25f * static_cast<float>(i)); }, f32(9)), true),
       0.75L},
      {"64-bit floats", wav(3, 1, 8000, 64, frames(600, 1, [&](int i) { return f64(-0.125 * i); }, "")), -0.375L},
      {"a data size of a recording never finished",
       wav(1, 1, 8000, 16, frames(600, 1, [&](int i) { return bytes(i, 2); }, ""), false, 0xFFFFFFFFu), 3.0L / 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long double> s;
    long double ta = 0;
    ASSERT_FALSE(wav_samples(c.file, 0, s, ta).has_value());
    ASSERT_EQ(s.size(), 512u);
    // Exact comparison is possible: integers of up to 32 bits divided by a power of two, and the
    // floating-point values chosen here, have no rounding.
    EXPECT_EQ(s[3], c.sample3);
  }
  std::vector<long double> s;
  long double ta = 0;
  // 1000 frames are enough for a later start: 10 ms at 8000 Hz is frame 80, and 80 + 512 = 592.
  const std::string at_8k = wav(1, 1, 8000, 16, frames(1000, 1, [&](int i) { return bytes(i, 2); }, ""));
  ASSERT_FALSE(wav_samples(at_8k, 10, s, ta).has_value());
  // 512 * 1000 / 8000 is exactly 64, so no tolerance is needed.
  EXPECT_EQ(ta, 64) << "512 samples at 8 kHz";
  EXPECT_EQ(s[0], 80.0L / 32768) << "10 ms in, at sample 80";
}

TEST(WavSamples, WhatIsNoRecordOrTooShortIsRefused) {
  // 600 frames of two zero bytes, which last 75 ms at 8000 Hz.
  const std::string pcm = wav(1, 1, 8000, 16, std::string(2 * 600, '\0'));
  struct Case {
    const char* name;
    // The 44 bytes kept for "no data" are 12 of RIFF header, 24 of format chunk and the 8-byte
    // head of the LIST chunk. The format is therefore found, and the missing data is what gets
    // reported.
    std::string file;
    // In ms: 20 is frame 160, and 160 + 512 = 672 is more than the 600 there are; -1 is frame -8.
    long double start;
    const char* says;
  } cases[] = {
      {"no RIFF", "ID3 and an MP3", 0, "no WAV file"},
      {"no data", pcm.substr(0, 44), 0, "no data chunk"},
      {"a format of its own", wav(2, 1, 8000, 4, std::string(600, '\0')), 0, "neither PCM"},
      {"512 samples not there from the start asked", pcm, 20, "holds 600 samples at 8000 Hz (75 ms); 512 from 20 ms"},
      {"a start before the recording", pcm, -1, "512 from -1 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long double> s;
    long double ta = 0;
    std::optional<std::string> why = wav_samples(c.file, c.start, s, ta);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(c.says), std::string::npos) << *why;
  }
}

// --model: an installation of the test's own, entered as the workbench is.
class OwnModelTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* d : {"prog", "models", "tp", "bgi", "work"}) fs::create_directories(dir_ / d);
    // Any text will do as the program: the tests compare the kept copy with it byte for byte.
    std::ofstream(dir_ / "prog/vorn", std::ios::binary) << "the pass-through program";
    std::ofstream(dir_ / "prog/vorn.pas", std::ios::binary) << "program vorn;\r\n";
    // The order of the lines matters: the second names the program directory, which an error
    // message checked below refers to by its number.
    std::ofstream(dir_ / "config.tps", std::ios::binary)
        << "test\r\n" << path("prog") << "\r\n" << path("models") << "\r\n" << path("tp") << "\r\n"
        << path("bgi") << "\r\n" << path("work") << "\r\n";
    std::ofstream(dir_ / "sheet.csv") << "value\n";
    // The values run from -3 to 3 over and over, which gives the bounds and the second value -2
    // that the first --model test expects. Each one is appended through a stream of its own,
    // closed before the next opens.
    for (int i = 0; i < 512; ++i) std::ofstream(dir_ / "sheet.csv", std::ios::app) << (i % 7) - 3 << "\n";
    // Remembered before the change, as the current directory belongs to the whole process and not
    // to one test.
    was_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Left before the base class tears down, so that the process no longer stands in the test's
    // directory.
    fs::current_path(was_);
    TempDirTest::TearDown();
  }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> v;
    // Before the first model is kept there may be no history directory, and iterating over a
    // missing one would throw; it counts as no entries.
    if (fs::is_directory(dir_ / "work/history"))
      for (const auto& e : fs::directory_iterator(dir_ / "work/history")) v.push_back(e.path());
    return v;
  }
  fs::path was_;
};

TEST_F(OwnModelTest, ATableBecomesAnOwnModelListedInLoadAndKeptOnce) {
  Result r = qvdat({"from-csv", "sheet.csv", "--model", "--ta", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A directory is listed in no particular order, so kept[0] is well defined only because there is
  // exactly one entry.
  std::vector<fs::path> kept = entries();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(r.out.find("Load lists it as \"Моя "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("таблица sheet.csv, Ta 5 мс\""), std::string::npos) << r.out;
  EXPECT_EQ(bytes_of((kept[0] / "signal.exe").string()), "the pass-through program");
  const std::string inc = bytes_of((kept[0] / "signal.inc").string());
  // rfind with position 0 asks whether the text begins with this comment line.
  EXPECT_EQ(inc.rfind("{ таблица sheet.csv, Ta 5 мс }\r\n", 0), 0u) << inc;
  EXPECT_NE(inc.find("program vorn;"), std::string::npos) << "the program's own source follows, as for a drawing";
  sp::Signal s;
  ASSERT_EQ(sp::load_sample_file((kept[0] / "signal.dat").string(), s), 515);
  EXPECT_EQ(s.TA, 5);
  // X counts from 0 here: the sheet's second value is 1 % 7 - 3 = -2.
  EXPECT_EQ(s.X[1][0], -2);
  EXPECT_EQ(s.MAX, 3);
  EXPECT_EQ(s.MIN, -3);

  ASSERT_EQ(qvdat({"from-csv", "sheet.csv", "--model", "--ta", "5"}).status, 0);
  EXPECT_EQ(entries().size(), 1u) << "the same table again is not kept twice";
  // The same values with another Ta make a different model, so a second entry appears.
  ASSERT_EQ(qvdat({"from-csv", "sheet.csv", "--model", "--ta", "10"}).status, 0);
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(OwnModelTest, WithoutAnInstallationOrAPlaceForTheModelNothingIsWritten) {
  const std::vector<std::string> good = {"from-csv", "sheet.csv", "--model", "--ta", "5"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Spoils the installation just before the command runs; nothing is restored between cases, so
    // moving a case changes what the later ones meet.
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"a --model with a value", {"from-csv", "sheet.csv", "--model=yes", "--ta", "5"}, [] {}, "--model takes no value"},
      {"a FILE beside --model", {"from-csv", "sheet.csv", "out.dat", "--model", "--ta", "5"}, [] {},
       "usage: qvdat from-csv CSV (FILE | --model)"},
      {"a file where the history goes", good, [&] { std::ofstream(dir_ / "work/history") << "x"; },
       "cannot keep the model in"},
      {"no pass-through program", good, [&] { fs::remove(dir_ / "prog/vorn"); }, "needs the pass-through program"},
      // As another user could have written them (qvdat_own_model_users tries them as two users); each
      // case keeps what the ones before it did, and the checks come in this order.
      {"a program directory others may write", good, [&] { fs::permissions(dir_ / "prog", fs::perms::all); },
       "does not use the programs of"},
      {"a config.tps others may write", good, [&] { fs::permissions(dir_ / "config.tps", fs::perms::all); },
       "other users can write in"},
      {"no config.tps here or in qv5's place", good,
       [&] {
         // With config.tps gone from the current directory, the data directory is pointed at a
         // name that does not exist, so that no installation of the user running the tests is
         // found instead.
         fs::remove(dir_ / "config.tps");
         ::setenv("XDG_DATA_HOME", path("nowhere").c_str(), 1);
       },
       "--model finds no installation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    Result r = qvdat(c.args);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "out.dat"));
    // Asks for a directory and not for mere existence, because an earlier case put a regular file
    // of that name there.
    EXPECT_FALSE(fs::is_directory(dir_ / "work/history"));
  }
}

// The launcher's installation of the user, found from anywhere.
TEST_F(OwnModelTest, OutsideAnInstallationTheUsersOwnOfTheLauncherTakesIt) {
  // qvdat takes the package's programs only from directories of root's, which
  // only root can make here.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own the package's program directory";
  fs::create_directories(dir_ / "data/qv5");
  // Moved and not copied, so that the installation can be found through XDG_DATA_HOME only.
  fs::rename(dir_ / "config.tps", dir_ / "data/qv5/config.tps");
  fs::create_directories(dir_ / "elsewhere");
  // A directory without a config.tps, hence the "../" before the sheet's name.
  fs::current_path(dir_ / "elsewhere");
  ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
  // Its program directory is the package's, where qvdat itself is installed.
  Result r = qvdat({"from-csv", "../sheet.csv", "--model", "--ta", "5"}, {path("prog")});
  // The same command, but given a directory other than the one config.tps names for its programs,
  // so it is refused.
  Result elsewhere = qvdat({"from-csv", "../sheet.csv", "--model", "--ta", "5"}, {path("models")});
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r.status, 0) << r.err;
  // Counted after both runs, so it also shows that the refused one kept nothing.
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_NE(elsewhere.err.find("line 2 names the program directory"), std::string::npos) << elsewhere.err;
}

TEST_F(OwnModelTest, AScopeRecordAndARecordingComeInAsTheirOwnKinds) {
  {
    // The inner block closes the stream, so the points are all in the file before the command
    // reads it.
    std::ofstream scope(dir_ / "scope.csv");
    scope << "Time (s),CH1 (V)\n";
    // 4001 points 5 us apart end at 20 ms, just enough for Ta = 20 ms. Small times are written as
    // "5e-06", so the exponent form is read here as well.
    for (int i = 0; i <= 4000; ++i) scope << i * 5e-6 << "," << i % 10 << "\n";
  }
  Result r = qvdat({"from-scope", "scope.csv", "--model", "--ta", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("таблица scope.csv, Ta 20 мс"), std::string::npos) << r.out;
  std::string pcm;
  // 16-bit samples with the low byte first and a high byte of 0, so the values stay within 0 to
  // 255.
  for (int i = 0; i < 600; ++i) pcm += std::string{static_cast<char>(i & 255), 0};
  std::ofstream(dir_ / "voice.wav", std::ios::binary) << wav(1, 1, 44100, 16, pcm);
  r = qvdat({"from-wav", "voice.wav", "--model"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 512 samples at 44100 Hz last 11.6099... ms, shown as 11.61.
  EXPECT_NE(r.out.find("запись voice.wav, Ta 11.61 мс"), std::string::npos) << r.out;
  // 512 samples at 10 MHz last 51.2 us: "Ta 0.05 мс" once, or "Ta 0 мс" faster.
  std::ofstream(dir_ / "fast.wav", std::ios::binary) << wav(1, 1, 10000000, 16, pcm);
  r = qvdat({"from-wav", "fast.wav", "--model"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("запись fast.wav, Ta 51.2 мкс\""), std::string::npos) << r.out;
  // One entry from the scope and two from the recordings, whose samples are the same but whose
  // rates, and so Ta, differ.
  EXPECT_EQ(entries().size(), 3u);
  // The options of one importer are refused by the others.
  for (auto args : std::vector<std::vector<std::string>>{{"from-wav", "voice.wav", "--model", "--ta", "10"},
                                                         {"from-csv", "sheet.csv", "--model", "--ta", "5", "--start", "1"},
                                                         {"from-scope", "scope.csv", "--model", "--ta", "20", "--columns", "2,2"},
                                                         {"show", "x.dat", "--model"}}) {
    EXPECT_EQ(qvdat(args).status, 2) << args[0] << " " << args.back();
  }
  // The count is unchanged, so none of the refused commands kept a model.
  EXPECT_EQ(entries().size(), 3u);
}

}  // namespace
}  // namespace qv::qvdat
