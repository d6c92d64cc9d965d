// The library browser: catalogue blocks, paging, picks, unsafe names.
#include "workbench/browser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using platform::kDown;
using platform::kEnd;
using testing::Bench;
namespace fs = std::filesystem;

// Checks the catalogue reader on its own and then the whole Load command, comparing blocks, screen
// rows and the command lines run. The catalogues number their entries, so an entry such as m41
// tells which line it came from. Load cases write the catalogue and queue the keys before they
// call run, because LOAD takes its keys from the script. Steps queued with then run between keys,
// where they can look at the screen or change the catalogue.
std::string names(int from, int to, std::string_view eol = "\r\n", std::string_view prefix = "m") {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::string(prefix) + std::to_string(i) + std::string(eol);
  return s;
}

TEST(Catalogue, BlocksOfForty) {
  struct Case {
    std::string file;
    int block;
    std::string first, last;  // entries 1 and 40
    bool end;
    int last_line;
  } cases[] = {
      {names(1, 45), 0, "m1", "m40", false, 0},
      {names(1, 45, "\n"), 1, "m41", "", true, 45},
      {names(1, 40), 0, "m1", "m40", true, 40},
      {names(1, 40) + "m41", 1, "m41", "", true, 41},  // no line end after the last line
      {"\r\n\r\nm3\r\n", 0, "", "", true, 3},             // empty lines are lines
      {names(1, 5, "\r"), 0, "m1", "", true, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    Bench b;
    b.put("models/infor.mod", k.file);
    CatalogueBlock block = fill_block(b.st.cfg.PAT2 + "\\infor.mod", k.block);
    EXPECT_EQ(block.lines[0], k.first);
    EXPECT_EQ(block.lines[39], k.last);
    EXPECT_EQ(block.end_reached, k.end);
    // fill_block sets last_line only when the block reaches the catalogue's end.
    if (k.end) {
      EXPECT_EQ(block.last_line, k.last_line);
    }
  }
  Bench b;
  CatalogueBlock missing = fill_block(b.st.cfg.PAT2 + "\\infor.mod", 0);
  EXPECT_TRUE(missing.end_reached);
  EXPECT_EQ(missing.last_line, 0);
  // The 45 characters past the limit are dropped, while read_catalogue_line still consumes them up
  // to the line end.
  b.put("models/infor.mod", std::string(300, 'n') + "\r\n");
  EXPECT_EQ(fill_block(b.st.cfg.PAT2 + "\\infor.mod", 0).lines[0], std::string(255, 'n'));
}

// Load hung at full CPU on a catalogue linked to /dev/zero: only a regular
// file is read, and a long one still pages to its end.
TEST(Catalogue, OnlyARegularFileIsReadAndThousandsOfNamesStillPage) {
  Bench b;
  const std::string catalogue = b.st.cfg.PAT2 + "\\infor.mod";
  const fs::path file = b.root / "models" / "infor.mod";
  auto empty_at_once = [&](const char* what) {
    CatalogueBlock block = fill_block(catalogue, 0);
    EXPECT_TRUE(block.end_reached) << what;
    EXPECT_EQ(block.last_line, 0) << what;
    EXPECT_EQ(block.lines[0], "") << what;
    // Frees the path for the next kind of file. remove_all removes a symbolic link itself, not its
    // target.
    fs::remove_all(file);
  };
  fs::create_symlink("/dev/zero", file);
  empty_at_once("a link to /dev/zero");
  // Without the FIFO the path would be missing, which also gives an empty block, and the check
  // below would prove nothing.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  empty_at_once("a FIFO");
  fs::create_directories(file);
  empty_at_once("a directory");

  b.put("models/infor.mod", names(1, 5000));
  // Block 60 skips 60 x 40 = 2400 lines, so it begins at m2401.
  CatalogueBlock middle = fill_block(catalogue, 60);
  EXPECT_EQ(middle.lines[0], "m2401");
  EXPECT_FALSE(middle.end_reached);
  // Block 124 skips 4960 lines and its 40 entries use up the file exactly, so a full block reaches
  // the end too.
  CatalogueBlock last = fill_block(catalogue, 124);
  EXPECT_EQ(last.lines[0], "m4961");
  EXPECT_EQ(last.lines[39], "m5000");
  EXPECT_TRUE(last.end_reached);
  EXPECT_EQ(last.last_line, 5000);
}

// The offsets are read once and serve every block after; a catalogue that
// changes in any way is read again, also when it keeps its size and times.
TEST(Catalogue, OffsetsAreKeptUntilTheFileChanges) {
  Bench b;
  const std::string catalogue = b.st.cfg.PAT2 + "\\infor.mod";
  const fs::path file = b.root / "models" / "infor.mod";
  b.put("models/infor.mod", names(1, 5000));
  CatalogueIndex index;
  for (int block : {0, 124, 60, 1}) {
    CatalogueBlock got = fill_block(index, catalogue, block);
    EXPECT_EQ(got.lines[0], "m" + std::to_string(40 * block + 1));
    EXPECT_EQ(got.lines[39], block == 124 ? "m5000" : "m" + std::to_string(40 * block + 40));
    EXPECT_EQ(got.end_reached, block == 124);
  }
  EXPECT_EQ(index.rebuilds, 1u);

  struct Change {
    const char* what;
    std::function<void()> make;
    int block;
    std::string first, last;
    int last_line;  // 0: the end is not reached
  };
  const Change changes[] = {
      {"a name added", [&] { std::ofstream(file, std::ios::app) << "m5001\r\n"; }, 125, "m5001", "", 5001},
      {"the same size, other line lengths",
       [&] {
         // Block 1 begins a byte earlier: "m1" loses its CR, "m41" gains a letter.
         std::string text = names(1, 5001);
         text.replace(0, 4, "m1\n");
         text.replace(text.find("m41\r"), 3, "m41x");
         std::ofstream(file, std::ios::binary) << text;
       },
       1, "m41x", "m80", 0},
      {"another file renamed over it",
       [&] {
         b.put("models/other", names(1, 7));
         fs::rename(b.root / "models/other", file);
       },
       0, "m1", "", 7},
      {"the file gone", [&] { fs::remove(file); }, 0, "", "", 0},
      {"a file again", [&] { b.put("models/infor.mod", names(1, 41, "\n")); }, 1, "m41", "", 41},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    CatalogueBlock got = fill_block(index, catalogue, c.block);
    EXPECT_EQ(got.lines[0], c.first);
    EXPECT_EQ(got.lines[39], c.last);
    EXPECT_EQ(got.end_reached, c.last_line > 0 || !fs::exists(file));
    if (c.last_line > 0) {
      EXPECT_EQ(got.last_line, c.last_line);
    }
  }
}

// A Load run: the keys pick; the result is the command lines run.
struct Load : Bench {
  std::string copy_of(const std::string& name) const {
    return "copy " + st.cfg.PAT2 + "\\" + name + ".*  " + st.cfg.PAT5 + "\\signal.*  > nul";
  }
  std::string frame_copy() const {
    return "copy " + st.cfg.PAT2 + "\\signal.pas " + st.cfg.PAT5 + "\\signal.pas > nul";
  }
  void page_down() { keys.ext(kEnd).text("\r"); }
  void pick(int k) {  // item k of the page's ten, from 1
    for (int i = 0; i < k; ++i) keys.ext(kDown);
    keys.text("\r");
  }
  void run() {
    st.FLAG_E = true;
    st.FLAG_M = false;
    LOAD(services, st);
    EXPECT_FALSE(st.FLAG_E);
    EXPECT_TRUE(st.FLAG_M);
  }
};

TEST(Browser, TenNamesStayOnPageZero) {
  Load l;
  l.put("models/infor.mod", names(1, 10));
  l.page_down();
  l.pick(10);
  l.run();
  EXPECT_EQ(l.lines(), (std::vector<std::string>{l.copy_of("m10"), l.frame_copy()}));
}

TEST(Browser, AnEleventhNameStandsAloneOnPageOne) {
  Load l;
  l.put("models/infor.mod", names(1, 11));
  l.page_down();
  l.page_down();  // stays: page 2 would hold nothing
  l.keys.then([&] {
    bool shown = false;
    for (int r = 7; r <= 21; ++r) shown = shown || l.row(r).find("m11") != std::string::npos;
    EXPECT_TRUE(shown);
    for (int r = 7; r <= 21; ++r) EXPECT_EQ(l.row(r).find("m10"), std::string::npos);
  });
  l.pick(1);
  l.run();
  EXPECT_EQ(l.lines(), (std::vector<std::string>{l.copy_of("m11"), l.frame_copy()}));
}

// A copy that failed (a full disk, another user's files in a shared work
// directory, a catalogue name without its files) leaves the model as it was:
// said, rather than the old model shown as if the chosen one had come.
TEST(Browser, ACopyThatFailedIsSaid) {
  for (int status : {0, 1}) {
    SCOPED_TRACE(status);
    Load l;
    l.put("models/infor.mod", names(1, 3));
    l.runner.status = status;
    l.pick(2);
    std::string said;
    l.keys.then([&] { said = l.row(23) + l.row(24) + l.row(25); });
    l.keys.text(" ");
    l.run();
    EXPECT_EQ(l.lines(), (std::vector<std::string>{l.copy_of("m2"), l.frame_copy()}));
    EXPECT_EQ(said.find("Модель не загружена") != std::string::npos, status != 0) << said;
  }
}

TEST(Browser, MouseStartsTheDrawingEditor) {
  Load l;
  l.put("models/infor.mod", names(1, 3));
  l.st.FLAG_EXE = false;
  l.keys.ext(kEnd).ext(platform::kUp).text("\r");  // the item above "Page Down"
  l.run();
  EXPECT_EQ(l.lines(), (std::vector<std::string>{l.st.cfg.PAT1 + "\\Mouse_qv > nul", l.frame_copy()}));
  EXPECT_EQ(l.runner.calls[0].kind, platform::ChildKind::full_screen);
  EXPECT_TRUE(l.st.FLAG_EXE);
}

TEST(Browser, FortyFiveNamesAreReadAgainAtEachBlockBoundary) {
  Load l;
  l.put("models/infor.mod", names(1, 45));
  l.keys.then([&] { l.put("models/infor.mod", names(1, 45, "\r\n", "x")); });
  for (int i = 0; i < 3; ++i) l.page_down();  // page 3, still block 0 from the first read
  l.keys.then([&] {
    bool old = false;
    for (int r = 7; r <= 21; ++r) old = old || l.row(r).find("m31") != std::string::npos;
    EXPECT_TRUE(old) << "pages of the block in memory come from memory";
  });
  l.page_down();  // page 4: block 1 read from the changed file
  l.keys.then([&] {
    bool fresh = false;
    for (int r = 7; r <= 21; ++r) fresh = fresh || l.row(r).find("x45") != std::string::npos;
    EXPECT_TRUE(fresh);
  });
  l.page_down();               // stays on page 4
  l.keys.text("\r");         // "Page Up" is highlighted again: back to page 3, block 0 read again
  l.pick(10);
  l.run();
  EXPECT_EQ(l.lines(), (std::vector<std::string>{l.copy_of("x40"), l.frame_copy()}));
}

TEST(Browser, EscCopiesOnlyTheFrame) {
  Load l;
  l.put("models/infor.mod", names(1, 3));
  l.keys.ext(kDown).ch(27);
  l.st.COMMAND = "earlier";
  l.st.FLAG_EXE = false;
  l.run();
  EXPECT_EQ(l.lines(), (std::vector<std::string>{l.frame_copy()}));
  EXPECT_EQ(l.st.COMMAND, "earlier");
  EXPECT_FALSE(l.st.FLAG_EXE);
}

TEST(Browser, EmptyItemAndMissingCatalogue) {
  Load empty;
  empty.put("models/infor.mod", "m1\r\n\r\nm3\r\n");
  // An empty name passes safe_model_name, so the copy still runs, with nothing between the
  // backslash and ".*".
  empty.pick(2);
  empty.run();
  EXPECT_EQ(empty.lines(), (std::vector<std::string>{empty.copy_of(""), empty.frame_copy()}));

  Load missing;
  missing.page_down();
  missing.pick(1);
  missing.run();
  EXPECT_EQ(missing.lines(), (std::vector<std::string>{missing.copy_of(""), missing.frame_copy()}));
}

TEST(Browser, UnsafeNamesCopyNothing) {
  for (std::string name : std::vector<std::string>{"../prog/x", "a/b", "a\\b", "..", "two words", "a>b", "a<b", "a|b", "a*", "a?",
                           "a;b", "a&b", "a\tb", std::string("a\x01") + "b", "a\"b", "$HOME", "%PATH%", "a`b`"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(safe_model_name(name));
    Load l;
    l.put("models/infor.mod", name + "\r\nm2\r\n");
    bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 32; });
    if (printable) l.keys.then([&] {
      bool shown = false;
      std::string as_shown = platform::cp866_to_utf8(platform::to_cp866(name));
      for (int r = 7; r <= 21; ++r) shown = shown || l.row(r).find(as_shown) != std::string::npos;
      EXPECT_TRUE(shown) << "the item is shown as it stands";
    });
    l.pick(1);
    l.run();
    EXPECT_EQ(l.lines(), (std::vector<std::string>{l.frame_copy()}));
  }
  for (std::string name : {"am_tone", "sin2gate", "exp2a", "m-1", "Модель"}) EXPECT_TRUE(safe_model_name(name)) << name;
}

}  // namespace
}  // namespace qv::workbench
