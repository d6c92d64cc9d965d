// qvdat's commands: the sample file read and checked once, then shown, exported,
// transformed or analysed by the same code the workbench runs.
#include "signal_processing/qvdat/qvdat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

#include "signal_processing/signal.h"
#include "signal_processing/transforms.h"

namespace qv::sp {

namespace {

// Runs one command line against a sample file and hands back text instead of printing it. The
// arguments are split into file names and options, and the chosen command checks these before it
// opens a file. Reading commands get their signal through one loader, which refuses a file that is
// too short or has an unusable Ta, so the code after it can divide by Ta. Importing goes the other
// way: the CSV text is parsed and checked in full before the sample file is written. Steps that
// can fail return an optional failure, empty on success, and the first failure ends the command.
constexpr long double kDefaultFc = 6.0L;  // the carrier the workbench starts with, kHz
// In ms. from-csv accepts only these window lengths, while a file that is merely read may hold
// another positive Ta.
constexpr long double kMenuTa[] = {1, 2, 5, 10, 20};
constexpr int kRecordBytes = 10;
constexpr int kNeededRecords = 515;  // Ta, 512 samples, the upper and lower bounds

// A failure: the one line for standard error.
struct Failure {
  // Complete as it stands, with the "qvdat: " prefix and the newline that fail adds, so run_qvdat
  // passes it on unchanged.
  std::string line;
};

Failure fail(const std::string& what) { return {"qvdat: " + what + "\n"}; }

// Enough digits to read the same long double back: 64 significand bits need 21.
std::string num(long double v) {
  // The longest result is a sign, 21 digits, a point and an exponent such as e-4932: 29
  // characters, so 64 leave ample room.
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", v);
  return text;
}

// The result is a view into the caller's text and must not outlive it. A carriage return is
// dropped only at the end, where a CR LF line leaves one.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text as a number, or nothing ("1.5x", "" and " " are not numbers).
std::optional<long double> parse_number(std::string_view text) {
  // strtold needs a terminated string, which a view into a longer text does not give.
  std::string s(trimmed(text));
  if (s.empty()) return std::nullopt;
  // An underflow to a subnormal is still the number written (csv prints such
  // values); an overflow gives an infinity that the callers reject.
  char* end = nullptr;
  long double v = std::strtold(s.c_str(), &end);
  // The number must reach the end of the text: for "1.5x" strtold stops at the x and the text is
  // refused. Words such as "inf" and "nan" do pass, so callers that need a finite value test for
  // it.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// ---- the command line ----

struct Options {
  std::vector<std::string> positional;
  // Kept as text and unset when not given, so a command can refuse an option it does not take, and
  // can quote a bad value as it was typed.
  std::optional<std::string> ta;
  std::optional<std::string> fc;
};

// Splits the arguments after the command into file names and the two options,
// "--ta MS" or "--ta=MS", "--fc KHZ" or "--fc=KHZ".
std::optional<Failure> split_options(const std::vector<std::string>& args, Options& opts) {
  // Starts at 1 because args[0] is the command.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0 || a == "--") {
      if (a != "--") opts.positional.push_back(a);
      continue;
    }
    // Without an equals sign find gives npos and substr takes the whole argument, so "--fc" and
    // "--fc=6" both yield the name "--fc".
    std::string name = a.substr(0, a.find('='));
    std::optional<std::string>* slot = name == "--ta" ? &opts.ta : name == "--fc" ? &opts.fc : nullptr;
    if (slot == nullptr) return fail("unknown option " + a + " (see qvdat --help)");
    // Longer than its name means an equals sign follows. "--ta=" stores an empty text, which
    // parse_number later refuses. Otherwise the next argument is the value, whatever it looks
    // like. An option given twice keeps its last value.
    if (a.size() > name.size()) {
      *slot = a.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      *slot = args[++i];
    } else {
      return fail(name + " needs a value");
    }
  }
  return std::nullopt;
}

// Counts every positional argument, so transform asks for 2: the kind and the file.
std::optional<Failure> expect_files(const Options& opts, size_t count, const std::string& usage) {
  if (opts.positional.size() != count) return fail("usage: qvdat " + usage);
  return std::nullopt;
}

// ---- reading the sample file ----

struct Loaded {
  Signal s;
  long long records = 0;      // whole 10-byte records in the file
  long long extra_bytes = 0;  // bytes after the last whole record
};

// Reads FILE as the workbench does, after checking that it is a sample file at
// all: records 0 ... 514 present, Ta a positive time.
std::optional<Failure> load_checked(const std::string& path, Loaded& loaded) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  // Tested before the file is opened, since opening a pipe could wait for a writer and a directory
  // may open without an error.
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a file");
  // Opened only to learn whether reading is permitted, while errno still holds the reason for the
  // message.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) return fail("cannot open " + path + ": " + std::strerror(errno));
  std::fclose(probe);

  // 5155 bytes give 515 records and 5 extra bytes. The extra bytes are no error; show reports
  // them.
  loaded.records = static_cast<long long>(st.st_size) / kRecordBytes;
  loaded.extra_bytes = static_cast<long long>(st.st_size) % kRecordBytes;
  if (loaded.records < kNeededRecords) {
    return fail(path + ": " + std::to_string(st.st_size) + " bytes, " + std::to_string(loaded.records) +
                " records; a sample file has at least 515 records of 10 bytes (Ta, 512 samples, two bounds)");
  }
  // The size was taken earlier and the file may have changed since, so the number of records
  // actually read is checked too.
  if (load_sample_file(path, loaded.s) < kNeededRecords) return fail("cannot read " + path);
  const long double ta = loaded.s.TA;
  // The isfinite test is needed for NaN, for which ta <= 0 is false.
  if (!std::isfinite(ta) || ta <= 0) return fail(path + ": Ta is " + num(ta) + ", not a positive time in ms");
  return std::nullopt;
}

// The grid starts at 0 and stops one step short of Ta: with Ta = 10 ms, entry 256 lies at 5 ms and
// entry 511 at 9.98046875 ms.
long double instant(const Signal& s, int i) { return static_cast<long double>(i) * s.TA / kSamples; }

// "t_ms,value" and the real part of every entry.
std::string samples_csv(const Signal& s) {
  // csv_values skips this header as a first line that is not a number, so finite samples written
  // here can be read back by from-csv.
  std::string out = "t_ms,value\n";
  for (int i = 0; i < kSamples; ++i) out += num(instant(s, i)) + "," + num(s.X[i][0]) + "\n";
  return out;
}

// ---- the commands ----

std::optional<Failure> show(const Options& opts, std::string& out) {
  if (auto f = expect_files(opts, 1, "show FILE")) return f;
  if (opts.ta || opts.fc) return fail("show takes no options");
  Loaded l;
  if (auto f = load_checked(opts.positional[0], l)) return f;
  std::ostringstream o;
  o << "Ta " << num(l.s.TA) << " ms\n"
    << "upper bound " << num(l.s.MAX) << "\n"
    << "lower bound " << num(l.s.MIN) << "\n"
    << "records " << l.records;
  if (l.extra_bytes > 0) o << " and " << l.extra_bytes << " bytes";
  o << "\n"
    << "i t_ms value\n";
  // The printed number counts from 1 but the time from 0, so the first line reads 1 and 0 ms.
  for (int i = 0; i < kSamples; ++i) o << i + 1 << " " << num(instant(l.s, i)) << " " << num(l.s.X[i][0]) << "\n";
  out = o.str();
  return std::nullopt;
}

std::optional<Failure> csv(const Options& opts, std::string& out) {
  if (auto f = expect_files(opts, 1, "csv FILE")) return f;
  if (opts.ta || opts.fc) return fail("csv takes no options");
  Loaded l;
  if (auto f = load_checked(opts.positional[0], l)) return f;
  out = samples_csv(l.s);
  return std::nullopt;
}

// The lines of the spectrum view: k, k / Ta kHz, amplitude, phase, k = 0 ... 256.
std::optional<Failure> spectrum(const Options& opts, std::string& out) {
  if (auto f = expect_files(opts, 1, "spectrum FILE")) return f;
  if (opts.ta || opts.fc) return fail("spectrum takes no options");
  Loaded l;
  if (auto f = load_checked(opts.positional[0], l)) return f;
  const Spectrum sp = compute_spectrum(l.s);
  std::string o = "k,f_khz,amplitude,phase_rad\n";
  // One line more than half the samples, 257 in all. With Ta = 20 ms the lines are 0.05 kHz apart
  // and the last lies at 12.8 kHz.
  for (int k = 0; k <= kSamples / 2; ++k) {
    o += std::to_string(k) + "," + num(static_cast<long double>(k) / l.s.TA) + "," + num(sp.A[k]) + "," +
         num(sp.PHI[k]) + "\n";
  }
  out = o;
  return std::nullopt;
}

std::optional<Failure> transform(const Options& opts, std::string& out) {
  const std::string usage = "transform integr|hilbert|fm|ssb+|ssb- FILE [--fc KHZ]";
  if (auto f = expect_files(opts, 2, usage)) return f;
  if (opts.ta) return fail("transform takes no --ta (Ta comes from the file)");
  const std::string& which = opts.positional[0];
  const bool carrier = which == "fm" || which == "ssb+" || which == "ssb-";
  if (!carrier && which != "integr" && which != "hilbert") return fail("unknown transform " + which + "; usage: qvdat " + usage);
  if (opts.fc && !carrier) return fail("--fc applies to fm, ssb+ and ssb- only");
  long double fc = kDefaultFc;
  if (opts.fc) {
    // Checked before the file is loaded, so a bad carrier is reported even when the file is bad as
    // well.
    auto v = parse_number(*opts.fc);
    if (!v || !std::isfinite(*v) || *v <= 0) return fail("--fc needs a positive frequency in kHz, not " + *opts.fc);
    fc = *v;
  }
  const std::string& path = opts.positional[1];
  Loaded l;
  if (auto f = load_checked(path, l)) return f;
  Signal& s = l.s;
  if (which == "integr") INTEGR(s);
  if (which == "hilbert") HILBERT(s);
  if (which == "fm") FM(s, fc);
  // SSB reads the untransformed samples from the file again, as the Unit command does.
  if ((which == "ssb+" || which == "ssb-") && SSB(s, fc, which == "ssb+" ? 1 : -1, path) < kNeededRecords) {
    return fail("cannot read " + path + " again");
  }
  out = samples_csv(s);
  return std::nullopt;
}

// ---- from-csv ----

// The values of a CSV text: one per line, either "value" or "t,value" (t is
// not used: the grid follows from Ta). The first line may be a header; blank
// lines are skipped.
std::optional<Failure> csv_values(const std::string& name, std::string_view text, std::vector<long double>& values) {
  // Left in place, the mark would make a first line "0.5" unreadable as a number; it would pass
  // for a header and its value would be lost.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
  int line_number = 0;
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // The npos case needs its own branch: npos + 1 wraps to 0, so a last line without a newline
    // would be read again without end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank lines count too, so the number in a message matches the line in the file.
    ++line_number;
    if (line.empty()) continue;
    // Only the first line that is not blank can be a header.
    const bool header = first;
    first = false;

    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      // At least one field is always stored, so front and back below are valid. "1.5," gives a
      // second, empty field and is refused as a value.
      size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    const std::string where = name + " line " + std::to_string(line_number) + ": ";
    if (fields.size() > 2) return fail(where + "expected \"value\" or \"t,value\"");
    std::optional<long double> v = parse_number(fields.back());
    // The time is not used, yet it must be a number, so a line with stray text in that column is
    // not taken silently.
    const bool t_ok = fields.size() == 1 || parse_number(fields.front()).has_value();
    if (!v || !t_ok) {
      if (header) continue;
      return fail(where + "\"" + std::string(line) + "\" is not a number");
    }
    // Catches "inf" and "nan" as well as numbers too large for the format, such as 1e5000.
    if (!std::isfinite(*v)) return fail(where + "the value " + std::string(trimmed(fields.back())) + " is not finite");
    values.push_back(*v);
  }
  if (values.size() != static_cast<size_t>(kSamples)) {
    return fail(name + ": " + std::to_string(values.size()) + " values; a signal has exactly 512");
  }
  return std::nullopt;
}

std::optional<Failure> from_csv(const Options& opts) {
  if (auto f = expect_files(opts, 2, "from-csv CSV FILE --ta MS")) return f;
  if (opts.fc) return fail("from-csv takes no --fc");
  if (!opts.ta) return fail("from-csv needs --ta MS (1, 2, 5, 10 or 20)");
  auto ta = parse_number(*opts.ta);
  // Exact comparison is enough because whole numbers this small have no rounding: "10", "10.0" and
  // "1e1" all match, 3 does not, and neither does a NaN.
  if (!ta || std::find(std::begin(kMenuTa), std::end(kMenuTa), *ta) == std::end(kMenuTa)) {
    return fail("--ta must be 1, 2, 5, 10 or 20 (ms), not " + *opts.ta);
  }
  const std::string& csv_path = opts.positional[0];
  std::ifstream in(csv_path, std::ios::binary);
  if (!in) return fail("cannot open " + csv_path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("cannot read " + csv_path);

  std::vector<long double> values;
  if (auto f = csv_values(csv_path, text.str(), values)) return f;
  // csv_values has ensured 512 finite values, so both iterators can be dereferenced and the order
  // is well defined. The upper bound goes to the writer first. A constant signal gives equal
  // bounds.
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const std::string& target = opts.positional[1];
  if (!write_sample_file(target, *ta, values, *hi, *lo)) {
    return fail("cannot write " + target + ": " + std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace

// The limits, the Ta choices and the default carrier are written out here by hand, so a change to
// the constants or checks above has to be repeated in this text.
std::string qvdat_usage() {
  return "usage: qvdat COMMAND ...\n"
         "Reads and makes the sample files (signal.dat) of the QV-5 workbench.\n"
         "\n"
         "  qvdat show FILE            Ta, the bounds, the number of records and every sample\n"
         "  qvdat csv FILE             the samples as CSV lines t_ms,value\n"
         "  qvdat from-csv CSV FILE --ta MS\n"
         "                             a sample file from 512 values (lines \"value\" or\n"
         "                             \"t,value\", a header line allowed; t is not used);\n"
         "                             MS is 1, 2, 5, 10 or 20; the bounds are the extreme values\n"
         "  qvdat spectrum FILE        k, f in kHz, amplitude and phase (rad) of lines 0 ... 256,\n"
         "                             as the graph window computes them\n"
         "  qvdat transform integr|hilbert|fm|ssb+|ssb- FILE [--fc KHZ]\n"
         "                             the transformed samples as CSV, as the Unit commands\n"
         "                             compute them (carrier --fc, default 6 kHz)\n"
         "  qvdat --help               this text\n"
         "\n"
         "A FILE needs Ta and 512 samples and both bounds (515 records of 10 bytes) and a\n"
         "positive Ta. Numbers are written with 21 significant digits, enough to read the\n"
         "same extended value back. On bad input qvdat writes one line to standard error,\n"
         "writes no file and exits with status 2.\n";
}

// At most one of out and err is filled, and a successful from-csv leaves both empty. Asking for
// help succeeds, while giving no command counts as bad input.
int run_qvdat(const std::vector<std::string>& args, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  if (args.empty()) {
    err = "qvdat: no command (see qvdat --help)\n";
    return kQvdatBadInput;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out = qvdat_usage();
    return kQvdatOk;
  }
  Options opts;
  // Options are split before the command name is looked at, so an unknown option is reported
  // first, even after an unknown command.
  std::optional<Failure> failure = split_options(args, opts);
  if (!failure) {
    if (command == "show") {
      failure = show(opts, out);
    } else if (command == "csv") {
      failure = csv(opts, out);
    } else if (command == "from-csv") {
      failure = from_csv(opts);
    } else if (command == "spectrum") {
      failure = spectrum(opts, out);
    } else if (command == "transform") {
      failure = transform(opts, out);
    } else {
      failure = fail("unknown command " + command + " (see qvdat --help)");
    }
  }
  if (failure) {
    out.clear();
    err = failure->line;
    return kQvdatBadInput;
  }
  return kQvdatOk;
}

}  // namespace qv::sp
