// The installation configuration (config.tps) and the graph window's colours
// (color.qv), read the way both programs read them at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "graph/color_window.h"

namespace qv::workbench {

// The graph window's colour sets, which color.qv fills.
using graph::COLOR_WINDOW;
using graph::GraphColors;

// What config.tps names: the five directories (no trailing backslash) and the
// display settings of lines 7 and 8, which no program uses as read.
struct Config {
  std::string PAT1;  // program directory
  std::string PAT2;  // model library
  std::string PAT3;  // compiler directory
  std::string PAT4;  // graphics directory
  std::string PAT5;  // work directory
  // Line 9, which the DOS program never had: the models a class adds, with a
  // catalogue of their own (infor.mod there), which Load offers after the
  // model library's. Empty where the line is missing or empty: none.
  std::string CLASSES;
  int16_t GRMOD = 0;
  int16_t GRDR = 0;
  long double KKX = 0;
  long double KKY = 0;
};

inline constexpr std::string_view kConfigFile = "config.tps";
inline constexpr size_t kMaxString = 255;  // a Pascal string
// The longest path the system opens: PATH_MAX less its terminating NUL.
inline constexpr size_t kMaxPath = 4095;
// What is read of config.tps at most: eight lines, five of them paths of up
// to kMaxPath bytes, fit many times over; a longer file is read up to its
// last line end within this bound.
inline constexpr size_t kConfigBound = 1 << 20;

// How reading config.tps ended.
enum class ConfigOutcome {
  ok,
  unreadable,     // missing, no regular file, unreadable, fewer than six lines
  bad_directory,  // a directory line the programs must not build paths from
};
struct ConfigReading {
  ConfigOutcome outcome = ConfigOutcome::unreadable;
  std::string problem;  // bad_directory: one line naming the line and what is wrong
};

// Reads config.tps (by default by its bare name, in the current directory):
// the lines as parse_config takes them, then every directory checked.
ConfigReading read_config(Config& config, const std::string& file = std::string(kConfigFile));
// The same as a yes or no: whether the configuration can be used.
bool config_usable(Config& config, const std::string& file = std::string(kConfigFile));
// config_usable under the name the programs call it by, TEST. An object, not
// a function: GoogleTest's TEST macro only expands before a parenthesis, so
// this declaration survives in a test that includes both.
inline constexpr struct {
  bool operator()(Config& config, const std::string& file = std::string(kConfigFile)) const {
    return config_usable(config, file);
  }
} TEST{};
// The lines of the file's bytes, each kept whole, whatever its length. False
// when the file holds fewer than six lines; the display settings read
// whatever lines 7 and 8 hold, or stay 0 when they are missing; line 9, the
// class's models, stays empty when it is missing.
bool parse_config(std::string_view bytes, Config& config);
// What is wrong with the first directory line (2 to 6) that is empty, not an
// absolute path, longer than kMaxPath or holds a NUL (each would make the
// programs build paths to somewhere else, the filesystem root for an empty
// one), or with line 9 when it names a directory; empty when every directory
// is sound.
std::string directory_problem(const Config& config);

// Sequential reading of a text file's bytes, one character at a time.
struct TextCursor {
  std::string_view bytes;
  size_t pos = 0;
  bool at_end() const { return pos >= bytes.size(); }
};

// Reads the next colour line into COLOR4: nine characters taken whatever they
// are (code - 'a'), then the rest of the line up to its line feed is skipped.
// False when the file ended before the nine characters were read.
bool COLORQV(TextCursor& file, COLOR_WINDOW& COLOR4);

// The four colour sets of a colour file's bytes, COLORQV four times. A line
// that the file does not reach takes the shipped default for that line.
GraphColors read_colors(std::string_view bytes);
// The same from a file (backslashes as separators); a file that cannot be
// opened gives the shipped defaults.
GraphColors load_colors(const std::string& path);
// The shipped colour lines, one per set.
COLOR_WINDOW default_colors(int set);

// Whether the whole text is valid UTF-8. A screen shows such a file's
// characters converted to code page 866, and any other file's bytes as they
// are: a code page 866 text holds byte runs that happen to form UTF-8
// sequences ("ра" is E0 A0 A2), which must not turn into other characters.
bool is_utf8(std::string_view bytes);

// The directory that holds the running program's file; empty when the system
// does not say.
std::string running_program_directory();

// Whether the configuration is the running program's own: its program
// directory must be the directory `program_dir` (the same directory, whatever
// the path's spelling). An installation copied or moved elsewhere still names
// the old directories, and would work in the old work directory, or in none,
// without a word. Empty when it is the program's own, or when `program_dir`
// is unknown; else one line saying what config.tps names and where the
// program lies.
std::string foreign_installation(const Config& config, const std::string& program_dir);

}  // namespace qv::workbench
