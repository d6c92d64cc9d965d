// qvdat's commands: the sample file read and checked once, then shown, exported,
// transformed or analysed by the same code the workbench runs.
#include "qvdat/qvdat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "qvdat/csv_values.h"
#include "qvdat/files.h"
#include "qvdat/shown.h"
#include "signal_processing/signal.h"
#include "signal_processing/transforms.h"

namespace qv::qvdat {

using namespace qv::sp;

namespace {

constexpr long double kDefaultFc = 6.0L;  // the carrier the workbench starts with, kHz
// Small integers are exact in a long double, so from_csv can compare with ==: "5", "5.0" and " 5"
// all match, "5.001" does not.
constexpr long double kMenuTa[] = {1, 2, 5, 10, 20};
constexpr int kNeededRecords = 515;  // Ta, 512 samples, the upper and lower bounds
constexpr size_t kCsvLimit = 4u << 20;  // 512 values take some 30 KB even with a t column
constexpr size_t kArgumentShown = 40;  // bytes of an argument that an error line shows

// A failure: the one line for standard error.
struct Failure {
  std::string line;
};

// Adds the prefix and the newline, so callers pass the bare reason, without either. The text must
// hold no newline of its own if the error is to stay one line.
Failure fail(const std::string& what) { return {"qvdat: " + what + "\n"}; }

std::string shown_argument(const std::string& a) { return shown(a, kArgumentShown); }

// Enough digits to read the same long double back: 64 significand bits need 21.
std::string num(long double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", v);
  return text;
}

// '\r' is dropped at the end but not at the start, as it is what a line with a CRLF ending keeps
// after the split at '\n'.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text as a number, or nothing ("1.5x", "" and " " are not numbers).
std::optional<long double> parse_number(std::string_view text) {
  // strtold needs a terminated string, which a string_view does not promise, hence the copy.
  std::string s(trimmed(text));
  if (s.empty()) return std::nullopt;
  // An underflow to a subnormal is still the number written (csv prints such
  // values); an overflow gives an infinity that the callers reject.
  char* end = nullptr;
  long double v = std::strtold(s.c_str(), &end);
  // strtold stops at the first character it cannot use: for "1.5x" end stands at 3 of 4, so the
  // text is refused. A NUL inside the text stops it early in the same way. "inf" and "nan" do
  // parse, and the callers have to reject them.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// ---- the command line ----

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> ta;
  std::optional<std::string> fc;
};

// Splits the arguments after the command into file names and the two options,
// "--ta MS" or "--ta=MS", "--fc KHZ" or "--fc=KHZ". After "--" every argument
// is a file name; "-" alone is one.
std::optional<Failure> split_options(const std::vector<std::string>& args, Options& opts) {
  bool options_end = false;
  // Starts at 1 because args[0] is the command.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // The size test lets "-" and an empty argument through as file names.
    if (options_end || a.size() < 2 || a[0] != '-') {
      opts.positional.push_back(a);
      continue;
    }
    // Without '=' find returns npos and name is the whole argument. "--ta=10" gives the name
    // "--ta", and the value starts at index 5.
    std::string name = a.substr(0, a.find('='));
    // slot points at the field to fill, so both spellings share the code below. An option given
    // twice keeps its last value.
    std::optional<std::string>* slot = name == "--ta" ? &opts.ta : name == "--fc" ? &opts.fc : nullptr;
    if (slot == nullptr) return fail("unknown option " + shown_argument(a) + " (see qvdat --help)");
    // A longer argument than name means that there was an '='. Otherwise the next argument is
    // taken whatever it looks like, so "--ta -5" yields "-5", which from_csv then refuses, rather
    // than an unknown option.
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

// The count covers every positional argument, so for transform the name of the transform is one of
// the two.
std::optional<Failure> expect_files(const Options& opts, size_t count, const std::string& form) {
  if (opts.positional.size() != count) return fail("usage: qvdat " + form);
  return std::nullopt;
}

// ---- reading the sample file ----

std::optional<Failure> load(const std::string& name, LoadedFile& loaded) {
  if (auto why = load_checked(name, loaded)) return fail(*why);
  return std::nullopt;
}

// The one FILE of a command that takes no options, loaded.
std::optional<Failure> load_the_one_file(const Options& opts, const std::string& command, LoadedFile& loaded) {
  if (auto f = expect_files(opts, 1, command + " FILE")) return f;
  if (opts.ta || opts.fc) return fail(command + " takes no options");
  return load(opts.positional[0], loaded);
}

// i counts from 0, so the last instant is Ta - Ta / 512: for Ta = 20 it is 511 * 20 / 512 =
// 19.9609375. Multiplying first keeps this exact, as dividing by 512 changes just the exponent.
long double instant(const Signal& s, int i) { return static_cast<long double>(i) * s.TA / kSamples; }

// "t_ms,value" and the real part of every entry.
std::string samples_csv(const Signal& s) {
  std::string out = "t_ms,value\n";
  for (int i = 0; i < kSamples; ++i) out += num(instant(s, i)) + "," + num(s.X[i][0]) + "\n";
  return out;
}

// ---- the commands ----

std::optional<Failure> show(const Options& opts, std::string& out) {
  LoadedFile l;
  if (auto f = load_the_one_file(opts, "show", l)) return f;
  std::ostringstream o;
  o << "Ta " << num(l.s.TA) << " ms\n"
    << "upper bound " << num(l.s.MAX) << "\n"
    << "lower bound " << num(l.s.MIN) << "\n"
    << "records " << l.records;
  if (l.extra_bytes > 0) o << " and " << l.extra_bytes << " bytes";
  o << "\n"
    << "i t_ms value\n";
  // The printed index counts from 1 while the instant uses i from 0, so the first line reads "1 0
  // ...".
  for (int i = 0; i < kSamples; ++i) o << i + 1 << " " << num(instant(l.s, i)) << " " << num(l.s.X[i][0]) << "\n";
  out = o.str();
  return std::nullopt;
}

std::optional<Failure> csv(const Options& opts, std::string& out) {
  LoadedFile l;
  if (auto f = load_the_one_file(opts, "csv", l)) return f;
  out = samples_csv(l.s);
  return std::nullopt;
}

// The lines of the spectrum view: k, k / Ta kHz, amplitude, phase, k = 0 ... 256.
std::optional<Failure> spectrum(const Options& opts, std::string& out) {
  LoadedFile l;
  if (auto f = load_the_one_file(opts, "spectrum", l)) return f;
  // Inside this function the local sp hides the namespace of that name; Spectrum and kSamples are
  // found through the using directive.
  const Spectrum sp = compute_spectrum(l.s);
  std::string o = "k,f_khz,amplitude,phase_rad\n";
  for (int k = 0; k <= kSamples / 2; ++k) {
    o += std::to_string(k) + "," + num(static_cast<long double>(k) / l.s.TA) + "," + num(sp.A[k]) + "," +
         num(sp.PHI[k]) + "\n";
  }
  out = o;
  return std::nullopt;
}

std::optional<Failure> transform(const Options& opts, std::string& out) {
  const std::string form = "transform integr|hilbert|fm|ssb+|ssb- FILE [--fc KHZ]";
  if (auto f = expect_files(opts, 2, form)) return f;
  if (opts.ta) return fail("transform takes no --ta (Ta comes from the file)");
  const std::string& which = opts.positional[0];
  const bool carrier = which == "fm" || which == "ssb+" || which == "ssb-";
  // With this check passed, exactly one of the branches below applies, so an unknown name cannot
  // end up printing the samples untransformed.
  if (!carrier && which != "integr" && which != "hilbert") {
    return fail("unknown transform " + shown_argument(which) + "; usage: qvdat " + form);
  }
  if (opts.fc && !carrier) return fail("--fc applies to fm, ssb+ and ssb- only");
  long double fc = kDefaultFc;
  if (opts.fc) {
    auto v = parse_number(*opts.fc);
    // The order matters: v is dereferenced just when there is a number. isfinite turns away "inf",
    // "nan" and values that overflow, such as 1e9999.
    if (!v || !std::isfinite(*v) || *v <= 0) {
      return fail("--fc needs a positive frequency in kHz, not " + shown_argument(*opts.fc));
    }
    fc = *v;
  }
  const std::string& path = opts.positional[1];
  LoadedFile l;
  if (auto f = load(path, l)) return f;
  // The transforms work in place on l.s, and samples_csv prints the result from the same object.
  Signal& s = l.s;
  if (which == "integr") INTEGR(s);
  if (which == "hilbert") HILBERT(s);
  if (which == "fm") FM(s, fc);
  // SSB reads the untransformed samples from the file again, as the Unit command does.
  if ((which == "ssb+" || which == "ssb-") && SSB(s, fc, which == "ssb+" ? 1 : -1, path) < kNeededRecords) {
    return fail("cannot read " + shown_name(path) + " again");
  }
  out = samples_csv(s);
  return std::nullopt;
}

// ---- from-csv ----

std::optional<Failure> from_csv(const Options& opts, std::string& out) {
  if (auto f = expect_files(opts, 2, "from-csv CSV FILE --ta MS")) return f;
  if (opts.fc) return fail("from-csv takes no --fc");
  if (!opts.ta) return fail("from-csv needs --ta MS (1, 2, 5, 10 or 20)");
  auto ta = parse_number(*opts.ta);
  // An infinity or a NaN equals none of the entries, so this search needs no isfinite test.
  if (!ta || std::find(std::begin(kMenuTa), std::end(kMenuTa), *ta) == std::end(kMenuTa)) {
    return fail("--ta must be 1, 2, 5, 10 or 20 (ms), not " + shown_argument(*opts.ta));
  }
  const std::string& csv_name = opts.positional[0];
  std::string text;
  if (auto why = read_bounded(csv_name, kCsvLimit, text)) return fail(*why);
  std::vector<long double> values;
  if (auto e = csv_values(text, *ta, values)) {
    const std::string where = csv_name == "-" ? "standard input" : shown_name(csv_name);
    // A line of 0 marks an error that belongs to no single line, and the number is then left out.
    return fail(where + (e->line > 0 ? " line " + std::to_string(e->line) : std::string()) + ": " + e->what);
  }
  // The iterators are dereferenced below, so values must not be empty; csv_values has to have
  // refused a CSV without values by then. minmax_element yields the smallest first, while
  // write_target takes the maximum first.
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // For the target "-" the bytes of the file come back in out; for the others out stays empty.
  if (auto why = write_target(opts.positional[1], *ta, values, *hi, *lo, out)) return fail(*why);
  return std::nullopt;
}

}  // namespace

std::string usage() {
  return "usage: qvdat COMMAND ...\n"
         "Reads and makes the sample files (signal.dat) of the QV-5 workbench.\n"
         "\n"
         "  qvdat show FILE            Ta, the bounds, the number of records and every sample\n"
         "  qvdat csv FILE             the samples as CSV lines t_ms,value\n"
         "  qvdat from-csv CSV FILE --ta MS\n"
         "                             a sample file of the 512 values of CSV (\"-\": standard\n"
         "                             input) as FILE (\"-\": standard output); MS is 1, 2, 5,\n"
         "                             10 or 20; the bounds are the extreme values\n"
         "  qvdat spectrum FILE        k, f in kHz, amplitude and phase (rad) of lines 0 ... 256,\n"
         "                             as the graph window computes them\n"
         "  qvdat transform integr|hilbert|fm|ssb+|ssb- FILE [--fc KHZ]\n"
         "                             the transformed samples as CSV, as the Unit commands\n"
         "                             compute them (carrier --fc, default 6 kHz)\n"
         "  qvdat --help               this text\n"
         "\n"
         "A CSV has one value a line: \"value\" or \"t,value\", or with ';' or a TAB between\n"
         "the columns, as spreadsheets write them; the decimal mark is a point or a comma\n"
         "(\"3,1313\"), the same throughout; a header line is allowed. A t column (ms) must\n"
         "follow the grid t = (i - 1) * MS / 512. A line that reads two ways is refused.\n"
         "\n"
         "A FILE needs Ta and 512 samples and both bounds (515 records of 10 bytes) and a\n"
         "positive Ta. Numbers are written with 21 significant digits, enough to read the\n"
         "same extended value back. \"--\" ends the options. On bad input qvdat writes one\n"
         "line to standard error, writes no file and exits with status 2. See qvdat(1).\n";
}

int run_qvdat(const std::vector<std::string>& args, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  if (args.empty()) {
    err = "qvdat: no command (see qvdat --help)\n";
    return kBadInput;
  }
  const std::string& command = args[0];
  // Looked at before the options are split, so help is given whatever follows it.
  if (command == "--help" || command == "-h" || command == "help") {
    out = usage();
    return kOk;
  }
  Options opts;
  // Options are split before the command is known: an unknown option is reported even if the
  // command is unknown too.
  std::optional<Failure> failure = split_options(args, opts);
  if (!failure) {
    if (command == "show") {
      failure = show(opts, out);
    } else if (command == "csv") {
      failure = csv(opts, out);
    } else if (command == "from-csv") {
      failure = from_csv(opts, out);
    } else if (command == "spectrum") {
      failure = spectrum(opts, out);
    } else if (command == "transform") {
      failure = transform(opts, out);
    } else {
      failure = fail("unknown command " + shown_argument(command) + " (see qvdat --help)");
    }
  }
  // The commands return their failure instead of printing it, and this is where it becomes err and
  // the exit status. Clearing out keeps the promise that a failed command prints nothing.
  if (failure) {
    out.clear();
    err = failure->line;
    return kBadInput;
  }
  return kOk;
}

}  // namespace qv::qvdat
