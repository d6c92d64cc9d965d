// The command interpreter: parsing a line, the built-ins "copy" and "erase",
// redirection, and running programs found by path or through PATH.
#include "platform/exec/interpreter.h"

#include <algorithm>
#include <cctype>

#include "platform/core/dos_path.h"

namespace qv::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, and a char above 0x7F may be
  // negative, hence the cast through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Names: a directory, a base name and an extension after the last dot. A
// leading dot belongs to the base name (".profile" has no extension).

struct SplitPath {
  std::string dir;   // "" for the current directory
  std::string name;  // the last component
};

// The directory keeps its trailing slash, so dir + name gives the path back: "a/b.txt" splits into
// "a/" and "b.txt", and "a/" into "a/" and an empty name.
SplitPath split_path(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

struct SplitName {
  std::string base;
  std::string ext;
  // Tells "name." from "name": ext is empty for both, but copy_target has to carry the dot of the
  // first over.
  bool has_dot = false;
};

SplitName split_name(std::string_view name) {
  size_t dot = name.rfind('.');
  // The second test finds a last dot that is still one of the leading dots. In ".profile" the dot
  // is at 0 and the first other character at 1, so the whole name is the base; "a.tar.gz" splits
  // into "a.tar" and "gz".
  if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) return {std::string(name), "", false};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)), true};
}

// A name given with the ".*" suffix: every file of that base name.
bool is_base_pattern(std::string_view path) { return path.size() >= 2 && path.ends_with(".*"); }

std::string listing_dir(const std::string& dir) { return dir.empty() ? "." : dir; }

// The files (not directories) of a directory whose base name is `base`,
// sorted; with links_too also the symbolic links of that base name, whatever
// they point to (erase takes the link away, never what it points to).
std::vector<std::string> files_of_base(const std::string& pattern, System& system, bool links_too = false) {
  // Callers have checked is_base_pattern, so there are two characters to cut off. "report.*" finds
  // "report" and "report.txt" but not "report.old.txt", whose base name is "report.old".
  SplitPath where = split_path(pattern.substr(0, pattern.size() - 2));
  std::vector<std::string> found;
  // "*.*" leaves the name "*" and a bare ".*" leaves none; both match nothing, so neither takes in
  // a whole directory.
  if (where.name.empty() || has_wildcard(where.name) || has_wildcard(where.dir)) return found;
  auto names = system.list(listing_dir(where.dir));
  if (!names) return found;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    std::string path = where.dir + name;
    if (split_name(name).base != where.name) continue;
    if (system.entry(path) == System::Entry::file || (links_too && system.is_link(path))) found.push_back(path);
  }
  return found;
}

void say(System& system, const std::string& text) { system.write_output(text + "\n"); }

// Says what went wrong; the status of a built-in that complained.
int complain(System& system, const std::string& text) {
  say(system, text);
  return 1;
}

// ---------------------------------------------------------------------------
// copy

std::string copied_line(int n) { return "        " + std::to_string(n) + " file(s) copied"; }

// The sources named by the first parameter; empty when nothing matches.
std::vector<std::string> copy_sources(const std::string& source, System& system) {
  // The pattern test has to come first: "nul.*" also passes is_null_device and would name the
  // device instead of the files with the base name "nul".
  if (is_base_pattern(source)) return files_of_base(source, system);
  if (has_wildcard(source)) return {};
  if (is_null_device(source)) return {"/dev/null"};
  if (system.entry(source) == System::Entry::file) return {source};
  return {};
}

// Where one source goes; nullopt when the destination cannot take it.
std::optional<std::string> copy_target(const std::string& source, const std::string& dest, size_t n_sources,
                                       System& system) {
  if (is_null_device(dest)) return "/dev/null";
  SplitName from = split_name(split_path(source).name);
  if (is_base_pattern(dest)) {
    // The source lends its extension to the new base name: "x/a.txt" copied to "out/b.*" goes to
    // "out/b.txt", and a source "a" without a dot goes to "out/b".
    SplitPath to = split_path(dest.substr(0, dest.size() - 2));
    if (to.name.empty() || has_wildcard(to.name) || has_wildcard(to.dir)) return std::nullopt;
    return to.dir + to.name + (from.has_dot ? "." + from.ext : "");
  }
  if (has_wildcard(dest)) return std::nullopt;
  // A link as the destination is a name to be replaced: were it followed, a
  // link planted in the work directory would send the copy elsewhere.
  if (system.entry(dest) == System::Entry::directory && !system.is_link(dest)) {
    // Without this test the copy would make a file called "null" in the directory, after the last
    // component of the device's path.
    if (source == "/dev/null") return std::nullopt;
    return dest + (dest.ends_with('/') ? "" : "/") + split_path(source).name;
  }
  if (n_sources > 1) return std::nullopt;  // DOS would glue them together; nothing here relies on it
  return dest;
}

int copy_command(const std::vector<std::string>& args, System& system) {
  if (args.empty()) return complain(system, "Required parameter missing");
  if (args.size() > 2) return complain(system, "Too many parameters - " + args[2]);
  const std::string& source = args[0];
  // With one parameter the files go to the current directory: "copy lib/a.txt" has the target
  // "./a.txt".
  const std::string dest = args.size() > 1 ? args[1] : ".";

  std::vector<std::string> sources = copy_sources(source, system);
  if (sources.empty()) {
    say(system, "File not found - " + source);
    say(system, copied_line(0));
    return 1;
  }
  // Every target is worked out before the first file is copied, so a destination that fails for
  // one source ends the command with nothing written.
  std::vector<std::pair<std::string, std::string>> plan;
  for (const std::string& from : sources) {
    auto to = copy_target(from, dest, sources.size(), system);
    if (!to) {
      say(system, "Invalid destination - " + dest);
      say(system, copied_line(0));
      return 1;
    }
    plan.emplace_back(from, *to);
  }

  int copied = 0;
  System::CopyPlan files;
  for (const auto& [from, to] : plan) {
    // A copy to the null device counts as done and is never handed to copy_files.
    if (to == "/dev/null") {
      ++copied;
      continue;
    }
    // A link is exempt from the same-file test because copy_target treats it as a name to be
    // replaced. A refused source is only skipped; the others are still copied.
    if (!system.is_link(to) && system.same_file(from, to)) {
      say(system, "File cannot be copied onto itself - " + from);
      continue;
    }
    files.emplace_back(from, to);
  }
  const std::vector<System::CopyResult> results = system.copy_files(files);
  // Results are matched to files by index, so copy_files has to return one for each pair, in the
  // same order.
  for (size_t i = 0; i < files.size(); ++i) {
    switch (results[i]) {
      case System::CopyResult::copied: ++copied; break;
      case System::CopyResult::source_failed: say(system, "Access denied - " + files[i].first); break;
      case System::CopyResult::destination_failed: say(system, "File creation error - " + files[i].second); break;
      // No message here: such a file shows only in the lower count and in the status.
      case System::CopyResult::undone: break;
    }
  }
  say(system, copied_line(copied));
  // The measure is plan, not files: of three sources with one refused as a copy onto itself, files
  // holds two, copied reaches 2 and the status is 1.
  return copied == static_cast<int>(plan.size()) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// erase

int erase_command(const std::vector<std::string>& args, System& system) {
  if (args.empty()) return complain(system, "Required parameter missing");
  if (args.size() > 1) return complain(system, "Too many parameters - " + args[1]);
  const std::string& name = args[0];
  // Tested before the pattern, so "erase nul.*" is refused as well.
  if (is_null_device(name)) return complain(system, "Access denied - " + name);

  std::vector<std::string> victims;
  if (is_base_pattern(name)) {
    victims = files_of_base(name, system, true);
  } else if (!has_wildcard(name)) {
    System::Entry kind = system.entry(name);
    if (system.is_link(name)) kind = System::Entry::file;  // the link itself goes
    if (kind == System::Entry::directory) return complain(system, "Access denied - " + name);
    if (kind != System::Entry::none) victims.push_back(name);
  }
  // Wildcards in any form but a base name with ".*" also end here, since they leave the list
  // empty.
  if (victims.empty()) return complain(system, "File not found - " + name);

  int status = 0;
  for (const std::string& path : victims) {
    // One failure does not stop the rest; it only makes the final status 1.
    if (!system.remove_file(path)) {
      say(system, "Access denied - " + path);
      status = 1;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// programs

int program_command(const Command& command, System& system) {
  auto path = find_program(command.program, system);
  if (!path) return complain(system, "Bad command or file name");
  std::vector<std::string> argv{*path};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto status = system.run(*path, argv);
  // A run that yields no status gets the same message as a program not found; otherwise the
  // program's own status is passed on unchanged.
  if (!status) return complain(system, "Bad command or file name");
  return *status;
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<Command> parse_line(std::string_view raw) {
  // The conversion covers the whole line before it is split, so arguments, quoted text and the
  // redirection target all come from the converted text.
  const std::string line = linux_path(raw);

  std::vector<std::string> words;
  std::optional<Redirection> output;
  std::string word;
  bool in_word = false;  // a word has begun (a quoted one may be empty)
  bool expect_target = false;
  bool append = false;
  // Closes the word being built, as the redirection target if a ">" is waiting for one, else as a
  // parameter. A later target replaces an earlier one: "a >x >y" keeps only y, and x is never
  // opened.
  auto end_word = [&] {
    if (!in_word) return;
    if (expect_target) {
      output = Redirection{word, append};
      expect_target = false;
    } else {
      words.push_back(word);
    }
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Quotes do not end a word: a"b c"d is the single word "ab cd". A doubled quote inside stands
    // for one quote, and a quote left open runs to the end of the line without an error.
    if (c == '"') {
      in_word = true;
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          word += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          break;
        }
      }
    } else if (is_blank(c)) {
      end_word();
    } else if (c == '>') {
      // Ending the word first lets ">" stand without blanks and settles an earlier target before
      // append changes. In "prog 2>x" the 2 is an ordinary parameter.
      end_word();
      if (expect_target) return std::nullopt;  // "> >"
      append = i + 1 < line.size() && line[i + 1] == '>';
      if (append) ++i;
      expect_target = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  if (expect_target) return std::nullopt;

  Command command{Command::Kind::nothing, {}, {}, std::move(output)};
  // A line with only a redirection stays of kind nothing but keeps its output, which execute still
  // opens.
  if (words.empty()) return command;
  // Built-ins are known in any case, and quoting does not hide them, as the quotes are gone by
  // now. A program's name keeps its case.
  std::string name = lower(words[0]);
  if (name == "copy") {
    command.kind = Command::Kind::copy;
  } else if (name == "erase") {
    command.kind = Command::Kind::erase;
  } else {
    command.kind = Command::Kind::program;
    command.program = words[0];
  }
  command.args.assign(words.begin() + 1, words.end());
  return command;
}

// Quotes a text so that parse_line's splitting takes it as one word: a"b becomes "a""b", and an
// empty text becomes a pair of quotes.
std::string dos_word(std::string_view text) {
  bool plain = !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return is_blank(c) || c == '"' || c == '>';
  });
  if (plain) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

bool is_null_device(std::string_view path) {
  std::string name = lower(split_path(path).name);
  if (name.ends_with(':')) name.pop_back();
  // The directory, the case and a final colon do not matter. One extension is allowed, searched
  // for from index 4, just past "nul.": "nul.txt" is the device, "nul.a.b" and "null" are not.
  return name == "nul" || (name.starts_with("nul.") && name.find('.', 4) == std::string::npos);
}

std::optional<std::string> find_program(const std::string& word, System& system) {
  // Both forms are tried in one directory before the next, so "x.exe" in an earlier PATH entry
  // wins over "x" in a later one.
  auto try_both = [&](const std::string& path) -> std::optional<std::string> {
    if (system.executable(path)) return path;
    if (system.executable(path + ".exe")) return path + ".exe";
    return std::nullopt;
  };
  if (word.find('/') != std::string::npos) return try_both(word);
  std::string search = system.environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  for (;;) {
    size_t colon = search.find(':', start);
    std::string dir = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // A trailing colon counts too: after "/bin:" start equals the size, and substr gives an empty
    // entry rather than throwing.
    if (dir.empty()) dir = ".";  // an empty PATH entry is the current directory
    if (auto found = try_both(dir + (dir.ends_with('/') ? "" : "/") + word)) return found;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

int execute(const Command& command, System& system) {
  // The redirection comes before the command, so the messages of built-ins go to the target too.
  // If it fails, the command does not run and end_redirection is not called.
  if (command.output) {
    const Redirection& out = *command.output;
    std::string target = is_null_device(out.path) ? "/dev/null" : out.path;
    if (!system.redirect_output(target, out.append)) {
      say(system, "File creation error - " + out.path);
      return 1;
    }
  }
  int status = 0;
  switch (command.kind) {
    case Command::Kind::nothing: break;
    case Command::Kind::copy: status = copy_command(command.args, system); break;
    case Command::Kind::erase: status = erase_command(command.args, system); break;
    case Command::Kind::program: status = program_command(command, system); break;
  }
  if (command.output) system.end_redirection();
  return status;
}

int run_line(std::string_view line, System& system) {
  // The whole line is parsed before anything is done, so a syntax error opens no target and runs
  // nothing.
  auto command = parse_line(line);
  if (!command) {
    say(system, "Syntax error");
    return 1;
  }
  return execute(*command, system);
}

}  // namespace qv::platform
