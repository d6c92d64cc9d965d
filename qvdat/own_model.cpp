// A table kept as the student's own model: the installation found, the set
// made as the drawing editor makes a drawing's, and the history's entry.
#include "qvdat/own_model.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "qvdat/safe_place.h"
#include "qvdat/shown.h"
#include "signal_processing/signal.h"
#include "workbench/config.h"
#include "workbench/history.h"

namespace qv::qvdat {

namespace {

constexpr size_t kNameShown = 40;         // characters of the file's name that the source's first line keeps
constexpr size_t kProgramBound = 64 << 20;  // vorn is some 200 KB

// Where the configuration was found, and what to advise where a path on its
// way is another user's.
struct Found {
  std::string config;
  std::string dir;       // the installation's directory, which holds config.tps
  bool launchers = false;  // the one qv5 makes, not one in the current directory
  Elsewhere elsewhere;
};

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string current_directory() {
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  return here ? std::string(here.get()) : std::string(".");
}

// The installation's config.tps: the current directory's, as the workbench
// reads it, else the one the launcher makes for the user. Nothing when there
// is neither.
std::optional<Found> find_config() {
  if (exists("config.tps")) {
    Found f;
    f.dir = current_directory();
    f.config = f.dir + "/config.tps";
    f.elsewhere = [](const std::string&) { return std::string("run qvdat in a directory of your own: cd"); };
    return f;
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string usual = home != nullptr && home[0] == '/' ? std::string(home) + "/.local/share" : std::string();
  const std::string data = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : usual;
  if (data.empty() || !exists(data + "/qv5/config.tps")) return std::nullopt;
  Found f;
  f.dir = data + "/qv5";
  f.config = f.dir + "/config.tps";
  f.launchers = true;
  // As the launcher advises: another place of one's own, or one's own back.
  f.elsewhere = [moved = data != usual](const std::string& path) {
    if (moved) return std::string("take a directory of your own: export XDG_DATA_HOME=\"$HOME/.local/share\"");
    const passwd* pw = ::getpwuid(::getuid());
    return "ask the administrator to give it back to you: sudo chown -R " +
           (pw != nullptr ? std::string(pw->pw_name) : std::to_string(::getuid())) + " " + shell_word(path);
  };
  return f;
}

// The configuration only where no one else could have written it, in a
// directory no one else can change (not even a sticky one: another user's
// config.tps planted in /tmp is not the student's).
std::optional<std::string> unsafe_config(const Found& f) {
  const std::string refused = "--model does not use " + shown(f.config, 200) + ": ";
  if (auto why = unsafe_place(f.dir, Keeper::user, f.elsewhere)) return refused + *why;
  if (!regular_file(f.config)) {
    return refused + "it is no regular file; move it out of the way: mv " + shell_word(f.config) + " " +
           shell_word(f.config + ".old");
  }
  if (auto why = unsafe_place(f.config, Keeper::user, f.elsewhere)) return refused + *why;
  return std::nullopt;
}

std::string programs_refused(const std::string& dir) {
  return "--model does not use the programs of " + shown(dir, 200) + ": ";
}

// The installation's own program directory, which line 2 of its config.tps
// must name: a tree's prog/ beside config.tps, or the package's, where this
// qvdat itself is installed, which only root may change. Why not, otherwise.
std::optional<std::string> program_directory(const Found& f, const workbench::Config& c, const std::string& own,
                                             std::string& program, Keeper& keeper) {
  const std::string named = platform::linux_path(c.PAT1);
  if (same_directory(named, f.dir + "/prog")) {
    program = f.dir + "/prog";
    keeper = Keeper::user;
  } else if (!own.empty() && same_directory(named, own)) {
    program = own;
    keeper = Keeper::root;
  } else {
    const bool has_qvdat = regular_file(named + "/qvdat");
    const std::string mend = has_qvdat ? "run the qvdat installed there: " + shell_word(named + "/qvdat")
                             : f.launchers
                                 ? "let qv5 write it again: rm " + shell_word(f.config)
                                 : "install the tree afresh: cmake --install build --prefix " + shell_word(f.dir);
    return "--model does not use " + shown(f.config, 200) + ": line 2 names the program directory " +
           shown(named, 200) + ", neither the installation's own prog nor the one of this qvdat; " + mend;
  }
  if (auto why = unsafe_place(program, keeper, f.elsewhere)) return programs_refused(program) + *why;
  return std::nullopt;
}

// The file's name as the source's comment may hold it: its last part, no
// control characters and no brace that would end the comment.
std::string name_in_comment(const std::string& file) {
  std::string name = file == "-" ? "стандартного ввода" : file.substr(file.find_last_of('/') + 1);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '{' || c == '}') c = '?';
  }
  if (name.size() > kNameShown) name = name.substr(0, kNameShown) + "...";
  return name;
}

}  // namespace

std::optional<std::string> keep_as_own_model(const TableOrigin& origin, long double ta,
                                             const std::vector<long double>& samples, long double max, long double min,
                                             const std::string& own_programs, std::string& said) {
  std::optional<Found> found = find_config();
  if (!found) {
    return "--model finds no installation: run qvdat in one (where its config.tps is), or start qv5 once";
  }
  if (auto why = unsafe_config(*found)) return why;
  workbench::Config c;
  workbench::ConfigReading reading = workbench::read_config(c, found->config);
  if (reading.outcome != workbench::ConfigOutcome::ok) {
    return "--model cannot use " + shown(found->config, 200) +
           (reading.problem.empty() ? std::string(": it is no configuration of the workbench") : ": " + reading.problem);
  }
  std::string programs;
  Keeper keeper = Keeper::user;
  if (auto why = program_directory(*found, c, own_programs, programs, keeper)) return why;
  const std::string program = programs + "/vorn";
  const std::string source = programs + "/vorn.pas";
  if (!regular_file(program) || !regular_file(source)) {
    return "--model needs the pass-through program " + shown(program, 200) + " and its source beside it";
  }
  for (const std::string& path : {program, source}) {
    if (auto why = unsafe_place(path, keeper, found->elsewhere)) return programs_refused(programs) + *why;
  }
  std::optional<platform::FileBytes> vorn = platform::read_regular_file(program, kProgramBound);
  std::optional<platform::FileBytes> vorn_pas = platform::read_regular_file(source, 1 << 20);
  if (!vorn || vorn->cut || !vorn_pas || vorn_pas->cut) {
    return "--model needs the pass-through program " + shown(program, 200) + " and its source beside it";
  }
  // Where the samples came from first, for the title that Load shows; then
  // how the model works, as the drawing editor's source does for a drawing.
  workbench::ModelSet set;
  set.inc = "{ " + origin.kind + " " + name_in_comment(origin.file) + ", Ta " + workbench::ta_text(ta) +
            " }\r\n{ Отсчёты сделала qvdat, они в signal.dat;\r\n"
            "  программа модели - vorn, она их не меняет. }\r\n" +
            vorn_pas->bytes;
  set.exe = vorn->bytes;
  const sp::SampleFileBytes bytes = sp::sample_file_bytes(ta, samples, max, min);
  set.dat = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string work = platform::linux_path(c.PAT5);
  workbench::Kept kept = workbench::keep_in_history(work, set, std::time(nullptr));
  if (kept.keeping != workbench::Keeping::kept) {
    return "cannot keep the model in " + shown(work + "/" + workbench::kHistoryDir, 200) + ": " +
           std::strerror(kept.error);
  }
  std::string label;
  for (const workbench::HistoryEntry& e : workbench::history_entries(c)) {
    if (e.name == kept.entry) label = platform::cp866_to_utf8(e.label);
  }
  said = "qvdat: kept as a model of your own in " + work + "/" + workbench::kHistoryDir + "/" + kept.entry +
         "; Load lists it as \"" + label + "\"\n";
  return std::nullopt;
}

}  // namespace qv::qvdat
