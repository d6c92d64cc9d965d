// qvdat's targets and inputs: what from-csv does to each kind of target, the
// bound on its input and the end of the options; the cases that only a process
// of its own shows run the program itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "qvdat/qvdat.h"
#include "qvdat/qvdat_test_support.h"
#include "signal_processing/signal.h"
#include "tests/support/unprivileged.h"
#include "tests/support/temp_dir.h"

namespace qv::qvdat {
namespace {

namespace fs = std::filesystem;
using namespace qv::qvdat::test_helpers;

// Reads until read returns 0, which for a pipe happens once the last copy of its write end is
// closed, or until an error.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs the program with input on its standard input and its standard output
// into stdout_fd, or into a pipe whose bytes come back in out.
Result run_program(const std::vector<std::string>& args, const std::string& input, int stdout_fd = -1) {
  // In each pair index 0 is the end to read from and index 1 the end to write to.
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : out[1], 1);
    ::dup2(err[1], 2);
    // The copies on 0, 1 and 2 stay open. The child must give up in[1] in particular: while it
    // held that write end itself, its standard input would not come to an end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // execv wants an array of non-const pointers closed by a null pointer, hence the casts and the
    // last push_back.
    std::vector<char*> argv{const_cast<char*>(QVDAT_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QVDAT_PROGRAM, argv.data());
    ::_exit(127);
  }
  // The parent drops the ends that the child uses. If it kept out[1] or err[1], read_all below
  // would wait for an end that its own descriptor holds back.
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  // The inputs are small, the pipe takes them whole before the program reads.
  [[maybe_unused]] ssize_t put = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  // Standard output is drained to its end before standard error is read; the single error line
  // meanwhile fits into its pipe.
  Result r;
  r.out = read_all(out[0]);
  r.err = read_all(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // As shells report it: a program ended by signal 6 gives 134. A failed execv shows as 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// One error line: "qvdat: ...", a single newline at its end.
void expect_one_line(const Result& r, const std::string& says) {
  // The first newline must be the last character, which rules out a second line. For an empty err
  // both sides of that comparison are npos and agree, so it is the check of the prefix that
  // catches a missing message.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.rfind("qvdat: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
}

// Gives the tests a CSV of 512 values and, in expected_, the bytes that from-csv makes of it at Ta
// = 10 ms in a new regular file. The other kinds of target are compared with these bytes.
class QvdatFilesTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::string text;
    // The lines run 0,5 1,5 ... 8,5 and start again, so the values lie between 0.5 and 8.5.
    for (int i = 0; i < sp::kSamples; ++i) text += std::to_string(i % 9) + ",5\n";  // decimal commas
    csv_text_ = text;
    csv_ = path("in.csv");
    std::ofstream(csv_, std::ios::binary) << text;
    ASSERT_EQ(qvdat({"from-csv", csv_, path("expected.dat"), "--ta", "10"}).status, 0);
    expected_ = bytes_of(path("expected.dat"));
    // 516 records of 10 bytes, one more than the 515 that a load needs.
    ASSERT_EQ(expected_.size(), 5160u);
  }
  std::string old_file(const std::string& name) const {
    std::ofstream(path(name), std::ios::binary) << "old";
    return path(name);
  }

  std::string csv_, csv_text_, expected_;
};

TEST_F(QvdatFilesTest, StandardOutputAsPipeOrLinkOrDashTakesTheBytesAndStaysWhatItWas) {
  // The cases rest on /dev/stdout being a link into the process's own descriptors, which a writer
  // that renames a new file over its target would destroy.
  ASSERT_TRUE(fs::is_symlink("/dev/stdout"));
  // The reproduction: /dev/stdout of a program whose standard output is a pipe.
  Result piped = run_program({"from-csv", csv_, "/dev/stdout", "--ta", "10"}, "");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected_);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

  // Standard output into a file: the file named by the link gets the bytes.
  int fd = ::open(path("redirected.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  Result redirected = run_program({"from-csv", csv_, "/dev/stdout", "--ta", "10"}, "", fd);
  ::close(fd);
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  // The bytes are looked up by name, not through fd: stat finds a regular file behind /dev/stdout,
  // so replace_file resolves the link and replaces the file at that name.
  EXPECT_EQ(bytes_of(path("redirected.dat")), expected_);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

  // "-" for the output and for the input.
  Result dashes = run_program({"from-csv", "-", "-", "--ta", "10"}, csv_text_);
  EXPECT_EQ(dashes.status, 0) << dashes.err;
  // Here the bytes take another way than with /dev/stdout: write_target puts them into out, and
  // main writes them after the command has succeeded.
  EXPECT_EQ(dashes.out, expected_);
}

TEST_F(QvdatFilesTest, CharacterDeviceAndPipeAreWrittenIntoNotReplaced) {
  Result null_device = qvdat({"from-csv", csv_, "/dev/null", "--ta", "10"});
  EXPECT_EQ(null_device.status, 0) << null_device.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The reader has the FIFO open before the writer comes, as "cat fifo &"
  // has; the pipe holds the file's 5160 bytes until they are read.
  const int read_end = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(read_end, 0);
  Result fifo = qvdat({"from-csv", csv_, path("fifo"), "--ta", "10"});
  const std::string got = read_all(read_end);
  ::close(read_end);
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(got, expected_);
  EXPECT_TRUE(fs::is_fifo(path("fifo")));

  // With no reader the open would wait for one for good (the alarm ends the
  // test where it does).
  ::alarm(20);
  expect_one_line(qvdat({"from-csv", csv_, path("fifo"), "--ta", "10"}), "is a FIFO that no process reads");
  ::alarm(0);
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

TEST_F(QvdatFilesTest, ReplacedFileKeepsItsModeAndALinkedFileIsWrittenThroughTheLink) {
  std::string target = old_file("private.dat");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  Result r = qvdat({"from-csv", csv_, target, "--ta", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes_of(target), expected_);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  std::string linked = old_file("linked.dat");
  // The execute bit makes this mode one that a newly created file would not have by default, so
  // finding it afterwards shows that it was carried over.
  fs::permissions(linked, fs::perms::owner_all);
  fs::create_symlink(linked, path("link.dat"));
  r = qvdat({"from-csv", csv_, path("link.dat"), "--ta", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("link.dat")));
  EXPECT_EQ(bytes_of(linked), expected_);
  EXPECT_EQ(fs::status(linked).permissions(), fs::perms::owner_all);
}

TEST_F(QvdatFilesTest, ReadOnlyFileInOnesOwnDirectoryIsRefusedAsCpRefusesIt) {
  fs::create_directories(dir_ / "own");
  // For root access() grants writing whatever the mode says, so the case has to run as another
  // user. That user must own the directory, or creating the file in it would fail first.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path("own").c_str(), testing_support::kNobody, testing_support::kNobody), 0);
  }
  const std::string target = path("own/read_only.dat");
  const std::string csv = csv_;
  EXPECT_TRUE(testing_support::holds_as_ordinary_user([&] {
    std::ofstream(target, std::ios::binary) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Result r = qvdat({"from-csv", csv, target, "--ta", "10"});
    // Besides the refusal and the old content, the directory must hold exactly one entry: a
    // temporary file left beside the target would make it two.
    return r.status == 2 && r.err.find("Permission denied") != std::string::npos && bytes_of(target) == "old" &&
           std::distance(fs::directory_iterator(fs::path(target).parent_path()), fs::directory_iterator()) == 1;
  }));
}

// 255 bytes is the usual limit for one name, so a temporary file named after the target with
// something added could not be created. The first pass makes the file, the second replaces it.
TEST_F(QvdatFilesTest, NameAsLongAsANameMayBeIsMadeAndReplaced) {
  const std::string target = path(std::string(255, 'x'));
  for (int pass = 0; pass < 2; ++pass) {
    Result r = qvdat({"from-csv", csv_, target, "--ta", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(target), expected_);
  }
}

TEST_F(QvdatFilesTest, TargetsThatTakeNoSampleFileAreRefusedWithOneLine) {
  fs::create_directories(dir_ / "dir");
  fs::create_symlink(path("nowhere"), path("dangling"));
  // The cases end in different places: the directory at its mode, the link at lstat, the missing
  // path in the writer, and the backslash before the file system is asked.
  struct Case {
    std::string target;
    const char* says;
  } cases[] = {
      {path("dir"), "is a directory"},
      {path("dangling"), "dangling link"},
      {path("no/such/dir/s.dat"), "No such file or directory"},
      {path("back\\slash.dat"), "backslash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expect_one_line(qvdat({"from-csv", csv_, c.target, "--ta", "10"}), c.says);
  }
  // Opening the link with O_CREAT would have made the file it names; the refusal must leave that
  // name free.
  EXPECT_FALSE(fs::exists(path("nowhere")));
  EXPECT_TRUE(fs::is_empty(path("dir")));
}

TEST_F(QvdatFilesTest, EndlessInputIsRefusedAtItsBound) {
  // The reproduction: /dev/zero grew memory until the program aborted.
  Result r = run_program({"from-csv", "/dev/zero", path("out.dat"), "--ta", "10"}, "");
  expect_one_line(r, "more than 4 MB; a CSV of 512 values is far shorter");
  EXPECT_FALSE(fs::exists(path("out.dat")));
  // Each kind of input is told what it is to hold (a 64 MB recording is no CSV).
  const std::pair<const char*, const char*> records[] = {
      {"from-scope", "more than 64 MB; save the oscilloscope's export with fewer points"},
      {"from-wav", "more than 64 MB; cut out the part of the recording you need"},
  };
  for (const auto& [command, says] : records) {
    std::vector<std::string> args = {command, "/dev/zero", path("out.dat")};
    if (std::string(command) == "from-scope") args.insert(args.end(), {"--ta", "10"});
    expect_one_line(qvdat(args), says);
  }
  EXPECT_FALSE(fs::exists(path("out.dat")));
  expect_one_line(qvdat({"from-csv", path("none.csv"), path("out.dat"), "--ta", "10"}), "No such file or directory");
  expect_one_line(qvdat({"from-csv", path("dir_not_there/"), path("out.dat"), "--ta", "10"}), "cannot open");
}

TEST_F(QvdatFilesTest, DoubleDashEndsTheOptions) {
  fs::copy_file(csv_, path("-x.csv"));
  // A name that starts with a dash can be given just as a relative one, so the test moves into its
  // own directory and leaves it again at the end.
  fs::current_path(dir_);
  expect_one_line(qvdat({"from-csv", "-x.csv", "out.dat", "--ta", "10"}), "unknown option -x.csv");
  // After "--" even "--fc" is a file name, here the target. The option --ta has to come before it.
  Result r = qvdat({"from-csv", "--ta", "10", "--", "-x.csv", "--fc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes_of(path("--fc")), expected_);
  fs::current_path(fs::temp_directory_path());
}

TEST_F(QvdatFilesTest, ErrorLinesOfTheProgramKeepTheirNulBytesEscaped) {
  // A NUL in the line once cut the message before its newline.
  std::string text = "1\n" + std::string("7\0\0", 3) + "\n";
  Result r = run_program({"from-csv", "-", path("out.dat"), "--ta", "10"}, text);
  // The NUL bytes reach the parser as part of the line, which is why the text above is built with
  // an explicit length of 3. Shown escaped, the message holds no NUL that would end a C string
  // early.
  expect_one_line(r, "standard input line 2: \"7\\x00\\x00\" is not a number");
  EXPECT_EQ(r.err.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace qv::qvdat
