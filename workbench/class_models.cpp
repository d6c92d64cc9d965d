// The class's models: the installation found, a teacher's source built and
// run as the teacher in a directory of its own, its three files and its
// catalogue line installed, or taken out again.
#include "workbench/class_models.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/exec/dos_runner.h"
#include "platform/exec/process.h"
#include "signal_processing/signal.h"
#include "workbench/browser.h"
#include "workbench/catalogue.h"
#include "workbench/lines.h"
#include "workbench/pipeline.h"

namespace qv::workbench {

namespace {

// Adds, lists and removes the class's models for the qv5-models command. For an add,
// run_class_models checks the arguments and the name, and set_made_as forks a child that takes on
// the invoking user's identity. That child either builds and runs a source or checks a sample
// file, and answers through a pipe with length-prefixed pieces. The parent keeps its own rights
// and installs the answered set only when it is complete: first the three files, then the
// catalogue line. Functions that can refuse return the reason as text, and an empty optional means
// success.
constexpr size_t kNameLength = 40;         // a name Load shows whole beside the library's
constexpr size_t kSourceBound = 4 << 20;   // as every reader of a model source takes it
constexpr size_t kProgramBound = 64 << 20;  // a model program is some 200 KB
constexpr int kMenuTa[] = {1, 2, 5, 10, 20};

// stat follows links, so a link to a regular file counts as one; a missing path gives false.
bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string catalogue_of(const Config& c) { return platform::linux_path(c.CLASSES) + "/infor.mod"; }

// The lines of a catalogue file as the browser reads them.
std::vector<std::string> lines_of(const std::string& dos_path) {
  // The index lives for this call only. The first read asks for no lines and just learns the
  // total; the second reuses the index and asks for them all. Passing total twice works because
  // count is taken by value before the callee sets the other one to 0.
  CatalogueIndex index;
  int total = 0;
  catalogue_lines(index, dos_path, 0, 0, total);
  return catalogue_lines(index, dos_path, 0, total, total);
}

// ---- the child that builds ----

// Length-prefixed pieces through the pipe from the child that built.
void put_piece(std::string& out, std::string_view piece) {
  // The length goes out as its raw bytes in the machine's own order, which serves because both
  // ends are the same program on either side of a fork. "ok" becomes 8 bytes of length and 2 of
  // text.
  uint64_t n = piece.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(piece);
}

// Takes one piece off the front of `in`. When the length or the bytes it promises are not all
// there it returns false and leaves `piece` alone, but the length may already be consumed, so a
// caller must stop at the first false.
bool take_piece(std::string_view& in, std::string& piece) {
  uint64_t n = 0;
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  if (in.size() < n) return false;
  piece.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

bool become(const RunAs& as) {
  // With no change asked the process stays who it is, and that counts as success.
  if (!as.change) return true;
  // The groups go first, since after setuid the process may no longer change them. If the user's
  // own groups cannot be set, an empty list is tried, so that the parent's extra groups are not
  // carried along.
  if (::initgroups(as.user.c_str(), as.gid) != 0 && ::setgroups(0, nullptr) != 0) return false;
  // The ids are read back, and the last setuid(0) has to fail: if it succeeded, the model's code
  // could become root again.
  return ::setgid(as.gid) == 0 && ::setuid(as.uid) == 0 && ::getuid() == as.uid && ::geteuid() == as.uid &&
         ::setuid(0) != 0;
}

// Runs one command line through the interpreter, its output into `output`
// (the null device when null), waiting `seconds` at most; its exit status,
// or -1 when it had to be stopped.
int run_line(const std::string& line, std::string* output, int seconds) {
  // 127, the status shells give for a command not found, stands here for a line that could not be
  // started at all.
  int pipe_fds[2] = {-1, -1};
  if (output != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return 127;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  platform::ChildSetup setup;
  setup.stdin_fd = null_fd;
  setup.stdout_fd = output != nullptr ? pipe_fds[1] : null_fd;
  setup.stderr_fd = setup.stdout_fd;
  // The kills below go to -child.pid, the whole group, so the child must lead a group of its own
  // and not share this process's.
  setup.own_group = true;
  const std::string interpreter = platform::DosRunner::interpreter_path();
  platform::StartedChild child = platform::start_child(interpreter, {interpreter, "/C", line}, setup);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (child.pid < 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    return 127;
  }
  // With a blocking read, a model that prints nothing would hold the loop in read, and neither its
  // end nor the deadline would be noticed.
  if (pipe_fds[0] >= 0) ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    char piece[4096];
    ssize_t n = 0;
    while (pipe_fds[0] >= 0 && (n = ::read(pipe_fds[0], piece, sizeof piece)) > 0) {
      // Past 1 MiB the output is still read but dropped. Left in the pipe it would fill it, and
      // the child would block in its write until the deadline.
      if (output->size() < (1u << 20)) output->append(piece, static_cast<size_t>(n));
    }
    // Seen ended but not reaped, so that its group's number is still its
    // own: what the model started and left running goes with it.
    siginfo_t info {};
    // WNOWAIT leaves the ended child as a zombie, which waitpid reaps after the kill. si_pid is
    // compared because waitid also returns 0 when nothing has ended yet, and info then keeps its
    // zero.
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
    // Tested after the check for the end, so a child that finished just before the deadline still
    // gets its real status.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child may have written between the last read above and its end; that rest is still in the
  // pipe and is collected here. The descriptor is still non-blocking, so an empty pipe ends the
  // loop.
  if (pipe_fds[0] >= 0) {
    char piece[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], piece, sizeof piece)) > 0) {
      if (output->size() < (1u << 20)) output->append(piece, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  return platform::exit_status_of(status);
}

void remove_scratch(const std::string& dir) {
  // The files go before the directory, since rmdir removes only an empty one. A name that was
  // never created just makes its unlink fail, which is ignored.
  for (const char* f : {"signal.pas", "signal.inc", "signal.exe", "signal.dat", "tp.dat"})
    ::unlink((dir + "/" + f).c_str());
  ::rmdir(dir.c_str());
}

// In the child, as the invoking user: the frame and the source in a
// directory of their own, the compile line, the model run. The pieces for
// the parent: "ok", source, program, samples; or "no" and why.
std::string build_in_scratch(const Config& c, const std::string& source, int ta, int seconds) {
  std::string out;
  // Called only while `out` is still empty: "ok" is put in after the last possible refusal, so an
  // answer is wholly one kind or the other.
  auto refuse = [&](const std::string& why) {
    put_piece(out, "no");
    put_piece(out, why);
    return out;
  };
  std::optional<platform::FileBytes> inc = platform::read_regular_file(source, kSourceBound);
  if (!inc) return refuse(errno != 0 ? std::strerror(errno) : "no regular file");
  if (inc->cut) return refuse("longer than 4 MB, which no model source is");
  std::optional<platform::FileBytes> frame =
      platform::read_regular_file(platform::linux_path(c.PAT2 + "\\signal.pas"), kSourceBound);
  if (!frame) return refuse("the model frame " + platform::linux_path(c.PAT2 + "\\signal.pas") + " cannot be read");
  char dir_template[] = "/tmp/qv5-models-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return refuse(std::string("no directory to build in: ") + std::strerror(errno));
  const std::string scratch = dir;
  // Only PAT5 differs from the installation's configuration. The compile and run lines are made
  // from this copy, which points them at the scratch directory.
  Config b = c;
  b.PAT5 = scratch;
  // From here on a failure is noted in `why` instead of returned. Each later step is skipped once
  // it is set, and every path still reaches remove_scratch.
  std::string why;
  if (!platform::replace_file(scratch + "/signal.pas", frame->bytes, 0600) ||
      !platform::replace_file(scratch + "/signal.inc", inc->bytes, 0600)) {
    why = std::string("cannot write into ") + scratch + ": " + std::strerror(errno);
  }
  if (why.empty()) {
    std::string said;
    int status = run_line(compile_line(b), &said, seconds);
    std::optional<platform::FileBytes> listing = platform::read_regular_file(scratch + "/tp.dat", 1 << 20);
    // A zero status alone is not enough: the listing tp.dat must exist and hold no error. Its text
    // is preferred for the message, and what the command printed is used only when there is no
    // listing.
    if (status != 0 || !listing || scan_for_error(listing->bytes)) {
      std::string text = listing ? listing->bytes : said;
      why = "the model does not compile:\n" + (text.empty() ? "(the compile command said nothing)\n" : text);
    }
  }
  if (why.empty()) {
    std::string said;
    int status = run_line(model_run_line(b, " " + std::to_string(ta) + " "), &said, seconds);
    sp::SampleRecords records = sp::read_sample_records(scratch + "/signal.dat", sp::kLoadedRecords);
    // -1 is asked for first because it also satisfies status != 0 below, which would report a
    // model stopped at its time limit as one that stopped by itself.
    if (status == -1) {
      why = "the model did not end within " + std::to_string(seconds) + " s at Ta = " + std::to_string(ta) + " ms";
    } else if (status != 0 || records.count < sp::kLoadedRecords) {
      why = "the model stops when it runs at Ta = " + std::to_string(ta) + " ms (exit status " +
            std::to_string(status) + ")" + (said.empty() ? std::string() : ":\n" + said);
    }
  }
  // Both results are read into memory before the scratch directory goes. Whether they exist is
  // judged only after `why`, so a compile error is reported as such and not as a missing program.
  std::optional<platform::FileBytes> exe = platform::read_regular_file(scratch + "/signal.exe", kProgramBound);
  std::optional<platform::FileBytes> dat = platform::read_regular_file(scratch + "/signal.dat", 1 << 20);
  remove_scratch(scratch);
  if (!why.empty()) return refuse(why);
  if (!exe || !dat) return refuse("the build left no model program or no samples");
  put_piece(out, "ok");
  put_piece(out, inc->bytes);
  put_piece(out, exe->bytes);
  put_piece(out, dat->bytes);
  return out;
}

// Why the bytes are no sample file the workbench loads whole: fewer than
// Ta, the 512 samples and both bounds, a Ta that is no positive time, or a
// sample that is no finite number (as the bytes of a CSV or WAV file read).
std::optional<std::string> samples_refused(const std::string& bytes) {
  std::string why;
  // The length is settled before any record is decoded, because record() does not check that its
  // ten bytes exist. Ta, 512 samples and two bounds make 515 records, or 5150 bytes.
  if (bytes.size() < static_cast<size_t>(sp::kLoadedRecords) * sp::kRecordBytes) {
    why = std::to_string(bytes.size()) + " bytes, fewer than the 515 records of 10 bytes of one";
  } else {
    auto record = [&](int i) {
      return sp::decode_extended(reinterpret_cast<const unsigned char*>(bytes.data()) + i * sp::kRecordBytes);
    };
    const long double ta = record(0);
    // The kind is tested before the sign, as a NaN compares false with everything and would pass
    // `ta <= 0`.
    if (sp::not_a_number_kind(ta) != nullptr || ta <= 0) why = "its first record, Ta, is no positive time in ms";
    // Stops at the first bad sample and names it, counting from 1 because record 0 is Ta.
    for (int i = 1; why.empty() && i <= sp::kSamples; ++i) {
      if (const char* kind = sp::not_a_number_kind(record(i))) why = "sample " + std::to_string(i) + " is " + kind;
    }
  }
  if (why.empty()) return std::nullopt;
  return "no sample file as qvdat from-csv, from-scope or from-wav writes one (" + why + ")";
}

// The file's name as the source's comment may hold it: its last part, no
// control character and no brace that would end the comment.
std::string name_in_comment(const std::string& file) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is taken;
  // "data/x.dat" gives "x.dat".
  std::string name = file.substr(file.find_last_of('/') + 1);
  for (char& ch : name) {
    if (static_cast<unsigned char>(ch) < 32 || ch == 127 || ch == '{' || ch == '}') ch = '?';
  }
  return name.size() > kNameLength ? name.substr(0, kNameLength) + "..." : name;
}

// In the child, as the invoking user: the samples read and checked, and the
// set the drawing editor makes of a drawing, the installation's pass-through
// program vorn with a source that says where the samples came from.
std::string samples_set(const Config& c, const std::string& file) {
  std::string out;
  auto refuse = [&](const std::string& why) {
    put_piece(out, "no");
    put_piece(out, why);
    return out;
  };
  std::optional<platform::FileBytes> dat = platform::read_regular_file(file, 1 << 20);
  if (!dat) return refuse(errno != 0 ? std::strerror(errno) : "no regular file");
  if (dat->cut) return refuse("longer than 1 MB, which no sample file is");
  if (auto why = samples_refused(dat->bytes)) return refuse(*why);
  const std::string vorn = platform::linux_path(c.PAT1 + "\\vorn");
  std::optional<platform::FileBytes> exe = platform::read_regular_file(vorn, kProgramBound);
  std::optional<platform::FileBytes> pas = platform::read_regular_file(vorn + ".pas", kSourceBound);
  // A program or source longer than its bound was read only in part, and is refused like one that
  // cannot be read: installed, it would be a broken copy.
  if (!exe || exe->cut || !pas || pas->cut) return refuse("the pass-through program " + vorn + " or its source cannot be read");
  const long double ta = sp::decode_extended(reinterpret_cast<const unsigned char*>(dat->bytes.data()));
  put_piece(out, "ok");
  // The comment is put in front of vorn's source, so the installed .inc names the file and its Ta
  // while the program remains vorn's.
  put_piece(out, "{ отсчёты " + name_in_comment(file) + ", Ta " + ta_text(ta) +
                     " }\r\n{ Программа модели - vorn, она оставляет\r\n  отсчёты как есть. }\r\n" + pas->bytes);
  // The order is that of build_in_scratch, source, program, samples, since set_made_as takes the
  // pieces by position whichever of the two made them.
  put_piece(out, exe->bytes);
  put_piece(out, dat->bytes);
  return out;
}

// Runs `work` in a child process as `as`, and takes the set it answers.
std::optional<std::string> set_made_as(const RunAs& as, const std::function<std::string()>& work, ModelSet& set) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::string("no process: ") + std::strerror(errno);
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string answer;
    // `work` is called only once the identity has changed. If it cannot be changed, the child
    // answers with a refusal and neither reads nor runs anything for the user.
    if (!become(as)) {
      put_piece(answer, "no");
      put_piece(answer, "cannot become user " + as.user + " to build the model");
    } else {
      answer = work();
    }
    // The child leaves by _exit right after, so that it does not run the parent's exit handlers or
    // flush a second copy of its buffered output.
    platform::write_all(fds[1], answer);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char piece[65536];
  // The pipe is read to its end before the child is waited for. An answer holding a whole program
  // is larger than a pipe takes, so waiting first would leave both processes stuck. The end comes
  // only because the parent has closed its own copy of the write end.
  for (;;) {
    ssize_t n = ::read(fds[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(piece, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // The status is collected only to reap the child. A child that died early shows in the answer
  // itself, which is then empty or cut and is refused below.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string_view in = answer;
  std::string kind, inc, exe, dat;
  if (!take_piece(in, kind)) return std::string("the build ended without a word");
  if (kind != "ok") {
    std::string why;
    take_piece(in, why);
    return why;
  }
  if (!take_piece(in, inc) || !take_piece(in, exe) || !take_piece(in, dat)) return std::string("the build's answer is cut");
  // Assigned only when all three pieces have arrived, so a refusal leaves the caller's set as it
  // was.
  set = ModelSet{inc, exe, dat};
  return std::nullopt;
}

// Holds the class's directory for one change of its catalogue: two teachers
// at once would each write the catalogue they read, one line lost.
class CatalogueLock {
 public:
  // The directory is locked rather than infor.mod, which does not exist before the first model.
  // For a removal with no class directory fd_ stays -1; the catalogue then has no lines, and the
  // name is refused anyway.
  explicit CatalogueLock(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Waits until any other holder is done. The lock is advisory: it holds back only those who
    // also ask for it.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~CatalogueLock() {
    // Closing the descriptor gives up the lock, so the lock lasts as long as the object's scope.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor, ending the lock while the other object still counted
  // on it.
  CatalogueLock(const CatalogueLock&) = delete;
  CatalogueLock& operator=(const CatalogueLock&) = delete;

 private:
  int fd_;
};

// Each line gets CR LF, the last one too, so {"a", "b"} becomes "a\r\nb\r\n". A catalogue that had
// bare LF ends comes back with CR LF after its first rewrite.
std::string rest_of_catalogue(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace

// Fills `c` for the installation the command belongs to. The root is the program directory less
// its last part, so /opt/qv/prog gives /opt/qv. A config.tps there decides alone: if it cannot be
// used, the reason is returned and the package's layout is not tried. On a refusal `c` may be
// partly filled and should not be used.
std::optional<std::string> class_installation(const std::string& program_dir, const std::string& package_classes,
                                              Config& c) {
  if (program_dir.empty()) return std::string("the command's own directory is unknown");
  const std::string root = program_dir.substr(0, program_dir.rfind('/'));
  const std::string config = root + "/config.tps";
  if (regular_file(config)) {
    ConfigReading reading = read_config(c, config);
    if (reading.outcome != ConfigOutcome::ok)
      return config + (reading.problem.empty() ? std::string(": no configuration of the workbench") : ": " + reading.problem);
    std::string foreign = foreign_installation(c, program_dir);
    if (!foreign.empty()) return config + ": " + foreign;
    if (c.CLASSES.empty()) return config + ": line 9 names no directory for the class's models";
    return std::nullopt;
  }
  // The package's shared tree: its programs, library and compile command, no work directory.
  c = Config{};
  // PAT5 is left at its default, since build_in_scratch puts its own directory there. Paths with
  // slashes serve as well as DOS ones, because the users of these fields append a backslash and a
  // name and convert the whole with linux_path.
  c.PAT1 = program_dir;
  c.PAT2 = root + "/models";
  c.PAT3 = root + "/tp";
  c.PAT4 = root + "/bgi";
  c.CLASSES = package_classes;
  if (!regular_file(c.PAT2 + "/signal.pas")) return root + " is no installation of the workbench (no models/signal.pas)";
  return std::nullopt;
}

// Empty means the name may be used. The character check is safe_model_name, the browser's own, so
// that a name accepted here is one Load will copy. A name already in the class's catalogue is not
// refused: adding it again is an update.
std::optional<std::string> refused_class_name(const Config& c, std::string_view name) {
  const std::string n(name);
  if (name.empty()) return std::string("a model needs a name");
  if (name.size() > kNameLength) return "\"" + n + "\" is longer than " + std::to_string(kNameLength) + " characters";
  if (!safe_model_name(name)) {
    return "\"" + n + "\" is no name Load copies: it holds a blank, a slash, \"..\", or a character the command "
           "interpreter reads (such as > | * ? ; & $ % or a quote)";
  }
  if (name == "demo" || name == "signal") return "\"" + n + "\" is the name of the library's own demo or frame";
  for (const std::string& shipped : lines_of(c.PAT2 + "\\infor.mod")) {
    if (shipped == name) return "\"" + n + "\" is a model of the library already";
  }
  return std::nullopt;
}

// Gives the user behind sudo, or an unchanged RunAs, with which become() keeps the current
// identity. The variables count only when the process is effectively root. Both ids must be
// numbers to their last character, so "1000x" is not taken, and a user id of 0 asks for no change
// because root called sudo itself.
RunAs invoking_user() {
  RunAs as;
  const char* uid = std::getenv("SUDO_UID");
  const char* gid = std::getenv("SUDO_GID");
  const char* user = std::getenv("SUDO_USER");
  if (::geteuid() != 0 || uid == nullptr || gid == nullptr || user == nullptr) return as;
  char* end = nullptr;
  unsigned long u = std::strtoul(uid, &end, 10);
  if (*uid == '\0' || *end != '\0') return as;
  unsigned long g = std::strtoul(gid, &end, 10);
  if (*gid == '\0' || *end != '\0' || u == 0) return as;
  as.change = true;
  as.uid = static_cast<uid_t>(u);
  as.gid = static_cast<gid_t>(g);
  as.user = user;
  return as;
}

// `seconds` limits the compile and the run separately, so a build can take about twice that. The
// lambda may hold references because set_made_as has finished with it when it returns.
std::optional<std::string> build_class_model(const Config& c, const std::string& source, int ta, const RunAs& as,
                                             ModelSet& set, int seconds) {
  return set_made_as(as, [&] { return build_in_scratch(c, source, ta, seconds); }, set);
}

// Needs no time limit: no command is started, files are only read and checked.
std::optional<std::string> class_model_of_samples(const Config& c, const std::string& file, const RunAs& as,
                                                  ModelSet& set) {
  return set_made_as(as, [&] { return samples_set(c, file); }, set);
}

// The set must hold a program and samples, as both are dereferenced without a test; the two
// functions above fill them whenever they succeed. `updated` is set only once the files are
// written.
std::optional<std::string> install_class_model(const Config& c, const std::string& name, const ModelSet& set,
                                               bool& updated) {
  const std::string dir = platform::linux_path(c.CLASSES);
  // The directories that are missing, from the top down (/usr/local/lib/qv5
  // and its models at first), open to every student as /usr/local/lib is.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    // The search starts at 1 to pass over the leading slash, so /usr/local/lib is taken as /usr,
    // /usr/local, /usr/local/lib. In the last pass slash is npos, which gives the whole path and
    // ends the loop.
    const std::string part = dir.substr(0, slash);
    // The umask can take bits from mkdir's mode, hence the chmod, but only on a directory made
    // just now; parents that were there keep their modes.
    if (::mkdir(part.c_str(), 0755) == 0) ::chmod(part.c_str(), 0755);
    else if (errno != EEXIST) return "cannot make " + part + ": " + std::strerror(errno);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // lstat does not follow links, so a link in the directory's place is refused even when it leads
  // to a directory.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is no directory";
  // Every student reads them, whatever the umask of the one who installs.
  ::chmod(dir.c_str(), 0755);
  const std::string base = dir + "/" + name;
  auto put = [](const std::string& path, const std::string& bytes, unsigned mode) {
    return platform::replace_file(path, bytes, mode) && ::chmod(path.c_str(), mode) == 0;
  };
  // The files come before the catalogue line, so a newly listed name already has what Load copies.
  // The first failure ends the chain.
  if (!put(base + ".inc", set.inc, 0644) || !put(base + ".exe", *set.exe, 0755) || !put(base + ".dat", *set.dat, 0644)) {
    return "cannot write " + base + ".*: " + std::strerror(errno);
  }
  // Taken before the catalogue is read and held until return; otherwise the lines written back
  // could be older than those in the file.
  CatalogueLock lock(dir);
  std::vector<std::string> lines = lines_of(c.CLASSES + "\\infor.mod");
  updated = std::find(lines.begin(), lines.end(), name) != lines.end();
  // An update has replaced the three files under a name already listed, so the catalogue stays as
  // it is.
  if (updated) return std::nullopt;
  lines.push_back(name);
  if (!put(catalogue_of(c), rest_of_catalogue(lines), 0644)) {
    return "cannot write " + catalogue_of(c) + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// Works in the reverse order of the install: the line goes first, then the files. If the catalogue
// cannot be written, the model stays listed and its files are still there. The name becomes part
// of a path only after it was found among the catalogue's lines, and files already gone do not
// make the removal fail.
std::optional<std::string> remove_class_model(const Config& c, const std::string& name) {
  CatalogueLock lock(platform::linux_path(c.CLASSES));
  std::vector<std::string> lines = lines_of(c.CLASSES + "\\infor.mod");
  auto at = std::find(lines.begin(), lines.end(), name);
  if (at == lines.end()) return "\"" + name + "\" is no model of the class (" + catalogue_of(c) + ")";
  lines.erase(at);
  if (!platform::replace_file(catalogue_of(c), rest_of_catalogue(lines), 0644) || ::chmod(catalogue_of(c).c_str(), 0644) != 0) {
    return "cannot write " + catalogue_of(c) + ": " + std::strerror(errno);
  }
  const std::string base = platform::linux_path(c.CLASSES) + "/" + name;
  for (const char* ext : {".inc", ".exe", ".dat"}) ::unlink((base + ext).c_str());
  return std::nullopt;
}

// A class without a catalogue yet gives an empty list, not an error.
std::vector<std::string> class_model_names(const Config& c) { return lines_of(c.CLASSES + "\\infor.mod"); }

// The Ta values and the 40 characters are written out here, so a change to kMenuTa or kNameLength
// has to be repeated in this text.
std::string class_models_usage() {
  return "usage: qv5-models add NAME SOURCE.inc --ta MS\n"
         "       qv5-models add NAME --samples FILE.dat\n"
         "       qv5-models remove NAME\n"
         "       qv5-models list\n"
         "Adds, updates or removes a model of the class, which the QV-5 workbench's Load\n"
         "lists after the models of its library. add compiles SOURCE.inc (a model: the\n"
         "function SIGNALF of t) with the workbench's own compile command and runs it at\n"
         "Ta = MS (1, 2, 5, 10 or 20 ms), as the user who runs the command (under sudo,\n"
         "the one sudo names), and only then installs NAME.inc, NAME.exe and NAME.dat and\n"
         "the catalogue's line; a model that does not compile is refused with the\n"
         "compiler's messages. add --samples takes a sample file that qvdat from-csv,\n"
         "from-scope or from-wav wrote (its Ta with it) and installs it with the\n"
         "pass-through program vorn, as a drawing is kept.\n"
         "NAME: at most 40 characters, no blank, slash or \"..\".\n"
         "The class's models lie in the directory that line 9 of the installation's\n"
         "config.tps names, or for the Debian package in /usr/local/lib/qv5/models,\n"
         "which no upgrade touches. See qv5-models(1).\n";
}

// Returns 0 when done, 1 when the work was refused or failed, and 2 for wrong arguments. It prints
// nothing itself: `out` is filled on success and `err` otherwise. `c` must already describe the
// installation.
int run_class_models(const std::vector<std::string>& args, const Config& c, const RunAs& as, std::string& out,
                     std::string& err) {
  auto usage_error = [&](const std::string& why) {
    err = "qv5-models: " + why + " (see qv5-models --help)\n";
    return 2;
  };
  auto failed = [&](const std::string& why) {
    // The compiler's messages can bring their own line end, so one is added only when missing; the
    // test for empty keeps back() from being called on an empty string.
    err = "qv5-models: " + why + (why.empty() || why.back() != '\n' ? "\n" : "");
    return 1;
  };
  if (args.empty()) return usage_error("no command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    out = class_models_usage();
    return 0;
  }
  if (command == "list") {
    if (args.size() != 1) return usage_error("list takes no arguments");
    for (const std::string& n : class_model_names(c)) out += n + "\n";
    return 0;
  }
  if (command == "remove") {
    if (args.size() != 2) return usage_error("remove takes one NAME");
    if (auto why = remove_class_model(c, args[1])) return failed(*why);
    out = "qv5-models: removed " + args[1] + " from " + platform::linux_path(c.CLASSES) +
          " (its line in infor.mod, then " + args[1] + ".inc, .exe, .dat)\n";
    return 0;
  }
  if (command != "add") return usage_error("unknown command " + command);
  std::vector<std::string> positional;
  // Within this function ta_text hides the function of the same name that samples_set calls.
  std::optional<std::string> ta_text, samples;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options may stand before, between or after the names, and a repeated one replaces the
    // earlier value. A --ta or --samples at the very end has no value to take and falls through to
    // "unknown option". A lone "-" counts as a name.
    if (a == "--ta" && i + 1 < args.size()) ta_text = args[++i];
    else if (a.rfind("--ta=", 0) == 0) ta_text = a.substr(5);
    else if (a == "--samples" && i + 1 < args.size()) samples = args[++i];
    else if (a.rfind("--samples=", 0) == 0) samples = a.substr(10);
    else if (a.size() > 1 && a[0] == '-') return usage_error("unknown option " + a);
    else positional.push_back(a);
  }
  ModelSet set;
  std::string done;
  if (samples) {
    if (positional.size() != 1) return usage_error("add --samples takes NAME and the sample file alone");
    if (ta_text) return usage_error("a sample file holds its own Ta: add --samples takes no --ta");
    const std::string& name = positional[0];
    // The name is checked before any work, so a bad one costs no child process and no build.
    if (auto why = refused_class_name(c, name)) return failed(*why);
    if (auto why = class_model_of_samples(c, *samples, as, set)) return failed(*samples + ": " + *why);
    done = "took the samples of " + *samples + " with the pass-through program vorn";
  } else {
    if (positional.size() != 2) return usage_error("add takes NAME and SOURCE.inc, or NAME and --samples FILE");
    if (!ta_text) return usage_error("add needs --ta MS (1, 2, 5, 10 or 20)");
    int ta = 0;
    // The texts are compared, not numbers, so "05" or "5ms" matches none and leaves ta at 0, which
    // is refused.
    for (int t : kMenuTa) {
      if (*ta_text == std::to_string(t)) ta = t;
    }
    if (ta == 0) return usage_error("--ta must be 1, 2, 5, 10 or 20 (ms), not " + *ta_text);
    if (auto why = refused_class_name(c, positional[0])) return failed(*why);
    if (auto why = build_class_model(c, positional[1], ta, as, set)) return failed(positional[1] + ": " + *why);
    done = "compiled, run at Ta = " + std::to_string(ta) + " ms";
  }
  const std::string& name = positional[0];
  bool updated = false;
  // Runs in this process and not in the child, with the rights the command was started with, which
  // writing to the class's directory may need.
  if (auto why = install_class_model(c, name, set, updated)) return failed(*why);
  const std::string dir = platform::linux_path(c.CLASSES);
  out = "qv5-models: " + std::string(updated ? "updated " : "added ") + name + " in " + dir + ": " + done + ", installed as " + name + ".inc, " + name + ".exe and " + name + ".dat" +
        (updated ? "" : ", and listed in infor.mod") + "; Load lists it after the library's models\n";
  return 0;
}

}  // namespace qv::workbench
