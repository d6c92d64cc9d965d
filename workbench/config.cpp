// Reading config.tps and color.qv.
#include "workbench/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"

namespace qv::workbench {

namespace {

// Every carriage return and line feed is dropped; the line ends after its line
// feed or at the end of the file. Nothing is cut: a cut path names another file.
std::string read_config_line(TextCursor& f) {
  std::string line;
  while (!f.at_end()) {
    char c = f.bytes[f.pos++];
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

// A decimal number of lines 7 and 8: blanks, a sign, digits, a fraction;
// reading stops at the first character that does not fit, so that a garbled
// value still gives some number (0 when nothing fits).
long double decimal_value(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long double v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    long double scale = 0.1L;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  return negative ? -v : v;
}

// A colour file needs four short lines; what lies beyond this is never used.
constexpr size_t kColorBound = 64 * 1024;

constexpr std::array<const char*, 5> kDirectoryRoles = {"каталог программ", "библиотека моделей",
                                                        "каталог компилятора", "каталог графики",
                                                        "рабочий каталог"};

// A directory line as a message may quote it: at most 60 bytes, and only
// printable characters (valid UTF-8 above the C1 controls included), so that
// no byte of the file can drive the terminal that shows the message.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < 60;) {
    char32_t cp = 0;
    size_t n = platform::utf8_decode(s, i, cp);
    bool printable = n > 0 && ((cp >= 0x20 && cp < 0x7F) || cp >= 0xA0);
    out += printable ? std::string(s.substr(i, n)) : std::string("?");
    i += n > 0 ? n : 1;
  }
  return out + (s.size() > 60 ? "...\"" : "\"");
}

// What is wrong with one directory line; empty when nothing is.
std::string problem_of(std::string_view dir) {
  if (dir.empty()) return "пустая";
  if (dir.find('\0') != std::string_view::npos) return "в ней символ NUL";
  if (dir.size() > kMaxPath)
    return std::to_string(dir.size()) + " байт, а путь не длиннее " + std::to_string(kMaxPath);
  if (dir[0] != '/' && dir[0] != '\\') return quoted(dir) + " - не абсолютный путь";
  return {};
}

// The shipped color.qv, used where the file has no line of its own.
constexpr std::array<std::string_view, 4> kDefaultLines = {"ablonkphp", "ablknopho", "ablonkmhp",
                                                           "ablonkpho"};

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    size_t n = platform::utf8_decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool parse_config(std::string_view bytes, Config& config) {
  TextCursor f{bytes};
  std::array<std::string*, 5> pats = {&config.PAT1, &config.PAT2, &config.PAT3, &config.PAT4, &config.PAT5};
  // A line exists when at least one character is left where it would begin:
  // a file whose last line end closes line 5 holds five lines.
  if (f.at_end()) return false;
  read_config_line(f);
  for (std::string* pat : pats) {
    if (f.at_end()) return false;
    *pat = read_config_line(f);
  }
  // Line 7: the graphics mode and driver as character code - 48, then KKY x 1000.
  std::string line7 = read_config_line(f);
  config.GRMOD = line7.size() > 0 ? static_cast<int16_t>(static_cast<unsigned char>(line7[0]) - 48) : 0;
  config.GRDR = line7.size() > 1 ? static_cast<int16_t>(static_cast<unsigned char>(line7[1]) - 48) : 0;
  config.KKY = line7.size() > 2 ? decimal_value(std::string_view(line7).substr(2)) / 1000 : 0;
  // Line 8: KKX x 1000.
  config.KKX = decimal_value(read_config_line(f)) / 1000;
  // Line 9: the class's models.
  config.CLASSES = read_config_line(f);
  return true;
}

std::string directory_problem(const Config& config) {
  const std::array<const std::string*, 5> pats = {&config.PAT1, &config.PAT2, &config.PAT3, &config.PAT4,
                                                  &config.PAT5};
  for (size_t i = 0; i < pats.size(); ++i) {
    std::string problem = problem_of(*pats[i]);
    if (!problem.empty())
      return std::string(kConfigFile) + ", строка " + std::to_string(i + 2) + " (" + kDirectoryRoles[i] +
             "): " + problem + "; строки 2-6 называют каталоги абсолютными путями";
  }
  if (!config.CLASSES.empty()) {
    std::string problem = problem_of(config.CLASSES);
    if (!problem.empty())
      return std::string(kConfigFile) + ", строка 9 (модели класса): " + problem +
             "; строка 9 называет каталог абсолютным путём или пуста";
  }
  return {};
}

ConfigReading read_config(Config& config, const std::string& file) {
  std::optional<platform::FileBytes> f = platform::read_regular_file(file, kConfigBound);
  if (!f || !parse_config(platform::whole_lines(*f), config)) return {};
  std::string problem = directory_problem(config);
  if (!problem.empty()) return {ConfigOutcome::bad_directory, problem};
  return {ConfigOutcome::ok, {}};
}

std::string running_program_directory() {
  std::string path(kMaxPath + 1, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string foreign_installation(const Config& config, const std::string& program_dir) {
  struct stat running {};
  if (program_dir.empty() || ::stat(program_dir.c_str(), &running) != 0) return {};
  struct stat named {};
  if (::stat(platform::linux_path(config.PAT1).c_str(), &named) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino)
    return {};
  return std::string(kConfigFile) + ", строка 2 (" + kDirectoryRoles[0] + "): " + quoted(config.PAT1) +
         " - не каталог этой программы, " + quoted(program_dir) +
         "; в скопированной или перенесённой установке впишите в " + std::string(kConfigFile) +
         " её собственные каталоги";
}

bool config_usable(Config& config, const std::string& file) { return read_config(config, file).outcome == ConfigOutcome::ok; }

bool COLORQV(TextCursor& f, COLOR_WINDOW& COLOR4) {
  std::array<int16_t*, 9> fields = {&COLOR4.BK, &COLOR4.GR, &COLOR4.FR, &COLOR4.G1, &COLOR4.G2,
                                    &COLOR4.G3, &COLOR4.LL, &COLOR4.LP, &COLOR4.TX};
  for (int16_t* field : fields) {
    if (f.at_end()) return false;
    *field = static_cast<int16_t>(static_cast<unsigned char>(f.bytes[f.pos++]) - 'a');
  }
  while (!f.at_end() && f.bytes[f.pos++] != '\n') {
  }
  return true;
}

COLOR_WINDOW default_colors(int set) {
  TextCursor line{kDefaultLines.at(static_cast<size_t>(set - 1))};
  COLOR_WINDOW c;
  COLORQV(line, c);
  return c;
}

GraphColors read_colors(std::string_view bytes) {
  TextCursor f{bytes};
  GraphColors colors;
  std::array<COLOR_WINDOW*, 4> sets = {&colors.COLOR1, &colors.COLOR2, &colors.COLOR3, &colors.COLOR4};
  bool file_ended = false;
  for (int i = 0; i < 4; ++i) {
    COLOR_WINDOW line;
    file_ended = file_ended || !COLORQV(f, line);
    *sets[static_cast<size_t>(i)] = file_ended ? default_colors(i + 1) : line;
  }
  return colors;
}

GraphColors load_colors(const std::string& path) {
  std::optional<platform::FileBytes> f = platform::read_regular_file(platform::linux_path(path), kColorBound);
  return read_colors(f ? std::string_view(f->bytes) : std::string_view());
}

}  // namespace qv::workbench
