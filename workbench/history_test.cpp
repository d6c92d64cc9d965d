// The history of the student's own models: what is kept, how entries are
// named, bounded and found again, their titles, and the roads that keep
// (the start-up, Load, the drawing editor, Edit) and bring back.
#include "workbench/history.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/testing/interpreter_runner.h"
#include "workbench/browser.h"
#include "workbench/lines.h"
#include "workbench/own_models.h"
#include "workbench/pipeline.h"
#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using platform::kDown;
using platform::kEnd;
using platform::to_cp866;
using testing::Bench;
namespace fs = std::filesystem;

// Binary mode keeps the CR LF of the sources as they are, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string, so two absent files compare equal; the tests
// check existence apart where that matters.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The set gives the names in sorted order, which entries() relies on. An absent directory, or a
// plain file in its place, gives an empty set, so a test may ask before any history exists.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// 2 January 2025, 07:33:05 here.
std::time_t at(int hour, int minute, int second, int day = 2) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 125 and 0 are January 2025. With the default
  // day, at(7, 33, 5) becomes the entry name 20250102-073305-00.
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime find out whether summer time applies. The fields are local time, so the names
  // and labels expected below hold in whatever zone the test runs.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Its first comment is the title that the labels and the title screen are expected to show. The
// text equals no model source of the bench, which makes it the student's own.
const std::string kOwn = "{ Two tones, my own }\r\nfunction SIGNALF(t: extended): extended;\r\nbegin\r\n"
                         "  SIGNALF := 2\r\nend;\r\n";

// A bench with a library of two models, the drawing editor's source and an
// own model as the current one.
struct OwnBench : Bench {
  OwnBench() {
    put("models/demo.inc", "demo source");
    put("models/am_tone.inc", "am source");
    // A signal.inc with this same text counts as a drawing: the cases below put it in the work
    // directory with and without samples.
    put("prog/vorn.pas", "pass-through source");
    put("work/signal.inc", kOwn);
    // The program is plain text, as these tests compare its bytes and do not run it. The Ta of 10
    // given to the samples comes back in the drawing's title, "рисунок, Ta 10 мс".
    put("work/signal.exe", "program");
    samples(10);
  }
  fs::path history() const { return root / "work" / kHistoryDir; }
  // The names begin with the time at fixed width, so sorted order is the order of keeping: front()
  // is the oldest entry and back() the newest, the reverse of history_entries. Whatever else lies
  // in the directory is listed too, so a leftover would fail the exact comparisons.
  std::vector<std::string> entries() const {
    std::vector<std::string> v;
    for (const std::string& n : names_in(history())) v.push_back(n);
    return v;
  }
  std::string work_dir() const { return (root / "work").string(); }
};

TEST(History, OnlyTheStudentsOwnModelIsKeptWholeAndNothingThroughALink) {
  struct Case {
    const char* name;
    // Changes the standard bench, whose current model is kOwn with program and samples, into the
    // situation the case is about.
    std::function<void(OwnBench&)> work;
    Keeping keeping;
    bool whole = true;  // the entry holds the three files as they stand
  };
  // A source decides by its text: equal to a library model it is not kept, one edit away from it
  // it is. The large source is 4 * 1048576 + 1 = 4194305 bytes, one past the bound, and must still
  // be kept with every byte.
  const Case cases[] = {
      {"an edited model", [](OwnBench&) {}, Keeping::kept},
      {"a catalogue model the student edited", [](OwnBench& b) { b.put("work/signal.inc", "am source, edited"); },
       Keeping::kept},
      {"a drawing, with its samples", [](OwnBench& b) { b.put("work/signal.inc", "pass-through source"); }, Keeping::kept},
      {"a model without its program", [](OwnBench& b) { fs::remove(b.root / "work/signal.exe"); }, Keeping::kept},
      {"the demo itself", [](OwnBench& b) { b.put("work/signal.inc", "demo source"); }, Keeping::nothing},
      {"a model that Load copied", [](OwnBench& b) { b.put("work/signal.inc", "am source"); }, Keeping::nothing},
      {"a drawing's source alone",
       [](OwnBench& b) {
         b.put("work/signal.inc", "pass-through source");
         fs::remove(b.root / "work/signal.dat");
       },
       Keeping::nothing},
      {"no model source", [](OwnBench& b) { fs::remove(b.root / "work/signal.inc"); }, Keeping::nothing},
      {"a directory for a source",
       [](OwnBench& b) {
         fs::remove(b.root / "work/signal.inc");
         fs::create_directories(b.root / "work/signal.inc");
       },
       Keeping::nothing},
      {"a link for a source",
       [](OwnBench& b) {
         fs::remove(b.root / "work/signal.inc");
         fs::create_symlink(b.root / "outside", b.root / "work/signal.inc");
       },
       Keeping::nothing},
      {"a link for the program, left out",
       [](OwnBench& b) {
         fs::remove(b.root / "work/signal.exe");
         fs::create_symlink(b.root / "outside", b.root / "work/signal.exe");
       },
       Keeping::kept, false},
      {"a link planted for the history", [](OwnBench& b) { fs::create_symlink(b.root / "elsewhere", b.history()); },
       Keeping::kept},
      {"a source past the readers' bound, kept whole before the erase",
       [](OwnBench& b) { b.put("work/signal.inc", std::string((4 << 20) + 1, 'x')); }, Keeping::kept},
      {"a file where the history goes", [](OwnBench& b) { b.put("work/history", "a file of the student's"); },
       Keeping::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case, so that no entry or link of one case reaches the next.
    OwnBench b;
    // The links of the table point at this file and the directory below. Both exist, so a link
    // followed by mistake would succeed and show up as copied text or as a new file, where a
    // dangling one would merely fail.
    b.put("outside", "a file of another's");
    fs::create_directories(b.root / "elsewhere");
    c.work(b);
    // Taken after the case has changed the directory and before the keep, so that the later
    // comparison shows just what the keep added, such as a temporary file left beside the history.
    std::set<std::string> before = names_in(b.root / "work");
    Kept kept = keep_current_model(b.st.cfg, at(7, 33, 5));
    EXPECT_EQ(kept.keeping, c.keeping);
    EXPECT_EQ(read(b.root / "outside"), "a file of another's");
    EXPECT_TRUE(fs::is_empty(b.root / "elsewhere")) << "nothing is written through a link";
    before.insert(kHistoryDir);
    for (const std::string& name : names_in(b.root / "work"))
      EXPECT_TRUE(before.count(name)) << name << ": nothing but the history is added to the work directory";
    if (c.keeping != Keeping::kept) {
      // A keep that had nothing to do, or failed, may leave an empty history directory but no
      // entry, not even a partly written one.
      EXPECT_TRUE(!fs::is_directory(b.history()) || fs::is_empty(b.history()));
      continue;
    }
    ASSERT_EQ(b.entries(), std::vector<std::string>{"20250102-073305-00"});
    EXPECT_EQ(kept.entry, "20250102-073305-00");
    const fs::path entry = b.history() / kept.entry;
    // is_symlink looks at the name itself, while entries() would also list through a link; this
    // tells a real directory from the planted link.
    EXPECT_FALSE(fs::is_symlink(b.history()));
    EXPECT_EQ(read(entry / "signal.inc"), read(b.root / "work/signal.inc"));
    for (const char* f : {"signal.exe", "signal.dat"}) {
      const fs::path current = b.root / "work" / f;
      // fs::exists follows links, so a program that is a link to the existing outside file counts
      // as present. The case's whole flag is what says that the entry must lack it.
      const bool left_out = !fs::exists(current) || (!c.whole && fs::is_symlink(current));
      if (left_out) EXPECT_FALSE(fs::exists(entry / f)) << f;
      else EXPECT_EQ(read(entry / f), read(current)) << f;
    }
    // Where the entry has no program, status gives perms::unknown, whose bits include owner_exec,
    // so the check passes for those cases too; the loop above is what tests absence.
    EXPECT_TRUE(fs::status(entry / "signal.exe").permissions() == fs::perms::none ||
                (fs::status(entry / "signal.exe").permissions() & fs::perms::owner_exec) != fs::perms::none)
        << "the program comes back as a program";
  }
}

// Dozens of entries, the oldest dropped first; a set kept before is not kept
// twice but becomes the newest; names follow the time, also within a second
// and when the clock goes back.
TEST(History, EntriesAreBoundedKeptOnceAndNamedInTheOrderTheyCame) {
  OwnBench b;
  const std::string w = b.work_dir();
  ModelSet a{"source a", "program", "samples a"};
  ModelSet c{"source c", std::nullopt, "samples c"};
  // Two different sets in the same second: the last two digits of the name count up from 00 and
  // tell them apart.
  EXPECT_EQ(keep_in_history(w, a, at(7, 0, 0)).entry, "20250102-070000-00");
  EXPECT_EQ(keep_in_history(w, c, at(7, 0, 0)).entry, "20250102-070000-01");
  // The clock says 06:00:00, yet a name from it would sort before the entries at 07:00:00. The set
  // is already held as -01, so that entry is renamed to the first name past the newest, -02, and
  // -01 disappears.
  EXPECT_EQ(keep_in_history(w, c, at(6, 0, 0)).entry, "20250102-070000-02") << "the same set again, clock set back";
  EXPECT_EQ(b.entries(), (std::vector<std::string>{"20250102-070000-00", "20250102-070000-02"}));
  // Here the clock is ahead of every entry, so the name follows it and the count starts at 00
  // again. The renamed entry must still hold its files, which the samples below show.
  EXPECT_EQ(keep_in_history(w, a, at(8, 0, 0)).entry, "20250102-080000-00");
  EXPECT_EQ(b.entries(), (std::vector<std::string>{"20250102-070000-02", "20250102-080000-00"}));
  EXPECT_EQ(read(b.history() / "20250102-080000-00/signal.dat"), "samples a");

  // Source and program stay those of a and just the samples differ: what makes a set the same is
  // all its files, not the source alone.
  ModelSet changed = a;
  changed.dat = "samples a at another Ta";
  EXPECT_EQ(keep_in_history(w, changed, at(8, 0, 1)).keeping, Keeping::kept);
  EXPECT_EQ(b.entries().size(), 3u) << "another sample file is another set";

  // One keep a second, from 09:00:00 to 09:00:59. With the 3 entries above that makes 63, so 15
  // must go: those 3 and sources 0 to 11. Source 12, which is 60 - 48, is then the oldest left.
  for (int i = 0; i < 60; ++i) {
    ModelSet s{"source " + std::to_string(i), "program", "samples"};
    ASSERT_EQ(keep_in_history(w, s, at(9, i / 60, i % 60)).keeping, Keeping::kept);
  }
  std::vector<std::string> left = b.entries();
  ASSERT_EQ(left.size(), kHistoryEntries);
  EXPECT_EQ(read(b.history() / left.front() / "signal.inc"), "source " + std::to_string(60 - kHistoryEntries));
  EXPECT_EQ(read(b.history() / left.back() / "signal.inc"), "source 59");

  // An entry from a clock that ran ahead stays the newest's time for a
  // long while: a hundred keeps and more before the clock catches up.
  const std::time_t ahead = at(10, 0, 0, 20);
  keep_in_history(w, ModelSet{"kept while the clock ran ahead", std::nullopt, std::nullopt}, ahead);
  // The count in a name has two digits, so 120 keeps under a clock that stands still need more
  // names than one second offers. Each new name must still sort after the last, or the bound would
  // drop the newest entry in place of the oldest.
  for (int i = 0; i < 120; ++i) {
    ModelSet s{"kept later " + std::to_string(i), std::nullopt, std::nullopt};
    Kept k = keep_in_history(w, s, at(9, 0, 0));
    ASSERT_EQ(k.keeping, Keeping::kept) << i << ": " << k.error;
    ASSERT_EQ(k.entry, b.entries().back()) << "the newest";
  }
  EXPECT_EQ(read(b.history() / b.entries().back() / "signal.inc"), "kept later 119");

  // What a program that ended half-way left long ago goes; a recent one stays.
  fs::create_directories(b.history() / ".new-1-0");
  // Names of the working directories in which a set is written before its rename. The first is
  // made two hours old and the second is fresh, as if another program were still writing it, and
  // the next keep must tell them apart by age.
  fs::create_directories(b.history() / ".new-2-0");
  fs::last_write_time(b.history() / ".new-1-0", fs::file_time_type::clock::now() - std::chrono::hours(2));
  // The real time is passed here, since the write times of the two directories are real ones as
  // well.
  keep_in_history(w, ModelSet{"one more", std::nullopt, std::nullopt}, std::time(nullptr));
  EXPECT_FALSE(fs::exists(b.history() / ".new-1-0"));
  EXPECT_TRUE(fs::exists(b.history() / ".new-2-0"));
}

TEST(History, TaReadsInAUnitWhereItIsNoZero) {
  // Ta is in milliseconds. The quotients are the time 512 samples take at a rate: 512000 / 44100 =
  // 11.6099, written 11.61. At 10 MHz it is 0.0512 ms, under 1 ms, hence 51.2 мкс. 512000 ms is
  // 512 s, short of the 1000 s from which seconds are used, so it stays in мс.
  struct Case {
    long double ta;
    const char* text;
  } cases[] = {
      {10, "10 мс"},
      {2.5L, "2.5 мс"},
      {512e3L / 44100, "11.61 мс"},
      {512000, "512000 мс"},  // a recording at 1 Hz
      {0.5L, "500 мкс"},
      {512e3L / 192000, "2.67 мс"},
      {512e3L / 10e6L, "51.2 мкс"},
      {0.00267L, "2.67 мкс"},
      {512e3L / 4294967295.0L, "119.21 нс"},  // the highest rate a WAV file can say
      {3e-8L, "0.03 нс"},
      {2e6L, "2000 с"},
      {0, ""},
  };
  // The text is compared as it comes, without the conversion from code page 866 that titles and
  // labels need below.
  for (const Case& c : cases) EXPECT_EQ(ta_text(c.ta), c.text) << static_cast<double>(c.ta);
}

TEST(History, AnEntryIsTitledByItsFirstCommentLineOrItsKind) {
  struct Case {
    const char* name;
    std::string inc;
    std::string title;  // UTF-8
  } cases[] = {
      {"a brace comment", kOwn, "Two tones, my own"},
      {"its first line with text", "{\r\n   Amplitude-modulated\ttone\r\n  of 20 cycles }", "Amplitude-modulated tone"},
      {"an old-style comment", "(* Ramp *) function SIGNALF", "Ramp"},
      {"a line comment", "// Sawtooth, 5 periods\nfunction SIGNALF", "Sawtooth, 5 periods"},
      {"a directive is no comment", "{$mode tp}\r\n{ Pulse }", "Pulse"},
      {"a brace in a string", "function SIGNALF(t: extended): extended;\r\nbegin\r\n  s := '{'; { Step }", "Step"},
      {"no comment", "function SIGNALF(t: extended): extended;\nbegin\n  signalf := cos(t);\nend;\n",
       "signalf := cos(t);"},
      {"nothing to tell", "function F(t: extended): extended;", "без комментария"},
      {"a Russian comment in UTF-8", "{ Синус с шумом }", "Синус с шумом"},
      {"a drawing", "pass-through source", "рисунок, Ta 10 мс"},
      {"a long title", "{ " + std::string(60, 'x') + " }", std::string(28, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnBench b;
    // Each set has the bench's samples, though just the drawing's title draws on them, for its Ta.
    // The other titles come from the source text.
    ModelSet s{c.inc, std::nullopt, read(b.root / "work/signal.dat")};
    // The width of 28 counts characters of code page 866, one byte each; the conversion to UTF-8
    // comes after the cut. So 60 letters x become 28.
    EXPECT_EQ(platform::cp866_to_utf8(model_title(b.st.cfg, s, 28)), c.title);
  }
  OwnBench b;
  keep_in_history(b.work_dir(), ModelSet{kOwn, std::nullopt, std::nullopt}, at(7, 33, 5));
  keep_in_history(b.work_dir(), ModelSet{"{ Later }", std::nullopt, std::nullopt}, at(9, 5, 0, 3));
  // A directory whose name has not the form of an entry's must be left out of the list, which
  // therefore has 2 lines and not 3.
  fs::create_directories(b.history() / "not-an-entry");
  std::vector<HistoryEntry> listed = history_entries(b.st.cfg);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(platform::cp866_to_utf8(listed[0].label), "Моя 03.01 09:05 Later");
  EXPECT_EQ(platform::cp866_to_utf8(listed[1].label), "Моя 02.01 07:33 Two tones, my own");
  EXPECT_TRUE(delete_history_entry(b.st.cfg, listed[0].name));
  // Seen from the history this path names the current signal.inc, which exists. It must be refused
  // as no entry's name, since otherwise a deletion could reach outside the history.
  EXPECT_FALSE(delete_history_entry(b.st.cfg, "../signal.inc"));
  // The entry went with the first call, so a second one reports false and leaves the other entry
  // alone.
  EXPECT_FALSE(delete_history_entry(b.st.cfg, listed[0].name));
  EXPECT_EQ(history_entries(b.st.cfg).size(), 1u);
}

// The start keeps the student's model before its erase, runs the same lines,
// and says on the title screen where Load shows it.
TEST(History, TheStartKeepsTheModelBeforeItsEraseAndSaysSoOnTheTitleScreen) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "an own model" : "the demo");
    OwnBench b;
    b.config_file(b.full_config());
    if (!own) b.put("work/signal.inc", "demo source");
    size_t kept_at_erase = 0;
    // The handler stands in for the command interpreter: lines are recorded but not carried out,
    // except for the effect of the demo's copy. Counting the entries when the erase line arrives
    // proves the order, which the end state alone would not show.
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      if (line.rfind("erase ", 0) == 0) kept_at_erase = b.entries().size();
      if (line.find("demo.*") != std::string::npos) b.put("work/signal.inc", "demo source");  // the copy's work
      return 0;
    };
    std::string note;
    // Runs when the program asks for its next key, while the title screen still stands; row 22
    // carries the note.
    b.keys.then([&] { note = b.row(22); });
    b.then_quit();
    EXPECT_EQ(QV_5(b.services, b.st, b.config_path()), 0);
    // Read after the run, as the start fills these paths from the configuration file.
    const std::string& w = b.st.cfg.PAT5;
    const std::string& m = b.st.cfg.PAT2;
    // The list is exact: keeping the model must add no command line of its own, whether there was
    // a model to keep or not.
    EXPECT_EQ(b.lines(), (std::vector<std::string>{
                             "erase " + w + "\\signal.*  > nul",
                             "copy " + m + "\\signal.pas " + w + "\\signal.pas > nul",
                             "copy " + b.st.cfg.PAT1 + "\\color.qv " + w + "\\tp.dat > nul",
                             "copy " + m + "\\demo.* " + w + "\\signal.* > nul",
                         }));
    EXPECT_EQ(kept_at_erase, own ? 1u : 0u);
    if (own) {
      EXPECT_NE(note.find("Своя модель сохранена: Load, Моя "), std::string::npos) << note;
      EXPECT_NE(note.find("Two tones, my own"), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "");
    }
  }
}

// Without the copy the erase would take the student's model for good (a full
// disk): it stays the current one instead of the demo, and that is said.
TEST(History, AModelTheStartCouldNotKeepIsSaidBeforeTheMainScreen) {
  OwnBench b;
  b.config_file(b.full_config());
  b.put("work/history", "a file where the history goes");
  // Here the erase really removes the source, so that the final comparison with kOwn shows the
  // model outlived the start and was not simply left untouched by a handler that does nothing.
  b.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.find("demo.*") != std::string::npos) b.put("work/signal.inc", "demo source");
    if (line.rfind("erase ", 0) == 0) fs::remove(b.root / "work/signal.inc");
    return 0;
  };
  const std::string shown = b.start_said();
  // 20 is ENOTDIR, the error of using the plain file work/history as a directory. It comes from
  // the error field of Kept.
  EXPECT_NE(shown.find("Прежняя модель не сохранена в истории моделей (ошибка записи 20): она осталась текущей"),
            std::string::npos)
      << shown;
  // The demo is absent from the work directory on purpose here, so the message about a failed copy
  // must not appear beside the one above.
  EXPECT_EQ(shown.find("Модель-пример не скопирована"), std::string::npos) << shown;
  EXPECT_EQ(read(b.root / "work/signal.inc"), kOwn);
}

// Load and Edit, with the copies carried out by the interpreter itself.
struct Road : OwnBench {
  platform::InterpreterRunner real{crt};
  Road() {
    put("models/infor.mod", "am_tone\r\n");
    put("models/am_tone.exe", "am program");
    put("models/signal.pas", "frame");
    // Copies run for real, so the tests can look at the files that result. The editor's line alone
    // is answered with 0, because ne would wait for a user. Tests that set a handler of their own
    // replace this one whole.
    runner.handler = [this](const std::string& line, platform::ChildKind kind) {
      return line.rfind("ne ", 0) == 0 ? 0 : real.EXECDOS(line, kind);
    };
  }
  // The browser's rows as shown, trailing blanks and frame left out.
  std::string shown() const {
    std::string all;
    for (int r = 7; r <= 22; ++r) all += row(r) + "\n";
    return all;
  }
};

TEST(History, LoadKeepsTheModelItReplacesAndListsItAfterTheCatalogue) {
  Road r;
  // The cursor starts before the first line: one Down reaches am_tone, the catalogue's single
  // model, and a second one would reach the newest own model.
  r.keys.ext(kDown).text("\r");  // am_tone
  LOAD(r.services, r.st);
  EXPECT_EQ(read(r.root / "work/signal.inc"), "am source");
  ASSERT_EQ(r.entries().size(), 1u);
  const std::string entry = r.entries()[0];
  EXPECT_EQ(read(r.history() / entry / "signal.inc"), kOwn);

  // The own model after the catalogue's name, marked and timed; Enter opens
  // its box, and "Вернуть" brings the whole set back.
  std::string page;
  // Queued before the second Load, this captures the list as first shown; the later capture adds
  // the box to the same text, so the searches below cover both.
  r.keys.then([&] { page = r.shown(); });
  // The first Enter opens the box of the own model and the second takes its first item, "Вернуть".
  // "Удалить" is one Down further, as the deletion test uses it.
  r.keys.ext(kDown).ext(kDown).text("\r").then([&] { page += r.shown(); }).text("\r");
  LOAD(r.services, r.st);
  EXPECT_NE(page.find("am_tone"), std::string::npos) << page;
  EXPECT_NE(page.find("Моя " + kept_time_text(entry) + " Two tones, my own"), std::string::npos) << page;
  EXPECT_NE(page.find("Вернуть"), std::string::npos) << page;
  EXPECT_NE(page.find("Удалить"), std::string::npos) << page;
  EXPECT_EQ(read(r.root / "work/signal.inc"), kOwn);
  EXPECT_EQ(read(r.root / "work/signal.exe"), "program");
  EXPECT_EQ(read(r.root / "work/signal.dat"), read(r.history() / entry / "signal.dat"));
  EXPECT_EQ(read(r.root / "work/signal.pas"), "frame");
  EXPECT_EQ(r.entries().size(), 1u) << "the library's model it replaced is no model of the student's";
  EXPECT_FALSE(fs::exists(r.root / "work/set.sum"));
  // The recorded lines cover both loads, so neither the library's model nor the one brought back
  // may be compiled.
  for (const std::string& line : r.lines()) EXPECT_NE(line, compile_line(r.st.cfg)) << "a whole set is not built again";
}

// "Вернуть" keeps the current model first; neither that keep's drop of the
// oldest entry nor its renaming of the entry that already holds the model
// may take the entry being brought back.
TEST(History, TheEntryBeingBroughtBackOutlivesTheKeepBeforeIt) {
  struct Case {
    const char* name;
    bool current_held;  // the current model is the chosen entry's set
  } cases[] = {{"a full history, the oldest chosen", false}, {"the entry that holds the current model", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Road r;
    const ModelSet oldest{"{ The oldest }", "old program", "old samples"};
    // Makes the current model equal to the entry to be brought back. Keeping it would normally
    // rename that entry as the newest, and the copy would then look for a name that is gone.
    if (c.current_held) {
      r.put("work/signal.inc", oldest.inc);
      r.put("work/signal.exe", *oldest.exe);
      r.put("work/signal.dat", *oldest.dat);
    }
    keep_in_history(r.work_dir(), oldest, at(6, 0, 0));
    // 47 more sets, from 06:01:01 to 06:01:47, fill the history to its 48. Keeping one more model
    // must then drop an entry, and the oldest is just the one chosen.
    for (int i = 1; i < static_cast<int>(kHistoryEntries); ++i)
      keep_in_history(r.work_dir(), ModelSet{"{ Model " + std::to_string(i) + " }", "p", "s"}, at(6, 1, i));
    // Newest first after am_tone: the oldest is line 49, item 9 of page 4.
    std::string page;
    for (int i = 0; i < 4; ++i) r.keys.ext(kEnd).text("\r");
    for (int i = 0; i < 9; ++i) r.keys.ext(kDown);
    r.keys.then([&] { page = r.shown(); }).text("\r\r");
    // Stays -1 if no line that names the history is run, so the check below also fails when the
    // copy was never tried.
    int restore_status = -1;
    r.runner.handler = [&](const std::string& line, platform::ChildKind kind) {
      const int started = r.real.EXECDOS(line, kind);
      if (line.find(kHistoryDir) != std::string::npos) restore_status = r.real.last_exit_status();
      return started;
    };
    LOAD(r.services, r.st);
    EXPECT_EQ(restore_status, 0) << "the copy finds the entry it names";
    ASSERT_NE(page.find("The oldest"), std::string::npos) << page;
    EXPECT_EQ(read(r.root / "work/signal.inc"), oldest.inc);
    EXPECT_EQ(read(r.root / "work/signal.exe"), *oldest.exe);
    EXPECT_TRUE(read(r.root / "work/signal.dat") == *oldest.dat) << "the samples come back";
    // The count is 48 in both cases: with a full history the kept model takes the place of some
    // other entry than the chosen one, and with the model already held nothing is added.
    EXPECT_EQ(r.entries().size(), kHistoryEntries);
    bool own_kept = false;
    for (const std::string& e : r.entries()) own_kept = own_kept || read(r.history() / e / "signal.inc") == kOwn;
    EXPECT_EQ(own_kept, !c.current_held) << "the model it replaced is kept";
  }
}

TEST(History, AnEntryDeletedInLoadIsGoneAndTheBrowserStaysOpen) {
  Road r;
  // The model at 07:00:00 is also the current one, the set at 08:00:00 is the newer and thus
  // listed first.
  keep_current_model(r.st.cfg, at(7, 0, 0));
  keep_in_history(r.work_dir(), ModelSet{"{ Second }", std::nullopt, std::nullopt}, at(8, 0, 0));
  // The newest (line 2), its box, "Удалить"; then the other (now line 2) is still there.
  std::string after;
  r.keys.ext(kDown).ext(kDown).text("\r").ext(kDown).text("\r").then([&] { after = r.shown(); }).ch(27);
  LOAD(r.services, r.st);
  EXPECT_EQ(r.entries(), std::vector<std::string>{"20250102-070000-00"});
  EXPECT_EQ(after.find("Second"), std::string::npos) << after;
  EXPECT_NE(after.find("Two tones, my own"), std::string::npos) << after;
  EXPECT_EQ(read(r.root / "work/signal.inc"), kOwn) << "Esc after the deletion loads nothing";
}

// Own models past a page of the catalogue: on the pages after it, in order,
// and Page Down stops at the last of them.
TEST(History, OwnModelsFollowALongCatalogueOnItsPages) {
  Bench b;
  std::string catalogue;
  for (int i = 1; i <= 45; ++i) catalogue += "m" + std::to_string(i) + "\r\n";
  b.put("models/infor.mod", catalogue);
  std::vector<HistoryEntry> own;
  // Just name and label are given; the kind stays a model and has_program stays true by default.
  for (int i = 1; i <= 8; ++i) own.push_back({"e" + std::to_string(i), "own " + std::to_string(i)});
  CatalogueIndex index;
  CatalogueBlock block = fill_block(index, b.st.cfg.PAT2 + "\\infor.mod", own, 1);
  EXPECT_EQ(block.lines[4], "m45");
  EXPECT_EQ(block.lines[5], "own 1");
  EXPECT_EQ(block.offers[5], Offer::own);
  EXPECT_EQ(block.entries[12], "e8");
  EXPECT_EQ(block.lines[13], "");
  EXPECT_TRUE(block.end_reached);
  EXPECT_EQ(block.last_line, 53);
  EXPECT_EQ(block.offers[4], Offer::library);
}

TEST(History, AModelThatCannotBeKeptIsReplacedOnlyWhenTheStudentSaysSo) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Y" : "N");
    Road r;
    // A plain file in place of the directory makes each keep fail, so Load has to ask before it
    // overwrites the only copy.
    r.put("work/history", "a file where the history goes");
    std::string asked;
    r.keys.ext(kDown).text("\r").then([&] { asked = r.row(25); }).text(yes ? "y" : "n");
    LOAD(r.services, r.st);
    // The question stands on row 25 and is captured before the answer. With n the own source must
    // be untouched, with y the library's replaces it although no copy exists.
    EXPECT_NE(asked.find("Своя модель не сохранена в истории"), std::string::npos) << asked;
    EXPECT_EQ(read(r.root / "work/signal.inc"), yes ? "am source" : kOwn);
  }
}

TEST(History, EditKeepsTheModelBeforeTheEditorWritesOverIt) {
  Road r;
  std::vector<std::string> seen;
  // Replaces the handler of Road. The entries are taken at the moment the editor is called, since
  // a keep after it would already hold the edited text.
  r.runner.handler = [&](const std::string& line, platform::ChildKind) {
    if (line.rfind("ne ", 0) == 0) seen = r.entries();
    return 0;
  };
  EDIT(r.services, r.st);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(read(r.history() / seen[0] / "signal.inc"), kOwn);
  // The editor of this test changes nothing, so the set is the one the entry already holds; it may
  // get a new name but no second entry.
  EDIT(r.services, r.st);
  EXPECT_EQ(r.entries().size(), 1u) << "an unchanged model is not kept twice";
}

// The expression breaks off after the plus sign: a source as it stands in the middle of typing,
// which must be kept even though it cannot be compiled.
const std::string kUnsaved = "{ Two tones, being edited }\r\nfunction SIGNALF(t: extended): extended;\r\nbegin\r\n"
                             "  SIGNALF := 2 +\r\n";

// What the editor saved aside in the installation's directory (ne's "#name"
// on SIGTERM) becomes an unsaved edit of the history, and only a file of the
// user's own that is no link; it goes from there once it is kept.
TEST(History, TheEditorsSavedAsideTextIsKeptAsAnUnsavedEditOnlyFromAFileOfTheUsers) {
  struct Case {
    const char* name;
    std::function<void(OwnBench&)> place;
    Keeping keeping;
  };
  const fs::path aside = kSavedAsideName;
  // The link leads to a file of the same user with the same text, so ownership or content alone
  // would not refuse it. The pipe has no writer: a plain open for reading would wait and hang the
  // test.
  const Case cases[] = {
      {"the editor's file", [&](OwnBench& b) { b.put(aside, kUnsaved); }, Keeping::kept},
      {"none", [](OwnBench&) {}, Keeping::nothing},
      {"a link to a file of the user's", [&](OwnBench& b) { fs::create_symlink(b.root / "outside", b.root / aside); },
       Keeping::nothing},
      {"a directory", [&](OwnBench& b) { fs::create_directories(b.root / aside / "x"); }, Keeping::nothing},
      {"a pipe", [&](OwnBench& b) { ASSERT_EQ(::mkfifo((b.root / aside).c_str(), 0600), 0); }, Keeping::nothing},
      {"past the bound of a kept source",
       [&](OwnBench& b) {
         b.put(aside, "");
         // Grows the file to 67108865 bytes, one past 64 MiB, without writing them.
         fs::resize_file(b.root / aside, (64u << 20) + 1);
       },
       Keeping::failed},
      {"a file where the history goes",
       [&](OwnBench& b) {
         b.put(aside, kUnsaved);
         b.put("work/history", "a file of the student's");
       },
       Keeping::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnBench b;
    b.put("outside", kUnsaved);
    c.place(b);
    // symlink_status looks at the name itself, so a link counts as there whatever it points to.
    const bool there = fs::exists(fs::symlink_status(b.root / aside));
    Kept kept = keep_unsaved_edit(b.root.string(), b.work_dir(), at(9, 15, 0));
    EXPECT_EQ(kept.keeping, c.keeping);
    EXPECT_EQ(read(b.root / "outside"), kUnsaved);
    EXPECT_EQ(read(b.root / "work/signal.inc"), kOwn);
    if (c.keeping != Keeping::kept) {
      EXPECT_EQ(fs::exists(fs::symlink_status(b.root / aside)), there) << "what was not kept stays where it is";
      EXPECT_TRUE(!fs::is_directory(b.history()) || fs::is_empty(b.history()));
      continue;
    }
    EXPECT_FALSE(fs::exists(b.root / aside)) << "kept, it goes";
    ASSERT_EQ(b.entries(), std::vector<std::string>{"20250102-091500-00"});
    const fs::path entry = b.history() / kept.entry;
    EXPECT_EQ(read(entry / "signal.inc"), kUnsaved);
    EXPECT_FALSE(fs::exists(entry / "signal.exe"));
    EXPECT_FALSE(fs::exists(entry / "signal.dat"));
    const std::vector<HistoryEntry> listed = history_entries(b.st.cfg);
    ASSERT_EQ(listed.size(), 1u);
    // The mark "несохранённая: " takes 15 characters of the label, so the title "Two tones, being
    // edited" loses its last word here.
    EXPECT_EQ(platform::cp866_to_utf8(listed[0].label), "Моя 02.01 09:15 несохранённая: Two tones, being");
    EXPECT_EQ(listed[0].kind, EntryKind::unsaved_edit);
    EXPECT_FALSE(listed[0].has_program);
  }
  // Another user's file in a directory they share (a tree's) is theirs.
  if (::geteuid() == 0) {
    OwnBench b;
    b.put(aside, kUnsaved);
    ASSERT_EQ(::chown((b.root / aside).c_str(), 65534, 65534), 0);
    EXPECT_EQ(keep_unsaved_edit(b.root.string(), b.work_dir(), at(9, 15, 0)).keeping, Keeping::nothing);
    EXPECT_TRUE(fs::exists(b.root / aside));
  }
}

// The start keeps the current model, then the unsaved edit, the newest, and
// says on the title screen where Load lists it; one it cannot keep is said
// before the main screen, with where it lies.
TEST(History, TheStartBringsAnUnsavedEditIntoTheHistoryAndSaysSo) {
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "kept" : "the history cannot be written");
    OwnBench b;
    b.config_file(b.full_config());
    b.st.installation_dir = b.root.string();
    b.put(kSavedAsideName, kUnsaved);
    if (!keeps) {
      b.put("work/history", "a file where the history goes");
      // With the demo as the current model there is nothing of the student's to keep, so the
      // message about a model not kept does not mix with the one under test.
      b.put("work/signal.inc", "demo source");  // nothing else to say
    }
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      if (line.find("demo.*") != std::string::npos) b.put("work/signal.inc", "demo source");
      return 0;
    };
    std::string note;
    b.keys.then([&] { note = b.row(22); });
    const std::string shown = b.start_said();
    // The saved text may leave the installation directory only once the history holds it; after a
    // failed keep that file is the student's single copy.
    EXPECT_EQ(fs::exists(b.root / kSavedAsideName), !keeps);
    if (!keeps) {
      EXPECT_NE(shown.find("Несохранённая правка не взята в историю моделей"), std::string::npos) << shown;
      EXPECT_NE(shown.find(kSavedAsideName), std::string::npos) << shown;
      continue;
    }
    ASSERT_EQ(b.entries().size(), 2u);
    // The order must hold even when both keeps fall within one second, where the count at the end
    // of the name decides.
    EXPECT_EQ(read(b.history() / b.entries()[1] / "signal.inc"), kUnsaved) << "the edit is the newest";
    EXPECT_EQ(read(b.history() / b.entries()[0] / "signal.inc"), kOwn);
    EXPECT_NE(note.find("Несохранённая правка цела: Load, Моя "), std::string::npos) << note;
    EXPECT_NE(note.find("несохранённая: Two tones"), std::string::npos) << note;
  }
}

// "Вернуть" on an unsaved edit brings its source back and builds it, as the
// editor's end would have: a source that does not compile shows its listing
// over the samples of the model before it, marked so; one that runs has its own.
TEST(History, AnUnsavedEditComesBackAndIsBuilt) {
  for (bool compiles : {false, true}) {
    SCOPED_TRACE(compiles ? "it compiles" : "half typed");
    Road r;
    // The empty spare is written out only to reach the last parameter, the kind.
    keep_in_history(r.work_dir(), ModelSet{kUnsaved, std::nullopt, std::nullopt}, at(9, 15, 0), {},
                    EntryKind::unsaved_edit);
    bool ran = false;
    // The return value says whether the line could be started, and status is what the program
    // itself ended with. A compilation that finds an error therefore returns 0 with status 1.
    // Status is reset for each line, so that this error does not carry over to the copies, which
    // run for real.
    r.runner.handler = [&](const std::string& line, platform::ChildKind kind) {
      r.runner.status = 0;
      if (line == compile_line(r.st.cfg)) {
        r.put("work/tp.dat", compiles ? "compiled" : "signal.inc(4,18) Error: Illegal expression");
        r.runner.status = compiles ? 0 : 1;
        return 0;
      }
      // The blank after the name picks out the run of the built model from copy lines that mention
      // signal with an extension. A source that did not compile must not get this far.
      if (line.rfind(r.st.cfg.PAT5 + "\\signal ", 0) == 0) {
        ran = true;
        return 0;
      }
      return r.real.EXECDOS(line, kind);
    };
    std::string help;
    r.keys.ext(kDown).ext(kDown).then([&] { help = r.row(25); }).text("\r").text("\r");
    LOAD(r.services, r.st);
    EXPECT_NE(help.find("Несохранённая правка"), std::string::npos) << help;
    EXPECT_EQ(read(r.root / "work/signal.inc"), kUnsaved);
    EXPECT_EQ(r.st.FLAG_E, !compiles);
    EXPECT_EQ(ran, compiles);
    EXPECT_EQ(r.st.samples_of_earlier_model, !compiles);
    EXPECT_EQ(read(r.root / "work/signal.pas"), "frame") << "built in its frame";
  }
}

// The Help's road back names the place the history lies and the item to use.
TEST(History, TheShippedHelpSaysHowToGetAModelBack) {
  const std::string help = read(fs::path(QV_SOURCE_DIR) / "install/help.ctx");
  // read gives an empty string for a file it cannot open; stopping here names that cause in place
  // of four failed searches.
  ASSERT_FALSE(help.empty());
  EXPECT_NE(help.find(std::string("work/") + kHistoryDir), std::string::npos);
  EXPECT_NE(help.find("Вернуть"), std::string::npos);
  EXPECT_NE(help.find("Удалить"), std::string::npos);
  EXPECT_NE(help.find(kSavedAsideName), std::string::npos) << "where an unsaved edit lies until the next start";
}

}  // namespace
}  // namespace qv::workbench
