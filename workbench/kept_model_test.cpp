// The student's model kept aside before the start-up erases it.
#include "workbench/kept_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using platform::kDown;
using testing::Bench;
namespace fs = std::filesystem;

// Binary mode leaves the "\r\n" pairs as they are, so the comparisons are byte for byte. A file
// that can't be opened reads as an empty string, not as an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bare names of one level only; directories and links count as well as files.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Each row arranges a fresh bench, calls keep_last_model once, then checks the result, what stands
// under the copy's name, the file outside and the names left in the work directory.
TEST(KeptModel, OnlyTheStudentsOwnRegularSourceIsKeptAndNothingThroughALink) {
  const std::string own = "function SIGNALF(t: extended): extended;\r\nbegin\r\n  SIGNALF := 2\r\nend;\r\n";
  struct Case {
    const char* name;
    std::function<void(Bench&)> work;
    Keeping keeping;
    std::optional<std::string> kept;  // what last-model.inc then holds; nullopt: no such file
  };
  // The lambdas that use own hold it by reference, so it must outlive this table.
  const Case cases[] = {
      {"an edited model", [&](Bench& b) { b.put("work/signal.inc", own); }, Keeping::kept, own},
      {"an edited model over an earlier copy",
       [&](Bench& b) {
         b.put("work/signal.inc", own);
         b.put("work/last-model.inc", "earlier");
       },
       Keeping::kept, own},
      {"the demo itself, an earlier copy stays",
       [](Bench& b) {
         // These bytes equal models/demo.inc below, so the library search matches and the function
         // returns before it touches the earlier copy.
         b.put("work/signal.inc", "demo source");
         b.put("work/last-model.inc", "earlier");
       },
       Keeping::nothing, "earlier"},
      {"a model that Load copied", [](Bench& b) { b.put("work/signal.inc", "am source"); }, Keeping::nothing,
       std::nullopt},
      {"a drawing's source", [](Bench& b) { b.put("work/signal.inc", "pass-through source"); }, Keeping::nothing,
       std::nullopt},
      {"no model source", [](Bench&) {}, Keeping::nothing, std::nullopt},
      {"a directory for a source", [](Bench& b) { fs::create_directories(b.root / "work/signal.inc"); },
       Keeping::nothing, std::nullopt},
      {"a link for a source",
       [](Bench& b) { fs::create_symlink(b.root / "outside", b.root / "work/signal.inc"); },
       Keeping::nothing, std::nullopt},
      {"a link planted for the copy",
       [&](Bench& b) {
         b.put("work/signal.inc", own);
         // The rename puts the new file in place of the link itself, so the file it points to
         // keeps its bytes.
         fs::create_symlink(b.root / "outside", b.root / "work/last-model.inc");
       },
       Keeping::kept, own},
      {"a source past the readers' bound", [](Bench& b) { b.put("work/signal.inc", std::string(kWorkTextBound + 1, 'x')); },
       Keeping::failed, std::nullopt},
      {"a directory where the copy goes",
       [&](Bench& b) {
         b.put("work/signal.inc", own);
         // A file can't be renamed over a directory, so the last step fails after the temporary
         // file is already written; that file must then be unlinked.
         fs::create_directories(b.root / "work/last-model.inc");
       },
       Keeping::failed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // The texts of these three files must stay equal to those in the rows above, since the match
    // is on content and not on name. "outside" matches none of them, so a link to it that was
    // followed would give kept, not nothing.
    b.put("models/demo.inc", "demo source");
    b.put("models/am_tone.inc", "am source");
    b.put("prog/vorn.pas", "pass-through source");
    b.put("outside", "a file of another's");
    c.work(b);
    // Taken after the row's own set-up and before the call, so that only names the call adds can
    // stand out.
    std::set<std::string> before = names_in(b.root / "work");
    EXPECT_EQ(keep_last_model(b.st.cfg), c.keeping);
    const fs::path kept = b.root / "work/last-model.inc";
    if (c.kept) {
      EXPECT_FALSE(fs::is_symlink(kept)) << "the copy replaces a link, it is not written through it";
      EXPECT_EQ(read(kept), *c.kept);
    } else {
      // Not a plain test for existence: in the last row a directory rightly remains under this
      // name.
      EXPECT_FALSE(fs::is_regular_file(kept));
    }
    EXPECT_EQ(read(b.root / "outside"), "a file of another's");
    // The copy is the one name allowed to appear. A temporary such as ".last-model.inc.keep-123-0"
    // left behind would fail the loop.
    before.insert("last-model.inc");
    for (const std::string& name : names_in(b.root / "work"))
      EXPECT_TRUE(before.count(name)) << name << ": nothing but the copy is left in the work directory";
  }
}

// The start-up is the one it was, the copy made before its erase.
TEST(KeptModel, TheStartKeepsAnEditedModelBeforeItsEraseAndRunsTheSameLines) {
  const std::string own = "function SIGNALF(t: extended): extended;\r\nbegin\r\n  SIGNALF := 3\r\nend;\r\n";
  for (bool edited : {true, false}) {
    SCOPED_TRACE(edited ? "after an edit" : "after the demo");
    Bench b;
    b.config_file(b.full_config());
    b.put("models/demo.inc", "demo source");
    b.put("work/signal.inc", edited ? own : "demo source");
    std::optional<std::string> kept_at_erase;
    // Notes the state of the copy at the moment the erase line is run; looking after QV_5 returns
    // would not prove the order.
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      if (line.rfind("erase ", 0) == 0 && fs::exists(b.root / "work/last-model.inc"))
        kept_at_erase = read(b.root / "work/last-model.inc");
      if (line.find("demo.*") != std::string::npos) b.put("work/signal.inc", "demo source");  // the copy's work
      return 0;
    };
    b.keys.text(" ");
    for (int i = 0; i < 7; ++i) b.keys.ext(kDown);
    b.keys.ch(27);
    EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 0);
    const std::string& w = b.st.cfg.PAT5;
    const std::string& m = b.st.cfg.PAT2;
    // The copy is made by direct file calls and so adds no line here. The paths are expected
    // without quotes, which holds while the bench's directories have no blank in them.
    EXPECT_EQ(b.lines(), (std::vector<std::string>{
                             "erase " + w + "\\signal.*  > nul",
                             "copy " + m + "\\signal.pas " + w + "\\signal.pas > nul",
                             "copy " + b.st.cfg.PAT1 + "\\color.qv " + w + "\\tp.dat > nul",
                             "copy " + m + "\\demo.* " + w + "\\signal.* > nul",
                         }));
    if (edited) EXPECT_EQ(kept_at_erase, own);
    else EXPECT_FALSE(kept_at_erase.has_value());
  }
}

// Without the copy the erase takes the student's model for good: said at once.
TEST(KeptModel, AModelTheStartCouldNotKeepIsSaidBeforeTheMainScreen) {
  Bench b;
  b.config_file(b.full_config());
  b.put("work/signal.inc", "the student's model");
  // A directory under the copy's name makes the rename fail, which gives Keeping::failed.
  fs::create_directories(b.root / "work/last-model.inc");
  bool seen = false;
  b.keys.text(" ");
  b.keys.then([&] {
    std::string shown;
    // The three bottom rows are joined, so the message may stand on whichever of them.
    for (int r = 23; r <= 25; ++r) shown += b.cols(r, 1, 80);
    EXPECT_NE(shown.find("Прежняя модель signal.inc не сохранена в last-model.inc."), std::string::npos) << shown;
    seen = true;
  });
  b.keys.text(" ");
  for (int i = 0; i < 7; ++i) b.keys.ext(kDown);
  b.keys.ch(27);
  EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 0);
  // Without this the test would pass even if the check among the keys had never run.
  EXPECT_TRUE(seen);
}

// The Help's road back names the very file the start-up writes, and the
// file it came from.
TEST(KeptModel, TheShippedHelpNamesTheKeptFileAndTheRoadBack) {
  // A missing help file reads as empty, hence the assertion before the searches.
  const std::string help = read(fs::path(QV_SOURCE_DIR) / "install/help.ctx");
  ASSERT_FALSE(help.empty());
  // Built from kKeptModel, so changing the constant without the help text fails here.
  EXPECT_NE(help.find(std::string("work/") + kKeptModel), std::string::npos);
  EXPECT_NE(help.find(std::string("Open work/") + kKeptModel), std::string::npos);
  EXPECT_NE(help.find("SaveAs work/signal.inc"), std::string::npos);
}

}  // namespace
}  // namespace qv::workbench
