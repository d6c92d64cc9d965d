// A table kept as the student's own model: the installation found, the set
// made as the drawing editor makes a drawing's, and the history's entry.
#include "qvdat/own_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "qvdat/shown.h"
#include "signal_processing/signal.h"
#include "workbench/config.h"
#include "workbench/history.h"

namespace qv::qvdat {

namespace {

constexpr size_t kNameShown = 40;         // characters of the file's name that the source's first line keeps
constexpr size_t kProgramBound = 64 << 20;  // vorn is some 200 KB

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The installation's config.tps: the current directory's, as the workbench
// reads it, else the one the launcher makes for the user.
std::optional<std::string> config_path() {
  if (regular_file("config.tps")) return std::string("config.tps");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string data;
  if (xdg != nullptr && xdg[0] == '/') data = xdg;
  else if (home != nullptr && home[0] != '\0') data = std::string(home) + "/.local/share";
  else return std::nullopt;
  std::string path = data + "/qv5/config.tps";
  if (regular_file(path)) return path;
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
                                             std::string& said) {
  std::optional<std::string> config = config_path();
  if (!config) {
    return "--model finds no installation: run qvdat in one (where its config.tps is), or start qv5 once";
  }
  workbench::Config c;
  workbench::ConfigReading reading = workbench::read_config(c, *config);
  if (reading.outcome != workbench::ConfigOutcome::ok) {
    return "--model cannot use " + shown(*config, 200) +
           (reading.problem.empty() ? std::string(": it is no configuration of the workbench") : ": " + reading.problem);
  }
  const std::string program = platform::linux_path(c.PAT1 + "\\vorn");
  const std::string source = platform::linux_path(c.PAT1 + "\\vorn.pas");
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
