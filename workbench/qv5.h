// The main program QV_5: its program-wide state, the start-up, the title
// screen, the main screen and the loop that runs one menu command per turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graf.h"
#include "platform/services.h"
#include "platform/text/menu.h"
#include "signal_processing/signal.h"
#include "workbench/catalogue.h"
#include "workbench/config.h"

namespace qv::workbench {

// Codes of the main menu's items (13 to 22 are not used).
enum Command : int32_t {
  kHelp = 1, kEdit = 2, kTa = 3, kLoad = 4, kUnit = 5, kGraph = 6, kQuit = 7,
  kTa1 = 8, kTa2 = 9, kTa5 = 10, kTa10 = 11, kTa20 = 12,
  kIntegr = 23, kHilbert = 24, kFm = 25, kSsbPlus = 26, kSsbMinus = 27,
  kFc = 28, kFc12 = 29, kFc24 = 30, kFc50 = 31,
};

// Everything the main program keeps for its whole run; owned by main().
struct State {
  Config cfg;           // PAT1 ... PAT5
  std::string COMMAND;  // the command line last built
  graph::GraphColors colors;  // COLOR1 ... COLOR4
  long double FN = 6.0L;      // carrier frequency Fc, kHz
  platform::MenuHandle M;
  int32_t KEY = 0;
  uint8_t CH = 0;
  bool FLAG = false;      // quit at the end of the turn
  bool FLAG_E = false;    // the last build reported an error
  bool FLAG_M = true;     // rebuild the main screen at the top of the next turn
  bool FLAG_EXE = true;   // that rebuild also restores the text mode and header
  sp::Signal signal;      // X, TA, MIN, MAX, T
  // The samples are those of an earlier model than the source shown: an
  // edited model whose build or run failed left the previous signal.dat.
  // Marked on the source window's bottom line until a run of the source, a
  // Load or a drawing writes samples of its own.
  bool samples_of_earlier_model = false;
  // The row of the source window on which each line of signal.inc shown
  // there begins (0: scrolled away), as the last rebuild showed them.
  std::vector<int> source_rows;
  // Where the lines of infor.mod and of the class's catalogue begin, kept
  // from one Load to the next.
  CatalogueIndex catalogue_index;
  CatalogueIndex class_index;
  bool exc_failed = false;  // a line of this turn could not be run (EXC wrote why)
  // The directory the workbench runs in, its installation's (a Linux path):
  // the editor, started there, saves an unsaved text aside in it.
  std::string installation_dir = ".";
};

// Reads config.tps into the state (TEST). Any outcome but ok ends the program
// with exit code 1 before it shows or writes anything; a bad directory line
// is said first, in the one line of the reading's problem.
ConfigReading read_configuration(State& st, const std::string& file = std::string(kConfigFile));
// Whether a directory (a DOS path) exists and this program may create files in it.
bool writable_directory(const std::string& dos_path);
// Whether the work directory holds the demo set as the start-up copies it:
// each of the library's demo.inc, demo.exe and demo.dat as signal.* with the
// same bytes.
bool demo_in_place(const Config& c);
// Everything after the configuration: the work directory, the title screen,
// the colours, the demo model, the menu loop, Quit. Returns the exit code.
int run_workbench(platform::Services& sv, State& st);
// The whole program: read_configuration, then run_workbench.
int QV_5(platform::Services& sv, State& st, const std::string& config_file = std::string(kConfigFile));

// The title screen: returns as soon as a key is waiting, leaving it waiting.
// A note (code page 866) stands on the free row below the frame.
void ZASTAVA(platform::Crt& crt, platform::Keyboard& keys, std::string_view header, std::string_view title,
             std::string_view note = {});
// The main menu, every item with its code, help text and select letter.
platform::MenuHandle INITMENU();
// Loads the work directory's signal.dat into X, TA, MIN and MAX.
void load_samples(State& st);
// The rebuild of the main screen at the top of a turn, with the sample load.
void rebuild_main_screen(platform::Services& sv, State& st);
// One command of the menu (KEY) as the dispatch table says.
void dispatch(platform::Services& sv, State& st, int32_t key);

// Writes a text file's bytes into the current window as the main screen shows
// them: a line ends at CR, or at an LF alone (written as CR LF); at most
// max_lines lines (the line end of the last one is not written), negative for
// all; a text that is valid UTF-8 throughout shows its characters in cp866.
// With rows, also gives for each line written the row of the window on which
// it begins once the whole text is written, 0 for one scrolled out of it.
void show_text(platform::Crt& crt, std::string_view bytes, int max_lines, std::vector<int>* rows = nullptr);
// What is read at most of a text file of the work directory (the model
// source, the compiler listing): many times any real one, since fpc stops
// after a few dozen errors and the source window shows 18 lines.
inline constexpr size_t kWorkTextBound = 4 << 20;
// The file at a DOS path, up to that bound; nullopt when it cannot be read as
// a text: missing, unreadable, or no regular file (a directory, a device, a
// FIFO), which the main module's reads take as missing.
std::optional<std::string> read_text_file(const std::string& dos_path);
// EXC of the platform (the line whatever its length), which also marks the
// turn's failure (exc_failed) for the turn's end, where the user gets to read
// the line. Returns EXECDOS's result.
int exc(platform::Services& sv, State& st, const std::string& line, platform::ChildKind kind);
// After a full-screen child: when it failed, the last lines that it (or the
// interpreter) wrote to standard error, then the caller's own lines (code
// page 866), white on red on the bottom rows until a key. Nothing when the
// child ended well, or failed with nothing to say (as "> nul" wants it).
void report_child_failure(platform::Services& sv, const std::vector<std::string>& more = {});
// The mark of samples_of_earlier_model on the source window's bottom frame
// line, drawn in place (white on red, centred), or the plain frame line where
// the samples are the source's.
void show_samples_mark(platform::Crt& crt, const State& st);
// A value of the status window rewritten in place: `blocks` white full
// blocks at (col, row) of the screen on light grey, then the value in red over
// them (a longer value covers what follows the blocks).
void write_field_in_place(platform::Crt& crt, int col, int row, int blocks, std::string_view value);

}  // namespace qv::workbench
