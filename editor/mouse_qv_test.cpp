// The editor from its first key to its exit: the sample file byte for byte,
// the installation of vorn, and the ways it ends early, Ctrl+C among them.
#include "editor/mouse_qv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "editor/test_harness.h"
#include "platform/core/cp866.h"
#include "platform/testing/text_pixels.h"

namespace qv::editor {
namespace {

using platform::kDown;
using platform::kRight;
using platform::kUp;
using platform::to_cp866;
using testing::Harness;
using testing::ScratchInstall;

// Plays a scripted user against the whole editor and checks what is left on disk, on the screens
// and in the command runner. The keys, window closings and callbacks are queued first, since
// run_mouse_qv returns only when the session is over; a callback queued with then looks at, or
// changes, the state in the middle of it. The fixture gives a test one fresh installation, while
// the tests that loop over cases build an installation, harness and editor for each round, so that
// no round sees the files or settings of another.
std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The file a writer of these values must leave, built record by record.
std::string expected_file(long double ta, const std::vector<long double>& samples, long double max, long double min) {
  std::string bytes;
  // A record takes 10 bytes whatever the size of long double in memory. The encoded value is a
  // temporary that lives to the end of the full expression, so its data may be read inside this
  // append but not kept beyond it.
  for (long double v : std::vector<long double>{ta}) bytes.append(reinterpret_cast<const char*>(sp::encode_extended(v).data()), 10);
  for (long double v : samples) bytes.append(reinterpret_cast<const char*>(sp::encode_extended(v).data()), 10);
  // The lower bound goes in twice. With 512 samples this makes 1 + 512 + 3 = 516 records, 5160
  // bytes.
  for (long double v : {max, min, min}) bytes.append(reinterpret_cast<const char*>(sp::encode_extended(v).data()), 10);
  return bytes;
}

class MouseQv : public ::testing::Test {
 protected:
  void SetUp() override { install.write_config(); }
  // The menu: keyboard from the cursor box, optionally automatic time, then start.
  void choose_keyboard(bool automatic_time) {
    // Counts on the main box having its first item highlighted: Enter opens the cursor box, Enter
    // takes its first item, the keyboard, and Esc returns to the main box. The highlight stays
    // there, so one step down reaches the time box, whose first item is automatic time.
    h.keys.ch('\r').ch('\r').ch(27);
    if (automatic_time) h.keys.ext(kDown).ch('\r').ch('\r').ch(27);
    h.keys.text(to_cp866("Н"));
  }
  std::filesystem::path signal_dat() const { return install.dir() / "work" / "signal.dat"; }

  ScratchInstall install;
  Harness h;
  Editor ed;
};

TEST_F(MouseQv, RightAloneWritesZerosBoundedByUmAndInstallsVorn) {
  choose_keyboard(false);
  h.keys.text("175\r").ch(' ');
  // The pen begins at sample 1, so 511 steps bring it to sample 512.
  for (int i = 0; i < 511; ++i) h.keys.ext(kRight);
  h.keys.ch(' ').then([&] { EXPECT_EQ(h.runner.calls.size(), 3u) << "vorn is installed before the closing message"; });
  // The closing wait must pass over the q and end at the blank; the check for an empty key queue
  // would fail if q had ended it.
  h.keys.ch('q').ch(' ');
  EXPECT_EQ(run_mouse_qv(h.services, ed), 0);
  EXPECT_TRUE(h.keys.empty());
  // The bounds come from Um and not from the samples, which are all zero here.
  EXPECT_EQ(read_bytes(signal_dat()), expected_file(1, std::vector<long double>(512, 0), 175, -175));

  // The expected lines carry no quotes, which holds as long as the scratch paths contain no blank.
  const std::string P1 = install.prog(), P5 = install.work();
  const std::string lines[] = {
      "copy " + P1 + "\\vorn " + P5 + "\\signal.exe > nul",
      "copy " + P1 + "\\vorn.pas " + P5 + "\\signal.inc > nul",
      "copy " + P1 + "\\vorn.pas " + P5 + "\\signal.pas > nul",
  };
  ASSERT_EQ(h.runner.calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.runner.calls[i].line, lines[i]);
    EXPECT_EQ(h.runner.calls[i].kind, platform::ChildKind::console);
  }
}

TEST_F(MouseQv, TheDrawnSamplesReachTheFileWithTheChosenTa) {
  // 20 ms; keyboard with automatic time: ten keys up, the rest straight on.
  h.keys.ch('T').ext(kDown).ext(kDown).ext(kDown).ext(kDown).ch('\r').ch(27).ext(kUp).ext(kUp);
  // The two steps up before this call took the highlight from Ta, item 3, back to item 1, where
  // choose_keyboard begins to count.
  choose_keyboard(true);
  h.keys.text("1.75E2\r").ch(' ');
  // In automatic time an upward key also moves on by one sample, so 511 keys are enough for the
  // whole line. Key i writes sample i + 2: the first gives sample 2 the value 1, the tenth gives
  // sample 11 the value 10, and the level then stays at 10. One row is worth 1 because Um, 175,
  // lies 175 rows from the zero line.
  for (int i = 0; i < 511; ++i) h.keys.ext(i < 10 ? kUp : kRight);
  h.keys.ch(' ').ch(' ');
  EXPECT_EQ(run_mouse_qv(h.services, ed), 0);
  std::vector<long double> samples(512, 10);
  samples[0] = 0;  // automatic time never writes sample 1
  for (int n = 2; n <= 10; ++n) samples[n - 1] = n - 1;
  EXPECT_EQ(read_bytes(signal_dat()), expected_file(20, samples, 175, -175));
}

TEST_F(MouseQv, ANegativeAmplitudeTurnsTheBoundsAround) {
  choose_keyboard(false);
  h.keys.text("-5\r").ch(' ');
  for (int i = 0; i < 35; ++i) h.keys.ext(kUp);  // 35 rows up: a fifth of Um
  // With user time the keys up changed only the level of sample 1; these steps carry that level to
  // the other 511 samples.
  for (int i = 0; i < 511; ++i) h.keys.ext(kRight);
  h.keys.ch(' ').ch(' ');
  EXPECT_EQ(run_mouse_qv(h.services, ed), 0);
  sp::Signal s;
  // 515 is one less than the 516 records that expected_file builds for a full drawing.
  ASSERT_EQ(sp::load_sample_file(signal_dat().string(), s), 515);
  EXPECT_EQ(s.MAX, -5);
  EXPECT_EQ(s.MIN, 5);
  EXPECT_LT(s.MAX, s.MIN);
  // 35 rows of Um / 175 each: 35 * -5 / 175 = -1.
  EXPECT_EQ(s.X[0][0], -1) << "above the zero line a negative Um gives negative samples";
  EXPECT_EQ(s.X[511][0], -1);
}

TEST_F(MouseQv, ClosingTheWindowKeepsTheDrawingAndLeaves) {
  choose_keyboard(false);
  h.keys.text("175\r").ch(' ');
  h.keys.ext(kUp).ext(kRight);
  h.close_here();  // ends the drawing
  h.keys.ch('q');
  h.close_here();  // leaves at the closing message
  EXPECT_EQ(run_mouse_qv(h.services, ed), 0);
  EXPECT_TRUE(h.keys.empty());
  std::vector<long double> samples(512, 0);
  // The key up set sample 1 to one row, 175 / 175 = 1, and the step right carried it to sample 2.
  // The samples not reached before the close stay 0.
  samples[0] = samples[1] = 1;
  EXPECT_EQ(read_bytes(signal_dat()), expected_file(1, samples, 175, -175));
  EXPECT_EQ(h.runner.calls.size(), 3u);
}

// A drawing whose samples cannot be written is said on the canvas, and vorn is
// not installed: the model in the work directory stays whole, as it was.
TEST(Writing, ADrawingThatCannotBeWrittenIsSaidAndLeavesTheModel) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& work)> spoil;
    // The words write_failure_reason must give for the errno this damage causes: EISDIR for the
    // first case, ENOENT for the second.
    const char* reason;
  } cases[] = {
      {"signal.dat a directory", [](const std::filesystem::path& w) { std::filesystem::create_directory(w / "signal.dat"); },
       "на его месте каталог"},
      {"the work directory gone", [](const std::filesystem::path& w) { std::filesystem::remove_all(w); },
       "нет рабочего каталога"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstall install;
    install.write_config();
    const std::filesystem::path work = install.dir() / "work";
    for (const char* name : {"signal.inc", "signal.pas", "signal.exe"})
      std::ofstream(work / name, std::ios::binary) << "the student's own " << name;
    Harness h;
    Editor ed;
    h.keys.ch('\r').ch('\r').ch(27).text(to_cp866("Н")).text("175\r").ch(' ');
    for (int i = 0; i < 511; ++i) h.keys.ext(kRight);
    // The damage is done only after the last step of the drawing, so that set-up and canvas run on
    // an intact installation and only the writing, begun by this blank, meets it.
    h.keys.then([&] { c.spoil(work); }).ch(' ');
    platform::Framebuffer shown;
    // Copies the canvas while the closing message waits for its key, when the lines about the
    // failure are already drawn.
    h.keys.then([&] { shown = h.graph.framebuffer(); }).ch(' ');
    EXPECT_EQ(run_mouse_qv(h.services, ed), kNotWritten);
    EXPECT_TRUE(h.keys.empty()) << "the closing message waited for its blank";
    EXPECT_TRUE(h.runner.calls.empty()) << "vorn is not installed";
    // In the second case the files went with their directory, so there is nothing to compare.
    if (std::filesystem::exists(work / "signal.inc")) {
      for (const char* name : {"signal.inc", "signal.pas", "signal.exe"})
        EXPECT_EQ(read_bytes(work / name), std::string("the student's own ") + name);
    }
    // A second graph, opened in its own harness, serves to compare the text with the copied
    // canvas. The positions go through the scale the run left in ed, and they and colour 12 must
    // match those in say_not_written.
    Harness scratch;
    int16_t driver = platform::DETECT, mode = 0;
    scratch.graph.INITGRAPH(driver, mode, "");
    const auto at = [&](int x, int y) { return std::pair{ed.scale.GX(static_cast<int16_t>(x)), ed.scale.GY(static_cast<int16_t>(y))}; };
    const std::string first = to_cp866(std::string("Рисунок не записан в signal.dat: ") + c.reason);
    EXPECT_EQ(platform::testing::text_difference(shown, scratch.graph, at(62, 306).first, at(62, 306).second, first, 12), "");
    EXPECT_EQ(platform::testing::text_difference(shown, scratch.graph, at(62, 320).first, at(62, 320).second,
                                                 to_cp866("модель в рабочем каталоге осталась прежней"), 12),
              "");
  }
}

TEST_F(MouseQv, WithoutConfigurationItSaysSoAndWritesNothing) {
  std::filesystem::remove(install.dir() / "config.tps");
  h.keys.ch('x');
  EXPECT_EQ(run_mouse_qv(h.services, ed), 1);
  EXPECT_NE(h.screen.row_utf8(11).find("config.tps"), std::string::npos);
  EXPECT_TRUE(h.runner.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(signal_dat()));
}

// Without a display the editor says so on its own text screen (the workbench
// shows nothing of a child's exit) and ends at the user's key, writing nothing.
TEST_F(MouseQv, WithoutASurfaceItSaysWhyAndEndsWritingNothing) {
  h.backend.fail_with = "no display";
  h.keys.text(to_cp866("Н")).text("1\r").ch(' ');
  std::string line;
  // Row 25 is copied before the q is handed over, while the message is still waiting for it.
  h.keys.then([&] { line = h.screen.row_utf8(25); }).ch('q');
  EXPECT_EQ(run_mouse_qv(h.services, ed), 1);
  EXPECT_NE(line.find("no display - нажмите клавишу"), std::string::npos) << line;
  EXPECT_TRUE(h.keys.empty()) << "the key was awaited";
  EXPECT_TRUE(h.runner.calls.empty());
  EXPECT_TRUE(std::filesystem::is_empty(install.dir() / "work"));
}

// The work directory's files, name and bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  // The map sorts by name, so two listings compare equal whatever order the directory is read in.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files[e.path().filename().string()] = read_bytes(e.path());
  return files;
}

TEST(CtrlC, LeavesAtOnceFromTheSetUpAndTheCanvasWritingNothing) {
  const auto start = [](platform::testing::ScriptedKeys& k) { k.text(to_cp866("Н")).text("175\r").ch(' '); };
  const auto keyboard = [](platform::testing::ScriptedKeys& k) { k.ch('\r').ch('\r').ch(27); };
  struct Case {
    const char* where;
    std::function<void(platform::testing::ScriptedKeys&)> before;
    // Whether the mouse is read at all before Ctrl+C; this shows that the mouse case did reach the
    // canvas and that the others drew without it.
    bool mouse_draws;
  };
  const Case cases[] = {
      {"the set-up menu", [](platform::testing::ScriptedKeys&) {}, false},
      {"a box of the set-up menu", [](platform::testing::ScriptedKeys& k) { k.ch('T').ext(kDown); }, false},
      {"the amplitude prompt", [](platform::testing::ScriptedKeys& k) { k.text(to_cp866("Н")).text("17"); }, false},
      {"the wait for the blank", [](platform::testing::ScriptedKeys& k) { k.text(to_cp866("Н")).text("1\r").ch('x'); },
       false},
      {"the canvas, drawn with the keys",
       [&](platform::testing::ScriptedKeys& k) {
         keyboard(k);
         start(k);
         k.ext(kUp).ext(kRight).ext(kRight);
       },
       false},
      {"the canvas, drawn with the mouse", start, true},
      {"the end of the line",
       [&](platform::testing::ScriptedKeys& k) {
         keyboard(k);
         start(k);
         for (int i = 0; i < 511; ++i) k.ext(kRight);
         k.ch(27);  // an eighth undone
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchInstall install;
    install.write_config();
    for (const char* name : {"signal.dat", "signal.inc", "signal.pas", "signal.exe", "tp.dat"})
      std::ofstream(install.dir() / "work" / name, std::ios::binary) << "the student's own " << name << "\r\n";
    // Taken after the student's files are laid down, so the comparison at the end catches a
    // changed, added or removed file alike.
    const auto before = files_in(install.dir() / "work");
    Harness h;
    h.mouse.stay(20, 13, 5);
    h.mouse.strict = true;  // a Ctrl+C that goes unseen must not keep the pen drawing for ever
    Editor ed;
    c.before(h.keys);
    h.keys.ch(platform::kKeyCtrlC);
    // In the harness leaving the program is an exception, which lets the test go on and look at
    // the exit code and the files.
    EXPECT_THROW(run_mouse_qv(h.services, ed), platform::testing::ProgramLeft);
    EXPECT_EQ(h.leave.code, kLeftByCtrlC);
    EXPECT_TRUE(h.keys.empty());
    EXPECT_EQ(h.mouse.readings > 0, c.mouse_draws);
    EXPECT_TRUE(h.runner.calls.empty()) << "vorn is not installed";
    EXPECT_EQ(files_in(install.dir() / "work"), before);
  }
}

}  // namespace
}  // namespace qv::editor
