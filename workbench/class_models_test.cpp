// The class's models: the installation the command belongs to, the names it
// refuses, a teacher's source built with the real compile command and
// installed (or refused with the compiler's message), removal, and Load
// offering them after the library's names.
#include "workbench/class_models.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "workbench/browser.h"
#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using platform::kDown;
using platform::kEnd;
using testing::Bench;
using testing::read;
namespace fs = std::filesystem;

// The exact quotient t / TA matters to the checks below: at half of Ta it is 0.5, which a binary
// number holds without rounding, so the tests may compare it for equality.
const std::string kRamp = "{ A ramp over Ta }\nfunction SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := t / TA;\nend;\n";

// An installation tree with the real interpreter, compile command and frame.
struct ClassBench : Bench {
  // The class directory is only named in CLASSES, not made, so a test can tell from its absence
  // that nothing was installed. copy_file throws when its target exists, so Bench must not bring
  // these three files itself.
  ClassBench() {
    fs::copy_file(QV_COMMAND, root / "prog/command");
    fs::copy_file(QV_TPC, root / "tp/tpc");
    fs::copy_file(QV_FRAME, root / "models/signal.pas");
    // These two names are the library's catalogue: cosine is refused as a class name because of
    // it, and a first class model becomes the third name in Load.
    put("models/infor.mod", "am_tone\r\ncosine\r\n");
    st.cfg.CLASSES = (root / "class").string();
    ::setenv("COMSPEC", (root / "prog/command").c_str(), 1);
  }
  // COMSPEC belongs to the whole process, so only one ClassBench may live at a time; a test that
  // needs several lets each go out of scope before it makes the next.
  ~ClassBench() { ::unsetenv("COMSPEC"); }
  // Both texts are emptied first, so a check after a run sees the messages of that run alone.
  // RunAs{} has change false: the compile and the model run as the test process.
  int run(const std::vector<std::string>& args) {
    out.clear();
    err.clear();
    return run_class_models(args, st.cfg, RunAs{}, out, err);
  }
  std::string out, err;
};

TEST(ClassModels, TheNamesLoadCannotCopyOrTheLibraryHasAreRefused) {
  ClassBench b;
  // Load writes the name unquoted into a copy line for the command interpreter, where a blank, a >
  // or a | would change what the line means, and a slash or .. would lead out of the class's
  // directory. The last entry is one character over the limit: 41 is refused here and 40 accepted
  // below.
  for (std::string name : std::vector<std::string>{"", "../prog/x", "a/b", "a\\b", "..", "two words", "a>b", "a|b", "a*", "a;b", "$HOME",
                           "a\"b", "demo", "signal", "cosine", std::string(41, 'x')}) {
    EXPECT_TRUE(refused_class_name(b.st.cfg, name).has_value()) << name;
  }
  for (std::string name : std::vector<std::string>{"ramp", "lab-3_step", "Модель", std::string(40, 'x')})
    EXPECT_FALSE(refused_class_name(b.st.cfg, name).has_value()) << name;
}

TEST(ClassModels, AModelIsCompiledRunAndInstalledWithItsCatalogueLineOnce) {
  ClassBench b;
  b.put("ramp.inc", kRamp);
  fs::create_directories(b.root / "class");
  b.put("class/infor.mod", "earlier\r\n");  // a class catalogue of before, kept as it stands
  // Under this mask a file created with 0666 would come out as 0600, so the modes checked below
  // hold only if the install sets them itself. The mask is process-wide and is put back right
  // after the run.
  const mode_t was = ::umask(077);          // whoever installs, every student reads
  EXPECT_EQ(b.run({"add", "ramp", (b.root / "ramp.inc").string(), "--ta", "10"}), 0) << b.err;
  ::umask(was);
  EXPECT_NE(b.out.find("added ramp in " + b.st.cfg.CLASSES), std::string::npos) << b.out;
  EXPECT_EQ(read(b.root / "class/ramp.inc"), kRamp);
  EXPECT_EQ(read(b.root / "class/infor.mod"), "earlier\r\nramp\r\n");
  sp::Signal s;
  // 515 is the record count of a whole sample file, the same number that the refusal of a short
  // file names.
  ASSERT_EQ(sp::load_sample_file((b.root / "class/ramp.dat").string(), s), 515);
  EXPECT_EQ(s.TA, 10);
  // Sample 256 lies at the middle of Ta: t = 5 of 10 ms gives 5 / 10 = 0.5.
  EXPECT_EQ(s.X[256][0], 0.5L);
  // The empty name leaves the path at the class directory itself, so its own mode is checked too:
  // students must be able to enter it as well as read the files.
  for (auto [file, mode] : {std::pair<const char*, unsigned>{"ramp.inc", 0644}, {"ramp.exe", 0755}, {"ramp.dat", 0644},
                            {"infor.mod", 0644}, {"", 0755}}) {
    struct stat st {};
    ASSERT_EQ(::stat((b.root / "class" / file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, mode) << file;
  }
  EXPECT_EQ(class_model_names(b.st.cfg), (std::vector<std::string>{"earlier", "ramp"}));

  // Only the comment line is replaced: substr keeps everything after the first line end, so the
  // function stays the same and Ta alone changes the samples. The second add also uses the other
  // spelling of the option, --ta=2.
  b.put("ramp.inc", "{ A steeper ramp }\n" + kRamp.substr(kRamp.find('\n') + 1));
  EXPECT_EQ(b.run({"add", "ramp", (b.root / "ramp.inc").string(), "--ta=2"}), 0) << b.err;
  EXPECT_NE(b.out.find("updated ramp"), std::string::npos) << b.out;
  // An update replaces the three files but must not list the name a second time.
  EXPECT_EQ(read(b.root / "class/infor.mod"), "earlier\r\nramp\r\n");
  ASSERT_EQ(sp::load_sample_file((b.root / "class/ramp.dat").string(), s), 515);
  EXPECT_EQ(s.TA, 2);

  EXPECT_EQ(b.run({"remove", "ramp"}), 0) << b.err;
  EXPECT_EQ(read(b.root / "class/infor.mod"), "earlier\r\n");
  for (const char* f : {"ramp.inc", "ramp.exe", "ramp.dat"}) EXPECT_FALSE(fs::exists(b.root / "class" / f)) << f;
  // The catalogue decides what can be removed: once the name is out of it, a second remove is a
  // refusal with status 1, not a silent success.
  EXPECT_EQ(b.run({"remove", "ramp"}), 1);
  EXPECT_NE(b.err.find("no model of the class"), std::string::npos) << b.err;

  // The package's place at first: the directories above are made too, open to all.
  b.st.cfg.CLASSES = (b.root / "local/lib/qv5/models").string();
  ::umask(077);
  EXPECT_EQ(b.run({"add", "ramp", (b.root / "ramp.inc").string(), "--ta", "10"}), 0) << b.err;
  ::umask(was);
  // With the mask at 077 a plain mkdir would give 0700 and shut the students out at the first
  // closed directory, however open the files below it are.
  for (const char* dir : {"local", "local/lib/qv5", "local/lib/qv5/models"}) {
    struct stat st {};
    ASSERT_EQ(::stat((b.root / dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << dir;
  }
}

TEST(ClassModels, AModelThatDoesNotBuildOrRunIsRefusedAndNothingInstalled) {
  struct Case {
    const char* name;
    std::string source;
    const char* says;
  } cases[] = {
      {"a typo", "function SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := coz(t);\nend;\n",
       "does not compile:\nsignal.inc(3,14) Error: Identifier not found \"coz\""},
      {"a division by zero at Ta / 2", "function SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := 1 / (t - TA / 2);\nend;\n",
       "stops when it runs at Ta = 10 ms (exit status 200):\nRuntime error 200"},
      {"a model that never ends", "function SIGNALF(t: extended): extended;\nbegin\n  while t >= 0 do t := t + 1;\n  SIGNALF := t;\nend;\n",
       "did not end within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassBench b;
    b.put("m.inc", c.source);
    ModelSet set;
    // Called directly because the command line has no option for the time limit; one second keeps
    // the endless model from holding the test for the default 30.
    std::optional<std::string> why = build_class_model(b.st.cfg, (b.root / "m.inc").string(), 10, RunAs{}, set, 1);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(c.says), std::string::npos) << *why;
  }
  ClassBench b;
  b.put("m.inc", cases[0].source);
  EXPECT_EQ(b.run({"add", "m", (b.root / "m.inc").string(), "--ta", "10"}), 1);
  EXPECT_NE(b.err.find("Error: Identifier not found"), std::string::npos) << b.err;
  // The build comes before any install step, so a refused source does not even leave an empty
  // class directory.
  EXPECT_FALSE(fs::exists(b.root / "class"));
  // Status 2 is for the command line itself: no --ta, a Ta that is not accepted, no source, an
  // unknown verb, nothing at all. A well-formed line whose file is missing gives 1, as the next
  // check shows.
  for (auto args : std::vector<std::vector<std::string>>{{"add", "m", "m.inc"}, {"add", "m", "m.inc", "--ta", "3"},
                                                         {"add", "m"}, {"drop", "m"}, {}}) {
    EXPECT_EQ(b.run(args), 2);
  }
  EXPECT_EQ(b.run({"add", "m", (b.root / "missing.inc").string(), "--ta", "10"}), 1);
  EXPECT_NE(b.err.find("missing.inc: No such file"), std::string::npos) << b.err;
}

// A model that forks and ends well leaves its child behind: it must not live
// on as the teacher (or as root) after the command said the model was added.
TEST(ClassModels, WhatAModelStartedEndsWithIt) {
  // SIGNALF is called once per sample, so the typed constant FORKED, which keeps its value between
  // calls, limits the model to one child. SECOND is laid out as the kernel's time structure: 1
  // second, 0 nanoseconds. The parent goes on and returns good samples, so the build itself
  // succeeds.
  const std::string forks =
      "{ Leaves a child that sleeps for good }\n"
      "function fpFork: longint; external name 'FPC_SYSC_FORK';\n"
      "function fpNanoSleep(req, rem: pointer): longint; external name 'FPC_SYSC_NANOSLEEP';\n"
      "const FORKED: boolean = false; SECOND: array[0..1] of int64 = (1, 0);\n"
      "function SIGNALF(t: extended): extended;\nbegin\n"
      "  if not FORKED then begin\n    FORKED := true;\n"
      "    if fpFork = 0 then while true do fpNanoSleep(@SECOND, nil);\n  end;\n"
      "  SIGNALF := t;\nend;\n";
  // In a process of its own that adopts what is orphaned below it, so that
  // a child left behind is seen here, and ended.
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  // The helper reports through its exit status: 0 no child left, 1 a child was found alive and
  // killed, 2 the model was refused, 3 children remained after the wait but none was found in
  // /proc. It leaves by _exit so that it never runs on into the test framework's code.
  if (helper == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ClassBench b;
    b.put("m.inc", forks);
    ModelSet set;
    std::optional<std::string> why = build_class_model(b.st.cfg, (b.root / "m.inc").string(), 10, RunAs{}, set, 20);
    if (why) ::_exit(2);
    int left = 0;
    // A killed child may take a moment to be reaped, so this polls up to 200 times with 10 ms
    // pauses, about 2 s. waitpid gives a negative result when no child exists, 0 while one still
    // runs, and a pid when it has just collected one, after which it asks again at once.
    for (int i = 0; i < 200; ++i) {
      pid_t done = ::waitpid(-1, nullptr, WNOHANG);
      if (done < 0) ::_exit(0);  // no child left
      if (done == 0) ::usleep(10000);
    }
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      std::ifstream status(e.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        // Adopted orphans carry the helper's pid as their parent. The entry /proc/self shows the
        // helper's own parent instead, so it does not match and stoi sees only numeric names.
        if (line == "PPid:\t" + std::to_string(::getpid())) {
          ::kill(std::stoi(e.path().filename().string()), SIGKILL);
          ++left;
        }
      }
    }
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    ::_exit(left > 0 ? 1 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  // The two known failures are named first; the last check also catches status 3.
  EXPECT_NE(WEXITSTATUS(status), 2) << "the model was refused";
  EXPECT_NE(WEXITSTATUS(status), 1) << "the model's child lived on";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ClassModels, TheInstallationIsTheTreeTheCommandLiesInOrThePackagesSharedOne) {
  ClassBench b;
  const std::string prog = (b.root / "prog").string();
  // The same c goes through all the calls below, so each successful one must overwrite what the
  // one before it left in CLASSES.
  Config c;
  // The package's shared tree holds no config.tps: its class's models go to the package's place.
  ASSERT_FALSE(class_installation(prog, "/usr/local/lib/qv5/models", c).has_value());
  EXPECT_EQ(c.PAT2, (b.root / "models").string());
  EXPECT_EQ(c.PAT3, (b.root / "tp").string());
  EXPECT_EQ(c.CLASSES, "/usr/local/lib/qv5/models");
  // A tree: line 9 of its config.tps.
  b.config_file(b.full_config() + b.st.cfg.CLASSES + "\r\n");
  ASSERT_FALSE(class_installation(prog, "/usr/local/lib/qv5/models", c).has_value());
  EXPECT_EQ(c.CLASSES, b.st.cfg.CLASSES);
  struct Case {
    const char* name;
    std::string config;
    const char* says;
  } cases[] = {
      {"no line 9", b.full_config(), "line 9 names no directory"},
      {"a relative line 9", b.full_config() + "class\r\n", "строка 9"},
      {"another tree's config", "t\r\n/elsewhere/prog\r\n/m\r\n/t\r\n/b\r\n/w\r\n1\r\n1\r\n/c\r\n", "строка 2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    b.config_file(k.config);
    std::optional<std::string> why = class_installation(prog, "/usr/local/lib/qv5/models", c);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(k.says), std::string::npos) << *why;
  }
  // With neither config.tps nor the frame in models, the tree counts neither as an installation
  // nor as the package's shared one, and the command has to refuse it.
  fs::remove(b.root / "config.tps");
  fs::remove(b.root / "models/signal.pas");
  EXPECT_TRUE(class_installation(prog, "/usr/local/lib/qv5/models", c).has_value());
}

// A table the teacher made with qvdat: its samples with the pass-through program.
TEST(ClassModels, ASampleFileBecomesAModelWithThePassThroughProgram) {
  // The vorn put here is plain text that could not run, so the add must take the program by
  // copying it byte for byte, without starting it.
  ClassBench b;
  b.put("prog/vorn", "the pass-through program");
  b.put("prog/vorn.pas", "program vorn;\r\nbegin\r\nend.\r\n");
  std::vector<long double> y(sp::kSamples);
  // The values cycle through -3 to 3, which agrees with the bounds 3 and -3 written after the
  // samples.
  for (int i = 0; i < sp::kSamples; ++i) y[i] = i % 7 - 3;
  const std::string table = (b.root / "voice.dat").string();
  ASSERT_TRUE(sp::write_sample_file(table, 11.61L, y, 3, -3));
  EXPECT_EQ(b.run({"add", "voice", "--samples", table}), 0) << b.err;
  EXPECT_NE(b.out.find("added voice in " + b.st.cfg.CLASSES + ": took the samples of " + table), std::string::npos) << b.out;
  EXPECT_EQ(read(b.root / "class/voice.exe"), "the pass-through program");
  EXPECT_EQ(read(b.root / "class/voice.dat"), read(table));
  const std::string inc = read(b.root / "class/voice.inc");
  // rfind with position 0 tests the beginning only: the comment has to be the first line, and the
  // next check wants vorn.pas unchanged at the end.
  EXPECT_EQ(inc.rfind("{ отсчёты voice.dat, Ta 11.61 мс }\r\n", 0), 0u) << inc;
  const std::string vorn_pas = read(b.root / "prog/vorn.pas");
  EXPECT_EQ(inc.substr(inc.size() - vorn_pas.size()), vorn_pas) << inc;
  EXPECT_EQ(class_model_names(b.st.cfg), (std::vector<std::string>{"voice"}));
  ModelSet loaded{inc, read(b.root / "class/voice.exe"), read(b.root / "class/voice.dat")};
  EXPECT_FALSE(own_model(b.st.cfg, loaded));  // a class model, as a compiled one is

  const std::string good = read(table);
  // Overwrites one record of a good file and leaves its length alone, so only the value can be the
  // reason for a refusal. Record 0 is Ta and record 9 is sample 9.
  auto with_record = [&](int i, long double v) {
    std::string bytes = good;
    const auto r = sp::encode_extended(v);
    bytes.replace(static_cast<size_t>(i) * sp::kRecordBytes, sp::kRecordBytes, reinterpret_cast<const char*>(r.data()), r.size());
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"a CSV given in its place", "1.5\n2.5\n", "no sample file as qvdat from-csv, from-scope or from-wav writes one (8 bytes, fewer than the 515 records"},
      {"the bounds cut off", good.substr(0, 514 * sp::kRecordBytes), "fewer than the 515 records"},
      {"a Ta of 0", with_record(0, 0), "Ta, is no positive time"},
      {"an infinite sample", with_record(9, std::numeric_limits<long double>::infinity()), "sample 9 is infinite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.put("bad.dat", c.bytes);
    EXPECT_EQ(b.run({"add", "bad", "--samples", (b.root / "bad.dat").string()}), 1);
    EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
    EXPECT_FALSE(fs::exists(b.root / "class/bad.dat"));
  }
  EXPECT_EQ(b.run({"add", "bad", "--samples", (b.root / "missing.dat").string()}), 1);
  EXPECT_NE(b.err.find("missing.dat: No such file"), std::string::npos) << b.err;
  // Samples bring their own Ta and take the place of a source, so --samples excludes both --ta and
  // a source file, and still needs a name.
  for (auto args : std::vector<std::vector<std::string>>{{"add", "voice", "--samples", table, "--ta", "10"},
                                                         {"add", "--samples", table},
                                                         {"add", "voice", "x.inc", "--samples", table}}) {
    EXPECT_EQ(b.run(args), 2) << args.size();
  }
  EXPECT_EQ(class_model_names(b.st.cfg), (std::vector<std::string>{"voice"}));
}

// Load: the class's names after the library's, each copied from the class's directory.
TEST(ClassModels, LoadOffersTheClassModelsAfterTheLibrarys) {
  ClassBench b;
  b.put("ramp.inc", kRamp);
  ASSERT_EQ(b.run({"add", "ramp", (b.root / "ramp.inc").string(), "--ta", "10"}), 0) << b.err;
  std::string page;
  // The rows are read from inside the key script, while Load's list is still on the screen; after
  // LOAD returns the list may be gone.
  b.keys.then([&] {
    for (int r = 7; r <= 22; ++r) page += b.row(r) + "\n";
  });
  b.keys.ext(kDown).ext(kDown).ext(kDown).text("\r");  // the third name
  LOAD(b.services, b.st);
  EXPECT_LT(page.find("cosine"), page.find("ramp")) << page;
  ASSERT_GE(b.lines().size(), 1u);
  // The wildcard brings over source, program and samples in one line, renamed to signal.* in the
  // working directory.
  EXPECT_EQ(b.lines()[0], "copy " + b.st.cfg.CLASSES + "\\ramp.*  " + b.st.cfg.PAT5 + "\\signal.*  > nul");

  // A directory that others may write is not offered: its programs would run.
  for (const char* open_to_all : {"class", "class/infor.mod"}) {
    // Each pass opens one of the two and puts its mode back at the end, so the second pass shows
    // that a writable catalogue is enough by itself, with the directory at 0755 again.
    SCOPED_TRACE(open_to_all);
    ::chmod((b.root / open_to_all).c_str(), 0777);
    std::string shown;
    b.keys.then([&] {
      for (int r = 7; r <= 22; ++r) shown += b.row(r) + "\n";
    });
    // Escape leaves the list without choosing, since there is no class model to pick.
    b.keys.ch(27);
    LOAD(b.services, b.st);
    EXPECT_EQ(shown.find("ramp"), std::string::npos) << shown;
    ::chmod((b.root / open_to_all).c_str(), std::string(open_to_all) == "class" ? 0755 : 0644);
  }

  // A class model as it stands is no model of the student's own.
  fs::copy_file(b.root / "class/ramp.inc", b.root / "work/signal.inc");
  bool too_big = false;
  // Load's copy line was not carried out in this bench, or the copy_file above would have thrown
  // on an existing signal.inc. The unchanged source is enough for own_model to recognise the
  // class's model.
  std::optional<ModelSet> current = read_model_set((b.root / "work").string(), too_big);
  ASSERT_TRUE(current.has_value());
  EXPECT_FALSE(own_model(b.st.cfg, *current));
}

}  // namespace
}  // namespace qv::workbench
