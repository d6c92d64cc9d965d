// The command interpreter: the parse of the lines the programs build, the
// built-ins on a real directory, redirection, and finding programs.
#include "platform/exec/interpreter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/exec/posix_system.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using Kind = Command::Kind;

// ---------------------------------------------------------------------------
// Parsing

struct ParseCase {
  const char* line;
  std::optional<Command> expected;
};

// Builds an expected Command in the member order of the struct: kind, program, args, output.
// Leaving out the last argument means the line must parse without a redirection.
Command cmd(Kind kind, std::string program, std::vector<std::string> args,
            std::optional<Redirection> out = std::nullopt) {
  return Command{kind, std::move(program), std::move(args), std::move(out)};
}

TEST(ParseLine, TurnsLinesIntoCommands) {
  // The parser keeps the file name as written, so "nul" is an ordinary path at this stage and ">
  // NUL" is expected back as "NUL".
  const Redirection nul{"nul", false};
  // Built-in rows leave the program empty, while program rows keep the word with its slashes
  // turned. A redirection takes just the next word: "prog a >> log b" gives the arguments a and b
  // and appends to log. With two redirections the last one counts, and a ">" followed by another
  // ">" or by the end of the line gives nullopt.
  const std::vector<ParseCase> cases = {
      // the lines the programs build, blanks as they build them
      {"erase D\\signal.*  > nul", cmd(Kind::erase, "", {"D/signal.*"}, nul)},
      {"copy D\\demo.* W\\signal.* > nul", cmd(Kind::copy, "", {"D/demo.*", "W/signal.*"}, nul)},
      {"copy D\\x.*  W\\signal.* ", cmd(Kind::copy, "", {"D/x.*", "W/signal.*"})},
      {"D\\tp\\tpc  W\\signal.pas > W\\tp.dat",
       cmd(Kind::program, "D/tp/tpc", {"W/signal.pas"}, Redirection{"W/tp.dat", false})},
      {"W\\signal  1 W", cmd(Kind::program, "W/signal", {"1", "W"})},
      {"ne W\\signal.inc", cmd(Kind::program, "ne", {"W/signal.inc"})},
      {"P\\Mouse_qv > nul", cmd(Kind::program, "P/Mouse_qv", {}, nul)},
      // built-in names in any case, the null device in any case
      {"COPY a b > NUL", cmd(Kind::copy, "", {"a", "b"}, Redirection{"NUL", false})},
      {"Erase x >Nul", cmd(Kind::erase, "", {"x"}, Redirection{"Nul", false})},
      {"copyx a", cmd(Kind::program, "copyx", {"a"})},
      // redirection written against its neighbours, appending, blanks of all kinds
      {"prog>out", cmd(Kind::program, "prog", {}, Redirection{"out", false})},
      {"prog a >> log b", cmd(Kind::program, "prog", {"a", "b"}, Redirection{"log", true})},
      {"prog > one > two", cmd(Kind::program, "prog", {}, Redirection{"two", false})},
      {"\tprog\t a \r\n", cmd(Kind::program, "prog", {"a"})},
      // what a shell would act on is plain text here
      {"a; touch X", cmd(Kind::program, "a;", {"touch", "X"})},
      {"echo $(id) `id` | y && z < w (v) *?", cmd(Kind::program, "echo", {"$(id)", "`id`", "|", "y", "&&", "z", "<", "w", "(v)", "*?"})},
      // nothing to do
      {"", cmd(Kind::nothing, "", {})},
      {"   ", cmd(Kind::nothing, "", {})},
      {"> made", cmd(Kind::nothing, "", {}, Redirection{"made", false})},
      // quoted runs: paths with blanks stay one word, also as the program or
      // the redirection's file; a quoted ">" is a character; "" inside quotes
      // is one quote; a quote mid-word joins the runs; a line may end inside one
      {"copy \"D x\\signal.pas\" \"W y\\signal.pas\" > nul",
       cmd(Kind::copy, "", {"D x/signal.pas", "W y/signal.pas"}, nul)},
      {"\"T x\\tpc\"  \"W y\\signal.pas\" > \"W y\\tp.dat\"",
       cmd(Kind::program, "T x/tpc", {"W y/signal.pas"}, Redirection{"W y/tp.dat", false})},
      {"prog \"a>b\" \"a\"\"b\" \"\" x\"y z\"w \"open end",
       cmd(Kind::program, "prog", {"a>b", "a\"b", "", "xy zw", "open end"})},
      {"prog >\"\"", cmd(Kind::program, "prog", {}, Redirection{"", false})},
      // a redirection that names no file
      {"copy a b >", std::nullopt},
      {"prog > > x", std::nullopt},
      {"prog >>> x", std::nullopt},
  };
  // The comparison covers the whole Command, the append flag included. EXPECT rather than ASSERT
  // lets the remaining lines run after a mismatch.
  for (const ParseCase& c : cases) EXPECT_EQ(parse_line(c.line), c.expected) << "line: \"" << c.line << "\"";
}

TEST(DosWord, LeavesPlainWordsAloneAndQuotesTheRestSoThatTheyParseBack) {
  EXPECT_EQ(dos_word("W\\signal.pas"), "W\\signal.pas");
  EXPECT_EQ(dos_word("/home/u/qv5/work/signal.*"), "/home/u/qv5/work/signal.*");
  EXPECT_EQ(dos_word("/home/s/my lab/qv5"), "\"/home/s/my lab/qv5\"");
  // Texts that need quotes are mixed with one that does not ("x;y|z"), and both kinds must come
  // back unchanged apart from the slashes. For example, a text holding one quote in the middle is
  // wrapped in quotes with that quote doubled, and the parser reads the pair as one again.
  for (std::string text : {"/home/s/my lab/qv5/work", "", "a>b", "q\"uote", "\"", "\"\"", " lead and trail ",
                           "tab\there", "/home/s/лаб 1/qv5", "a\\b c", ">", "x;y|z"}) {
    // The word stands between two others so that errors at its edges show: an empty text written
    // without quotes would vanish and leave one argument, and a missing closing quote would pull
    // "next" into the word.
    auto parsed = parse_line("prog " + dos_word(text) + " next");
    // parse_line turns backslashes even inside quotes, so "a\b c" comes back as "a/b c" and the
    // expectation has to be converted the same way.
    std::string slashed = text;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->args, (std::vector<std::string>{slashed, "next"})) << text;
  }
}

TEST(NullDevice, IsNulInEveryDirectoryAndCase) {
  // One extension or a trailing colon still names the device, and so does any directory in front
  // of it.
  for (const char* name : {"nul", "NUL", "Nul", "W/nul", "/a/b/NuL", "nul.txt", "nul:"}) {
    EXPECT_TRUE(is_null_device(name)) << name;
  }
  // The near misses: a longer name, "nul" used as a directory, and two extensions, since "nul.a.b"
  // has the base name "nul.a".
  for (const char* name : {"null", "nulx", "anul", "nul/x", "W/nul.a.b", ""}) {
    EXPECT_FALSE(is_null_device(name)) << name;
  }
}

// ---------------------------------------------------------------------------
// Finding programs, against a system that knows which files may be executed.

class LookupSystem : public System {
 public:
  // Paths are compared as exact strings with no normalising, so "./ne" and "ne" are different
  // entries here. The lookup cases depend on that to tell which spelling was tried.
  std::set<std::string> executables;
  // nullopt stands for a PATH that is not set at all, which is a different case from an empty one.
  std::optional<std::string> path;
  Entry entry(const std::string& p) override { return executables.count(p) ? Entry::file : Entry::none; }
  bool is_link(const std::string&) override { return false; }
  bool executable(const std::string& p) override { return executables.count(p) > 0; }
  std::optional<std::vector<std::string>> list(const std::string&) override { return std::nullopt; }
  bool same_file(const std::string&, const std::string&) override { return false; }
  // Copies, listings and removals fail here, so a test on this system can succeed only through
  // program lookup and running.
  CopyResult copy_file(const std::string&, const std::string&) override { return CopyResult::source_failed; }
  std::vector<CopyResult> copy_files(const CopyPlan& plan) override {
    // Keeps the rule of the interface that there is one result for each pair of the plan.
    return std::vector<CopyResult>(plan.size(), CopyResult::source_failed);
  }
  bool remove_file(const std::string&) override { return false; }
  std::optional<std::string> environment(const std::string& name) override {
    return name == "PATH" ? path : std::nullopt;
  }
  // Claims success but diverts nothing: redirected text would still end up in output.
  bool redirect_output(const std::string&, bool) override { return true; }
  void end_redirection() override {}
  void write_output(std::string_view text) override { output += text; }
  std::optional<int> run(const std::string& p, const std::vector<std::string>& argv) override {
    // Nothing is started; the call is recorded. The status 5 is neither 0 nor 1, the values the
    // interpreter gives by itself, so a 5 from run_line must have come through here.
    runs.push_back(argv);
    ran = p;
    return 5;
  }
  std::string output;
  // The path of the latest run, kept apart from its argument vector because run receives the two
  // separately.
  std::string ran;
  // One argument vector per call, in order, so its size also tells whether a program was started
  // at all.
  std::vector<std::vector<std::string>> runs;
};

TEST(FindProgram, TriesTheNameThenExeAndSearchesPathForBareNames) {
  struct Case {
    std::string word;
    std::set<std::string> executables;
    std::optional<std::string> path;
    std::optional<std::string> expected;
  };
  // The order of the search is what counts. The name as given beats the one with ".exe", but both
  // are tried in one directory before the next: with PATH "/opt/x:/usr/bin", "/opt/x/ne.exe" wins
  // over "/usr/bin/ne". The last row shows that an unset PATH still leads to a search that
  // includes /bin.
  const std::vector<Case> cases = {
      {"w/signal", {"w/signal.exe"}, "/bin", "w/signal.exe"},
      {"w/signal", {"w/signal", "w/signal.exe"}, "/bin", "w/signal"},
      {"w/signal", {"/bin/w/signal"}, "/bin", std::nullopt},  // a directory part is never searched
      {"ne", {"/usr/bin/ne"}, "/opt/x:/usr/bin", "/usr/bin/ne"},
      {"ne", {"/opt/x/ne.exe", "/usr/bin/ne"}, "/opt/x:/usr/bin", "/opt/x/ne.exe"},
      {"ne", {"./ne"}, "/usr/bin::/bin", "./ne"},  // an empty entry is the current directory
      {"ne", {"ne"}, "/usr/bin", std::nullopt},  // the current directory only when PATH says so
      {"ls", {"/bin/ls"}, std::nullopt, "/bin/ls"},
  };
  for (const Case& c : cases) {
    LookupSystem system;
    system.executables = c.executables;
    system.path = c.path;
    EXPECT_EQ(find_program(c.word, system), c.expected) << c.word << " with PATH " << c.path.value_or("(unset)");
  }
}

TEST(Execute, RunsTheProgramWithItsArgumentsAndGivesItsStatus) {
  LookupSystem system;
  system.executables = {"w/signal.exe"};
  // The two blanks between the words must not produce an empty argument, and the program is found
  // only by adding ".exe".
  EXPECT_EQ(run_line("w\\signal  10 w", system), 5);
  ASSERT_EQ(system.runs.size(), 1u);
  EXPECT_EQ(system.ran, "w/signal.exe");
  // The first argument is the path that was found, extension included, not the word typed on the
  // line.
  EXPECT_EQ(system.runs[0], (std::vector<std::string>{"w/signal.exe", "10", "w"}));

  // A program that is not found gives 1 and a message, and run is not reached: the count of runs
  // below stays at 1 from the line before.
  EXPECT_EQ(run_line("w\\missing 1", system), 1);
  EXPECT_EQ(system.output, "Bad command or file name\n");
  EXPECT_EQ(system.runs.size(), 1u);
}

// ---------------------------------------------------------------------------
// The built-ins and redirection on a real directory

// The real system with the console kept for the test to read.
class RecordingPosixSystem : public PosixSystem {
 public:
  // Grows over all the lines a test runs, so a test that checks for an exact or a fresh message
  // clears it first or makes sure nothing was written before.
  std::string console;

 protected:
  // Receives the interpreter's own text while no redirection is in force. Tests use an empty
  // console as proof that a report went to the file or the null device.
  void write_console(std::string_view text) override { console += text; }
};

class InterpreterOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
    // modifiable string, and root_ is set only after the call.
    std::string pattern = (fs::temp_directory_path() / "qv-exec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "D");
    fs::create_directory(root_ / "W");
  }
  // remove_all deletes symbolic links without following them, so links planted by a test do not
  // lead the cleanup elsewhere.
  void TearDown() override { fs::remove_all(root_); }

  // A path under the test's directory as the programs write it: with backslashes.
  std::string dos(const std::string& relative) const {
    // The path is joined but not normalised, so ".." parts reach the interpreter as the test wrote
    // them.
    std::string p = (root_ / relative).string();
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
  // The same path with forward slashes, which is how the interpreter's messages show it after
  // parsing.
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  // perms::none is the marker for "leave the permissions the file was created with"; it cannot be
  // used to ask for a file without any permissions.
  void put(const std::string& relative, const std::string& content, fs::perms perms = fs::perms::none) const {
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the permissions change.
    std::ofstream(root_ / relative, std::ios::binary) << content;
    if (perms != fs::perms::none) fs::permissions(root_ / relative, perms);
  }
  // A file that does not exist also reads as an empty string, so where an empty result matters the
  // test checks existence separately.
  std::string get(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A snapshot of names and contents. Comparing two of them also catches files that should not be
  // there, such as a leftover scratch file.
  std::map<std::string, std::string> files(const std::string& dir) const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / dir)) {
      // Anything that is not a regular file, links followed, is shown as "<dir>" without looking
      // inside.
      out[e.path().filename().string()] = e.is_regular_file() ? get(dir + "/" + e.path().filename().string()) : "<dir>";
    }
    return out;
  }
  int run(const std::string& line) { return run_line(line, system_); }

  fs::path root_;
  RecordingPosixSystem system_;
};

TEST_F(InterpreterOnDisk, CopiesEveryFileOfABaseNameUnderTheNewBaseName) {
  put("D/demo.inc", "source");
  put("D/demo.exe", "program", fs::perms::owner_all);
  put("D/demo.dat", "samples");
  // Neighbours that must not be taken: "demox" merely begins with the base name, "demo.old.inc"
  // has the base name "demo.old" because the last dot splits it, and "demo.dir" is a directory.
  put("D/demox.inc", "not the same base");
  put("D/demo.old.inc", "base name demo.old");
  fs::create_directory(root_ / "D/demo.dir");
  put("W/signal.inc", "old source");
  put("W/signal.txt", "kept");

  EXPECT_EQ(run("copy " + dos("D/demo.*") + " " + dos("W/signal.*") + " > nul"), 0);

  // signal.txt survives because no source file has that extension: the copy replaces matching
  // names and does not clear the other files of the target base name.
  std::map<std::string, std::string> expected = {{"signal.inc", "source"},
                                                 {"signal.exe", "program"},
                                                 {"signal.dat", "samples"},
                                                 {"signal.txt", "kept"}};
  EXPECT_EQ(files("W"), expected);
  EXPECT_TRUE((fs::status(root_ / "W/signal.exe").permissions() & fs::perms::owner_exec) != fs::perms::none)
      << "a copied program must stay executable";
  EXPECT_EQ(system_.console, "") << "> nul hides the report";
}

TEST_F(InterpreterOnDisk, CopyOfNothingChangesNothingAndSaysSo) {
  put("W/signal.inc", "current");
  const auto before = files("W");

  EXPECT_EQ(run("copy " + dos("D/none.*") + "  " + dos("W/signal.*") + " "), 1);
  EXPECT_EQ(files("W"), before);
  // The name in the message has forward slashes although the line had backslashes, since parsing
  // has already converted it.
  EXPECT_NE(system_.console.find("File not found - " + path("D/none.*")), std::string::npos) << system_.console;

  system_.console.clear();
  // Redirecting to the null device hides the complaint but must not change the exit status.
  EXPECT_EQ(run("copy " + dos("D/none.*") + "  " + dos("W/signal.*") + "  > nul"), 1);
  EXPECT_EQ(files("W"), before);
  EXPECT_EQ(system_.console, "");
}

TEST_F(InterpreterOnDisk, CopiesOneFileOverAnotherAndNeverOntoItself) {
  put("D/signal.pas", "frame");
  // Longer than the new content, so a copy that wrote over the old bytes without cutting the file
  // would leave a visible tail.
  put("W/signal.pas", "older frame that is longer");
  EXPECT_EQ(run("copy " + dos("D/signal.pas") + " " + dos("W/signal.pas") + " > nul"), 0);
  EXPECT_EQ(get("W/signal.pas"), "frame");

  // the same file by two names: DOS refuses, and the file keeps its bytes
  EXPECT_EQ(run("copy " + dos("W/signal.pas") + " " + dos("W/../W/signal.pas")), 1);
  EXPECT_EQ(get("W/signal.pas"), "frame");
  EXPECT_NE(system_.console.find("cannot be copied onto itself"), std::string::npos);
}

TEST_F(InterpreterOnDisk, CopiesIntoADirectoryAndGivesOneFileTheNewBaseName) {
  put("D/vorn.pas", "pass-through");
  EXPECT_EQ(run("copy " + dos("D/vorn.pas") + " " + dos("W")), 0);
  EXPECT_EQ(get("W/vorn.pas"), "pass-through");
  // With ".*" as the target the extension comes from the source: vorn.pas becomes signal.pas.
  EXPECT_EQ(run("copy " + dos("D/vorn.pas") + " " + dos("W/signal.*")), 0);
  EXPECT_EQ(get("W/signal.pas"), "pass-through");
}

TEST_F(InterpreterOnDisk, NamesWithBlanksDotsAndWildcardsAreJustNames) {
  put("D/my.inc", "my");
  put("D/a..b.inc", "dots");
  put("x.inc", "above D");
  put("W/signal.inc", "current");

  // a catalogue name with a blank splits the line into too many parameters
  EXPECT_EQ(run("copy " + dos("D/my model.*") + "  " + dos("W/signal.*") + " "), 1);
  EXPECT_EQ(get("W/signal.inc"), "current");
  EXPECT_NE(system_.console.find("Too many parameters"), std::string::npos);

  // dots inside a base name, and ".." as a directory, mean what they say
  EXPECT_EQ(run("copy " + dos("D/a..b.*") + " " + dos("W/s.*")), 0);
  EXPECT_EQ(get("W/s.inc"), "dots");
  // The base name is taken from the last component only, so this looks for "x" in the directory
  // above D and finds x.inc.
  EXPECT_EQ(run("copy " + dos("D/../x.*") + " " + dos("W/up.*")), 0);
  EXPECT_EQ(get("W/up.inc"), "above D");

  // a wildcard anywhere but the ".*" suffix matches nothing
  for (const char* source : {"D/m*.inc", "D/*.*", "D/my.in?"}) {
    EXPECT_EQ(run(std::string("copy ") + dos(source) + " " + dos("W/z.inc")), 1) << source;
  }
  EXPECT_FALSE(fs::exists(root_ / "W/z.inc"));
}

TEST_F(InterpreterOnDisk, ErasesOneFileOrEveryFileOfABaseName) {
  put("W/signal.inc", "a");
  put("W/signal.exe", "b");
  put("W/signal.dat", "c");
  put("W/signalx.inc", "other base");
  put("W/tp.dat", "listing");
  // A directory whose name fits the pattern; it must neither be removed nor make the erase fail.
  fs::create_directory(root_ / "W/signal.d");

  EXPECT_EQ(run("erase " + dos("W/signal.*") + "  > nul"), 0);
  std::map<std::string, std::string> expected = {{"signalx.inc", "other base"}, {"tp.dat", "listing"}, {"signal.d", "<dir>"}};
  EXPECT_EQ(files("W"), expected);
  EXPECT_EQ(system_.console, "");

  EXPECT_EQ(run("ERASE " + dos("W/tp.dat")), 0);
  EXPECT_FALSE(fs::exists(root_ / "W/tp.dat"));

  // By now signal.* matches nothing but the directory signal.d, which does not count as a file.
  // The last two names would hit signalx.inc if wildcards were expanded in general.
  for (const char* name : {"W/signal.*", "W/tp.dat", "W/*.*", "W/signal?.inc"}) {
    system_.console.clear();
    EXPECT_EQ(run(std::string("erase ") + dos(name)), 1) << name;
    EXPECT_NE(system_.console.find("File not found - "), std::string::npos) << name << ": " << system_.console;
  }
  EXPECT_TRUE(fs::exists(root_ / "W/signalx.inc"));
}

TEST_F(InterpreterOnDisk, WritesReplaceWhatIsPlantedAtTheTargetAndNeverGoThroughIt) {
  put("D/frame.pas", "frame");
  // What the erase lines below write into their redirection, since W/none does not exist.
  const std::string complaint = "File not found - " + path("W/none") + "\n";
  struct Plant {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Plant> plants = {
      {"a link to a file outside", [&](const fs::path& at) { fs::create_symlink(root_ / "outside", at); }},
      {"a link to a directory outside", [&](const fs::path& at) { fs::create_directory_symlink(root_ / "elsewhere", at); }},
      {"a link to nothing", [&](const fs::path& at) { fs::create_symlink(root_ / "elsewhere" / "new", at); }},
      {"a second name of a file outside", [&](const fs::path& at) { fs::create_hard_link(root_ / "outside", at); }},
  };
  struct Writer {
    std::string line;
    std::string expected;
  };
  const std::string target_dos = dos("W/signal.pas");
  const std::vector<Writer> writers = {
      {"copy " + dos("D/frame.pas") + " " + target_dos + " > nul", "frame"},
      {"copy " + dos("D/frame.*") + " " + dos("W/signal.*") + " > nul", "frame"},
      {"erase " + dos("W/none") + " > " + target_dos, complaint},
      {"erase " + dos("W/none") + " >> " + target_dos, complaint},
  };
  // Each plant meets each writer, four by four, with the surroundings rebuilt every time so that
  // one round cannot hide the damage of another.
  for (const Plant& plant : plants) {
    for (const Writer& writer : writers) {
      fs::remove_all(root_ / "elsewhere");
      fs::create_directory(root_ / "elsewhere");
      put("outside", "keep");
      const fs::path target = root_ / "W" / "signal.pas";
      // Removes the entry itself, not what a link points to, which frees the name for the next
      // plant.
      fs::remove(target);
      plant.make(target);
      const std::string where = std::string(plant.what) + ", line " + writer.line;
      // The status is left unchecked because it differs by writer: the copies succeed, while the
      // erase lines give 1 for the missing file.
      run(writer.line);
      EXPECT_FALSE(fs::is_symlink(target)) << where;
      // Holds for ">>" as well: the complaint stands alone, without "keep" before it, so appending
      // starts a new file instead of extending a planted link or second name.
      EXPECT_EQ(get("W/signal.pas"), writer.expected) << where;
      EXPECT_EQ(get("outside"), "keep") << where;
      // A write through the directory link would put a file in here, and one through the dangling
      // link would create "new".
      EXPECT_TRUE(fs::is_empty(root_ / "elsewhere")) << where;
    }
  }
}

TEST_F(InterpreterOnDisk, APipeThatNobodyReadsIsRefusedRatherThanWaitedFor) {
  put("D/frame.pas", "frame");
  ASSERT_EQ(mkfifo(path("W/signal.pas").c_str(), 0600), 0);
  // Opening a pipe for writing normally blocks until a reader appears, so it is part of the check
  // that this call returns at all.
  EXPECT_EQ(run("copy " + dos("D/frame.pas") + " " + dos("W/signal.pas")), 1);
  EXPECT_NE(system_.console.find("File creation error"), std::string::npos) << system_.console;
  EXPECT_EQ(run("erase " + dos("W/none") + " > " + dos("W/signal.pas")), 1);
  EXPECT_TRUE(fs::is_fifo(root_ / "W/signal.pas"));
}

// Ctrl+C reaches the interpreter while a copy is under way (the source here
// a pipe, so that the copy waits with its scratch file made): the copy ends
// in place, and only then does the signal end the interpreter.
TEST_F(InterpreterOnDisk, ASignalDuringACopyLeavesNoScratchFileBehind) {
  // Each signal gets a fresh child and pipe. The old target is removed first so that the content
  // checked at the end must come from this round.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    fs::remove(root_ / "W/signal.exe");
    ASSERT_EQ(mkfifo(path("D/pipe").c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Ignored signals are inherited across fork, so the default action is restored to make sure
      // the signal can end the child.
      signal(sig, SIG_DFL);
      PosixSystem sys;
      // _exit leaves without running the exit handlers and destructors that the child inherited
      // from the test process.
      _exit(sys.copy_file(path("D/pipe"), path("W/signal.exe")) == System::CopyResult::copied ? 0 : 1);
    }
    // Blocks until the child has opened the pipe for reading, which ties the two processes
    // together without a timer.
    int feed = open(path("D/pipe").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, "first half ", 11), 11);
    auto scratch_made = [&] {
      for (const auto& e : fs::directory_iterator(root_ / "W")) {
        if (e.path().filename().string().find(".copy-") != std::string::npos) return true;
      }
      return false;
    };
    // Polls once a millisecond, up to 5000 times, so about five seconds at least before giving up.
    // A signal sent before the scratch file exists would not test the case.
    for (int i = 0; i < 5000 && !scratch_made(); ++i) usleep(1000);
    ASSERT_TRUE(scratch_made()) << "the copy never began";
    kill(child, sig);
    // Gives the signal time to take effect in the child before the rest of the data is sent.
    usleep(20000);
    // An interpreter that died at the signal no longer reads the pipe.
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(feed, "second half", 11), 11) << "signal " << sig;
    signal(SIGPIPE, before);
    // Closing the last write end gives the child its end of file. It has to come before waitpid,
    // or the copy would go on waiting and so would the test.
    close(feed);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die by the signal although the copy finished; a normal exit with 0 would mean
    // the signal had been swallowed.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
    EXPECT_EQ(get("W/signal.exe"), "first half second half") << "signal " << sig;
    EXPECT_FALSE(scratch_made()) << "signal " << sig;
    fs::remove(root_ / "D/pipe");
  }
}

// A copy of a model's files that cannot be finished (a full disk, a file
// size limit) replaces none of them: the work directory never holds one
// model's source and samples with another's program.
TEST_F(InterpreterOnDisk, ACopyThatCannotBeFinishedReplacesNoneOfItsFiles) {
  put("D/m.inc", "new source");
  // Twice the limit set in the child, while the other two files are far below it, so exactly one
  // of the three copies fails.
  put("D/m.exe", std::string(20000, 'p'), fs::perms::owner_all);
  put("D/m.dat", "new samples");
  put("W/signal.inc", "old source");
  put("W/signal.exe", "old program", fs::perms::owner_all);
  put("W/signal.dat", "old samples");
  const auto before = files("W");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the file size limit raises SIGXFSZ, which would kill the child; when it is
    // ignored the write fails with an error that the copy can handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};  // the program's copy cannot be written whole
    // Set in the child alone, because a lowered hard limit cannot be raised again without
    // privileges and would affect the later tests.
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixSystem sys;
    _exit(run_line("copy " + dos("D/m.*") + "  " + dos("W/signal.*") + "  > nul", sys));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Also shows that no scratch file stays in W, as it would appear as an extra name.
  EXPECT_EQ(files("W"), before);
}

TEST_F(InterpreterOnDisk, EraseTakesLinksAwayAndLeavesWhatTheyPointTo) {
  put("outside", "keep");
  fs::create_directory(root_ / "elsewhere");
  put("elsewhere/f", "kept too");
  fs::create_symlink(root_ / "outside", root_ / "W/signal.new");
  // A link to a directory is erased as a file would be, unlike a real directory of a matching
  // name, and the dangling link below is matched too.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "W/signal.pas");
  fs::create_symlink(root_ / "nothing", root_ / "W/signal.dat");
  fs::create_symlink(root_ / "outside", root_ / "W/tp.dat");

  EXPECT_EQ(run("erase " + dos("W/signal.*") + "  > nul"), 0);
  EXPECT_EQ(run("erase " + dos("W/tp.dat")), 0);
  EXPECT_TRUE(fs::is_empty(root_ / "W"));
  EXPECT_EQ(get("outside"), "keep");
  EXPECT_EQ(get("elsewhere/f"), "kept too");
}

TEST_F(InterpreterOnDisk, RedirectionCreatesTruncatesOrAppendsAndTakesTheComplaints) {
  put("W/log", "an older and much longer content");
  EXPECT_EQ(run("erase " + dos("W/missing") + " > " + dos("W/log")), 1);
  EXPECT_EQ(get("W/log"), "File not found - " + path("W/missing") + "\n");
  EXPECT_EQ(system_.console, "");

  // Here the older line must survive in front of the new one, and ">>" is joined to its file name
  // without a blank.
  EXPECT_EQ(run("erase " + dos("W/gone") + " >>" + dos("W/log")), 1);
  EXPECT_EQ(get("W/log"), "File not found - " + path("W/missing") + "\nFile not found - " + path("W/gone") + "\n");

  // A redirection with no command is carried out all the same: the file is created empty and the
  // status is 0.
  EXPECT_EQ(run(">" + dos("W/empty")), 0);
  EXPECT_TRUE(fs::exists(root_ / "W/empty"));
  EXPECT_EQ(get("W/empty"), "");

  // When the redirection cannot be opened its complaint goes to the console, as there is no file
  // to take it.
  EXPECT_EQ(run("erase x > " + dos("no/such/dir/f")), 1);
  EXPECT_NE(system_.console.find("File creation error"), std::string::npos);
}

TEST_F(InterpreterOnDisk, RunsProgramsByPathWithExeAndThroughPath) {
  // The copy keeps the permissions of the helper program, so it stays executable under its new
  // names.
  fs::copy_file(QV_TEST_CHILD, root_ / "W/signal.exe");
  fs::copy_file(QV_TEST_CHILD, root_ / "D/tool");

  EXPECT_EQ(run(dos("W/signal") + " args  1 " + dos("W") + " > " + dos("W/out")), 0);
  // The helper prints each argument after "args" in brackets, so the output shows where one ends
  // and the next begins, and that the double blank added none.
  EXPECT_EQ(get("W/out"), "[1][" + path("W") + "]\n");

  const char* old_path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old_path ? old_path : "";
  setenv("PATH", (path("W") + ":" + path("D")).c_str(), 1);
  // The statuses are stored and checked after PATH is restored.
  int status = run("tool args via-path >" + dos("W/out"));
  int exe_status = run("signal status 7");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(get("W/out"), "[via-path]\n");
  EXPECT_EQ(exe_status, 7) << "a bare name finds name.exe in PATH";

  EXPECT_EQ(run(dos("W/nothing") + " 1"), 1);
  EXPECT_EQ(system_.console, "Bad command or file name\n");
}

TEST_F(InterpreterOnDisk, ShellCharactersStartNothing) {
  fs::copy_file(QV_TEST_CHILD, root_ / "W/prog");
  const std::string marker = path("W/X");
  // The ";" does not end the command, so the redirection at the end still belongs to the program,
  // and the words after ";" arrive as its arguments.
  EXPECT_EQ(run(dos("W/prog") + " args ; touch " + marker + " > " + dos("W/out")), 0);
  EXPECT_EQ(run(dos("W/prog") + " args $(touch " + marker + ") `touch " + marker + "` | touch " + marker + " > nul"), 0);
  // The file would exist if any of the touch commands in the two lines had been run.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(get("W/out"), "[;][touch][" + marker + "]\n");
}

}  // namespace
}  // namespace qv::platform
