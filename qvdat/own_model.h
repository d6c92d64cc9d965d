// qvdat's --model: a table made from a signal of elsewhere kept as one of the
// student's own models in the workbench's history, which Load lists, as the
// drawing editor leaves a drawn signal: its samples, the pass-through program
// vorn, and a source that names where the samples came from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv::qvdat {

// What the table is and came from, for its source's first comment line
// ("таблица", "запись" and the file's name).
struct TableOrigin {
  std::string kind;  // UTF-8
  std::string file;  // as given on the command line
};

// Keeps the samples with ta and the bounds as an own model of the
// installation whose config.tps is in the current directory, else of the
// user's own that the launcher qv5 makes ($XDG_DATA_HOME/qv5, by default
// ~/.local/share/qv5). Only a config.tps that no other user could have
// written is used, and the pass-through program only from the installation's
// own program directory: a tree's prog/ beside config.tps, or the package's,
// own_programs, where this qvdat is installed (empty: none), which only root
// may change. On success `said` is the line qvdat prints: the label under
// which Load lists it. Why not, otherwise, with the command that mends it.
std::optional<std::string> keep_as_own_model(const TableOrigin& origin, long double ta,
                                             const std::vector<long double>& samples, long double max, long double min,
                                             const std::string& own_programs, std::string& said);

}  // namespace qv::qvdat
