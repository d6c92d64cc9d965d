// The command lines of QV_5, each path one word of its own.
#include "workbench/lines.h"

#include "platform/exec/interpreter.h"
#include "workbench/history.h"

namespace qv::workbench {

namespace {

// A directory and a name below it, as one word of a line.
std::string path(const std::string& dir, std::string_view name) {
  // Joined first and quoted after, so that quotes, where needed, go round the whole path and not
  // round the directory alone.
  return platform::dos_word(dir + "\\" + std::string(name));
}

}  // namespace

std::string erase_model_line(const Config& c) { return "erase " + path(c.PAT5, "signal.*") + "  > nul"; }

std::string frame_copy_line(const Config& c) {
  return "copy " + path(c.PAT2, "signal.pas") + " " + path(c.PAT5, "signal.pas") + " > nul";
}

// The colours land in tp.dat, the same file that compile_line later sends the compiler's output
// to.
std::string colours_copy_line(const Config& c) {
  return "copy " + path(c.PAT1, "color.qv") + " " + path(c.PAT5, "tp.dat") + " > nul";
}

// The wildcards keep each extension: demo.inc becomes signal.inc. It has to run after
// erase_model_line, whose signal.* would take these files too.
std::string demo_copy_line(const Config& c) {
  return "copy " + path(c.PAT2, "demo.*") + " " + path(c.PAT5, "signal.*") + " > nul";
}

std::string help_line(const Config& c) { return path(c.PAT1, "look") + " " + path(c.PAT1, "help.ctx"); }

std::string edit_line(const Config& c) { return "ne " + path(c.PAT5, "signal.inc"); }

std::string compile_line(const Config& c) {
  return path(c.PAT3, "tpc") + "  " + path(c.PAT5, "signal.pas") + " > " + path(c.PAT5, "tp.dat");
}

// No blank is added here, so the arguments must bring their own: " 10 " gives "W\signal 10 W",
// while "10" would run into both neighbours.
std::string model_run_line(const Config& c, std::string_view arguments) {
  return path(c.PAT5, "signal") + std::string(arguments) + platform::dos_word(c.PAT5);
}

// The name comes without an extension, since ".*" is added here. The line ends in a blank and,
// unlike the start-up's copies, has no "> nul".
std::string model_copy_line(const Config& c, std::string_view name) {
  return "copy " + path(c.PAT2, std::string(name) + ".*") + "  " + path(c.PAT5, "signal.*") + " ";
}

std::string mouse_line(const Config& c) { return path(c.PAT1, "Mouse_qv"); }

std::string class_copy_line(const Config& c, std::string_view name) {
  return "copy " + path(c.CLASSES, std::string(name) + ".*") + "  " + path(c.PAT5, "signal.*") + " ";
}

// Source and target both lie under PAT5, the source two levels down in the entry's own directory.
std::string history_copy_line(const Config& c, std::string_view entry) {
  return "copy " + path(c.PAT5, std::string(kHistoryDir) + "\\" + std::string(entry) + "\\signal.*") + "  " +
         path(c.PAT5, "signal.*") + " ";
}

}  // namespace qv::workbench
