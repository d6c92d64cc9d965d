// qv5-models: the teacher's command that adds, updates and removes the models
// of a class, kept outside the package's files (line 9 of config.tps, or the
// package's place for them) with a catalogue of their own that Load reads
// after the model library's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/config.h"
#include "workbench/history.h"

namespace qv::workbench {

// The installation the command belongs to: the one whose program directory
// it lies in. An installation tree has its config.tps beside prog/, and
// line 9 names its class's models; the package's shared tree has none, and
// its class's models lie in `package_classes`. Why not, when neither fits.
std::optional<std::string> class_installation(const std::string& program_dir, const std::string& package_classes,
                                              Config& c);

// Why a name cannot be a class model's: one the browser takes as unsafe, an
// empty or long one, or one the model library (or the frame and the demo)
// has already. Nothing when it can.
std::optional<std::string> refused_class_name(const Config& c, std::string_view name);

// Who the compile and the run of a teacher's source run as.
struct RunAs {
  bool change = false;  // false: as this process
  uid_t uid = 0;
  gid_t gid = 0;
  std::string user;  // for the groups
};
// The user who invoked the command: under sudo the one sudo names
// (SUDO_UID, SUDO_GID, SUDO_USER), else this process.
RunAs invoking_user();

// Compiles the source with the workbench's own compile command (the frame of
// the model library, tpc through the command interpreter) in a directory of
// its own and runs the model program at ta ms, all as `as`; the set it made
// (source, program, samples). Why not: the source unreadable, the
// compiler's listing of a build that failed, the model's own message of a
// run that failed or did not end within `seconds`.
std::optional<std::string> build_class_model(const Config& c, const std::string& source, int ta, const RunAs& as,
                                             ModelSet& set, int seconds = 30);

// A set of the samples of `file`, a sample file as qvdat writes it, read as
// `as`: the samples, the installation's pass-through program vorn (which
// leaves them as they are, as for a drawing), and vorn's source under a
// comment naming the file and its Ta. Why not: the file unreadable, short, a
// Ta that is no positive time or a sample that is no finite number.
std::optional<std::string> class_model_of_samples(const Config& c, const std::string& file, const RunAs& as,
                                                  ModelSet& set);

// Installs the set as NAME.inc, NAME.exe and NAME.dat of the class's models,
// each written beside and renamed into place, then adds NAME to the class's
// catalogue (the same way) unless it is there: Load never lists a name
// whose files are not all there. `updated`: the name was there already.
std::optional<std::string> install_class_model(const Config& c, const std::string& name, const ModelSet& set,
                                               bool& updated);

// Takes NAME out of the class's catalogue, then removes its three files.
std::optional<std::string> remove_class_model(const Config& c, const std::string& name);

// The names of the class's catalogue, in order.
std::vector<std::string> class_model_names(const Config& c);

// The whole command (its arguments without the program's name): what it
// says goes to out, a failure's lines to err. 0 done, 1 refused or failed,
// 2 a wrong command line.
int run_class_models(const std::vector<std::string>& args, const Config& c, const RunAs& as, std::string& out,
                     std::string& err);

// The usage text of --help.
std::string class_models_usage();

}  // namespace qv::workbench
