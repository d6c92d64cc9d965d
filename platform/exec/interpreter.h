// The command interpreter: a DOS command line parsed into one command, and its
// execution against a file system and process service that tests can replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

// Where "> file" (or ">> file", which appends) sends the standard output.
struct Redirection {
  std::string path;
  bool append = false;
  bool operator==(const Redirection&) const = default;
};

// One parsed line. A line holds one command: a built-in or a program to run.
struct Command {
  enum class Kind { nothing, copy, erase, program };
  Kind kind = Kind::nothing;
  std::string program;            // the program word as written (kind program)
  std::vector<std::string> args;  // the words after the command word
  std::optional<Redirection> output;
  bool operator==(const Command&) const = default;
};

// Turns every "\" into "/", splits the line at runs of blanks and takes out the
// redirection. A double-quoted run belongs to its word whole, blanks and ">"
// included (as DOS's later interpreters read it); inside one, two quotes in a
// row stand for one, and a line that ends inside one closes it. Nothing else
// is special: ; | & $ ` ( ) * ? < stay characters of their words. nullopt for
// a ">" that names no file (a syntax error).
std::optional<Command> parse_line(std::string_view line);

// The text as one word of a line: as it stands when parse_line would read it
// so (no blank, quote or ">", not empty), else in double quotes with each
// quote inside doubled. So a path with blanks stays one argument, and a line
// built of paths without them is the line the programs always built.
std::string dos_word(std::string_view text);

// True for the null device: a last path component "nul" in any case, with or
// without an extension, as DOS had it in every directory.
bool is_null_device(std::string_view path);

// What the interpreter needs of the operating system: files, the environment,
// its standard output and child processes. Paths are Linux paths.
class System {
 public:
  enum class Entry { none, file, directory, other };
  // undone: written, then taken back since another file of its copy failed.
  enum class CopyResult { copied, source_failed, destination_failed, undone };
  using CopyPlan = std::vector<std::pair<std::string, std::string>>;

  virtual ~System() = default;
  // What the path names, a symbolic link followed.
  virtual Entry entry(const std::string& path) = 0;
  // The last component of the path is a symbolic link (whatever it points to).
  virtual bool is_link(const std::string& path) = 0;
  // A regular file that this process may execute.
  virtual bool executable(const std::string& path) = 0;
  // The names in a directory (without "." and ".."); nullopt if it cannot be read.
  virtual std::optional<std::vector<std::string>> list(const std::string& dir) = 0;
  // Both paths name one existing file (so a copy would destroy it).
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  // Copies a file's bytes and permissions over `to`, which is replaced whole
  // or left as it was; a symbolic link at `to` is replaced, never written
  // through.
  virtual CopyResult copy_file(const std::string& from, const std::string& to) = 0;
  // Copies each (from, to) as copy_file does, as one: where one of them
  // fails, none of the files they would replace is replaced (each of those
  // not at fault is undone), so that a model's source, program and samples
  // are never left half of one model and half of another. A device or a
  // pipe at `to` takes its bytes at once, for good. The result of each.
  virtual std::vector<CopyResult> copy_files(const CopyPlan& plan) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;

  // Sends the standard output (the interpreter's own and its child's) into a
  // file from now on; false if the file cannot be opened. A symbolic link at
  // the path is replaced by the new file, never written through.
  virtual bool redirect_output(const std::string& path, bool append) = 0;
  // Back to the console.
  virtual void end_redirection() = 0;
  virtual void write_output(std::string_view text) = 0;
  // Runs a program and waits for it: its exit status (128 + signal number for
  // one killed by a signal), or nullopt if it could not be started.
  virtual std::optional<int> run(const std::string& path, const std::vector<std::string>& argv) = 0;
};

// The file to execute for a program word: tried as given, then with ".exe"
// appended; a word without a directory is looked up in PATH.
std::optional<std::string> find_program(const std::string& word, System& system);

// Carries out one command; its exit status: the program's, else 0 when the
// built-in did all it was asked and 1 when it complained.
int execute(const Command& command, System& system);

// Parses and executes one line ("Syntax error" for a line that does not parse).
int run_line(std::string_view line, System& system);

}  // namespace qv::platform
