// qvdat's commands: each sample file read and checked once, then shown,
// exported, transformed or analysed by the same code the workbench runs.
#include "qvdat/qvdat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/number_text.h"
#include "qvdat/csv_values.h"
#include "qvdat/files.h"
#include "qvdat/imports.h"
#include "qvdat/in_order.h"
#include "qvdat/own_model.h"
#include "qvdat/shown.h"
#include "signal_processing/signal.h"
#include "signal_processing/transforms.h"

namespace qv::qvdat {

using namespace qv::sp;

namespace {

constexpr long double kDefaultFc = 6.0L;  // the carrier the workbench starts with, kHz
constexpr long double kHighestFc = 1e6L;  // kHz: 1 GHz, far above the rate of any sample file's samples
constexpr long double kMenuTa[] = {1, 2, 5, 10, 20};
constexpr int kNeededRecords = 515;  // Ta, 512 samples, the upper and lower bounds
constexpr size_t kCsvLimit = 4u << 20;  // 512 values take some 30 KB even with a t column
constexpr size_t kArgumentShown = 40;  // bytes of an argument that an error line shows
constexpr size_t kHeaderNameShown = 4096;  // a file name that a table's header shows: any name open() takes

// A failure: the one line for standard error.
struct Failure {
  std::string line;
};

// Adds the prefix and the newline, so callers pass the bare reason, without either. The text must
// hold no newline of its own if the error is to stay one line.
Failure fail(const std::string& what) { return {"qvdat: " + what + "\n"}; }

std::string shown_argument(const std::string& a) { return shown(a, kArgumentShown); }

// Enough digits to read the same long double back: 64 significand bits need 21.
void put_number(std::string& out, long double v) { platform::append_round_trip_text(out, v); }

// '\r' is dropped at the end but not at the start, as it is what a line with a CRLF ending keeps
// after the split at '\n'.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text as a decimal number, or nothing ("1.5x", "", " ", "0x10"
// and "inf" are not numbers here: an option takes what a user types as a
// frequency or a time).
std::optional<long double> parse_number(std::string_view text) {
  std::string s(trimmed(text));
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
  // An underflow to a subnormal is still the number written (csv prints such
  // values); an overflow gives an infinity that the callers reject.
  char* end = nullptr;
  long double v = std::strtold(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// ---- the command line ----

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> ta;
  std::optional<std::string> fc;
  std::optional<std::string> start;    // the importers': where Ta begins, ms
  std::optional<std::string> columns;  // from-scope's: the time's and the value's fields
  bool model = false;                  // the importers': the table as an own model
};

// Splits the arguments after the command into file names and the options,
// "--ta MS" or "--ta=MS", "--fc KHZ" or "--fc=KHZ", and so --start and
// --columns, each at most once; "--model" takes no value. After "--" every
// argument is a file name; "-" alone is one.
std::optional<Failure> split_options(const std::vector<std::string>& args, Options& opts) {
  bool options_end = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (options_end || a.size() < 2 || a[0] != '-') {
      opts.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(0, a.find('='));
    if (name == "--model") {
      if (a.size() > name.size()) return fail("--model takes no value");
      opts.model = true;
      continue;
    }
    std::optional<std::string>* slot = name == "--ta"        ? &opts.ta
                                       : name == "--fc"      ? &opts.fc
                                       : name == "--start"   ? &opts.start
                                       : name == "--columns" ? &opts.columns
                                                             : nullptr;
    if (slot == nullptr) return fail("unknown option " + shown_argument(a) + " (see qvdat --help)");
    // Taking the last of two would hide the first from whoever typed both.
    if (slot->has_value()) return fail(name + " is given twice");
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

// ---- the tables of the read commands ----

long double instant(const Signal& s, int i) { return static_cast<long double>(i) * s.TA / kSamples; }

// "t_ms,value" and the real part of every entry.
void samples_csv(const Signal& s, std::string& out) {
  out += "t_ms,value\n";
  for (int i = 0; i < kSamples; ++i) {
    put_number(out, instant(s, i));
    out += ',';
    put_number(out, s.X[i][0]);
    out += '\n';
  }
}

void show_table(const LoadedFile& l, std::string& out) {
  out += "Ta ";
  put_number(out, l.s.TA);
  out += " ms\nupper bound ";
  put_number(out, l.s.MAX);
  out += "\nlower bound ";
  put_number(out, l.s.MIN);
  out += "\nrecords " + std::to_string(l.records);
  if (l.extra_bytes > 0) out += " and " + std::to_string(l.extra_bytes) + " bytes";
  out += "\ni t_ms value\n";
  for (int i = 0; i < kSamples; ++i) {
    out += std::to_string(i + 1) + " ";
    put_number(out, instant(l.s, i));
    out += ' ';
    put_number(out, l.s.X[i][0]);
    out += '\n';
  }
}

// The lines of the spectrum view: k, k / Ta kHz, amplitude, phase, k = 0 ... 256.
void spectrum_table(const LoadedFile& l, std::string& out) {
  const Spectrum sp = compute_spectrum(l.s, kSamples / 2 + 1);
  out += "k,f_khz,amplitude,phase_rad\n";
  for (int k = 0; k <= kSamples / 2; ++k) {
    out += std::to_string(k) + ",";
    put_number(out, static_cast<long double>(k) / l.s.TA);
    out += ',';
    put_number(out, sp.A[k]);
    out += ',';
    put_number(out, sp.PHI[k]);
    out += '\n';
  }
}

// One file's table, made whole, or why the file gives none. It is made on a
// thread of its own beside others: it touches nothing shared.
using MakeTable = std::function<std::optional<Failure>(const std::string& path, std::string& table)>;

// Makes the table of every file and writes them in turn, each headed by a
// line naming its file where there are several (as head(1) heads them); a
// file that gives none has its error line in its turn, and the others go on.
int each_file(const std::vector<std::string>& files, const MakeTable& make, Output& output) {
  int status = kOk;
  bool written = false, stopped = false;
  const auto make_one = [&files, &make](size_t i, Made& made) {
    if (std::optional<Failure> f = make(files[i], made.text)) made.failure = f->line;
  };
  const auto take_one = [&](size_t i, Made& made) {
    if (!made.failure.empty()) {
      output.err(made.failure);
      status = kBadInput;
      return true;
    }
    const std::string header = std::string(written ? "\n" : "") + "==> " + shown(files[i], kHeaderNameShown) + " <==\n";
    if ((files.size() > 1 && !output.out(header)) || !output.out(made.text)) {
      stopped = true;
      return false;
    }
    written = true;
    return true;
  };
  in_order(files.size(), workers_for(files.size()), make_one, take_one);
  if (stopped) {
    output.err("qvdat: cannot write the standard output\n");
    return kBadInput;
  }
  return status;
}

std::optional<Failure> load(const std::string& name, LoadedFile& loaded) {
  if (auto why = load_checked(name, loaded)) return fail(*why);
  return std::nullopt;
}

// The options that only the commands which make a sample file take.
bool import_options(const Options& opts) { return opts.start || opts.columns || opts.model; }

// show, csv and spectrum: FILE ..., no options.
std::optional<Failure> reading_command(const Options& opts, const std::string& command,
                                       void (*table_of)(const LoadedFile&, std::string&), Output& output, int& status) {
  if (opts.positional.empty()) return fail("usage: qvdat " + command + " FILE...");
  if (opts.ta || opts.fc || import_options(opts)) return fail(command + " takes no options");
  status = each_file(opts.positional, [table_of](const std::string& path, std::string& table) -> std::optional<Failure> {
    LoadedFile l;
    if (auto f = load(path, l)) return f;
    table_of(l, table);
    return std::nullopt;
  }, output);
  return std::nullopt;
}

// The carrier of --fc in kHz, or why it is none.
std::optional<Failure> carrier(const Options& opts, long double& fc) {
  fc = kDefaultFc;
  if (!opts.fc) return std::nullopt;
  auto v = parse_number(*opts.fc);
  if (!v || !std::isfinite(*v) || *v <= 0 || *v > kHighestFc) {
    return fail("--fc needs a decimal frequency in kHz above 0 and at most 1000000, not " + shown_argument(*opts.fc));
  }
  fc = *v;
  return std::nullopt;
}

std::optional<Failure> transform(const Options& opts, Output& output, int& status) {
  const std::string form = "transform integr|hilbert|fm|ssb+|ssb- FILE... [--fc KHZ]";
  if (opts.positional.size() < 2) return fail("usage: qvdat " + form);
  if (opts.ta) return fail("transform takes no --ta (Ta comes from the file)");
  if (import_options(opts)) return fail("transform takes no option but --fc");
  const std::string which = opts.positional[0];
  const bool has_carrier = which == "fm" || which == "ssb+" || which == "ssb-";
  if (!has_carrier && which != "integr" && which != "hilbert") {
    return fail("unknown transform " + shown_argument(which) + "; usage: qvdat " + form);
  }
  if (opts.fc && !has_carrier) return fail("--fc applies to fm, ssb+ and ssb- only");
  long double fc = kDefaultFc;
  if (auto f = carrier(opts, fc)) return f;
  const std::vector<std::string> files(opts.positional.begin() + 1, opts.positional.end());
  status = each_file(files, [&which, fc](const std::string& path, std::string& table) -> std::optional<Failure> {
    LoadedFile l;
    if (auto f = load(path, l)) return f;
    Signal& s = l.s;
    if (which == "integr") INTEGR(s);
    if (which == "hilbert") HILBERT(s);
    if (which == "fm") FM(s, fc);
    // SSB reads the untransformed samples from the file again, as the Unit command does.
    if ((which == "ssb+" || which == "ssb-") && SSB(s, fc, which == "ssb+" ? 1 : -1, path) < kNeededRecords) {
      return fail("cannot read " + shown_name(path) + " again");
    }
    samples_csv(s, table);
    return std::nullopt;
  }, output);
  return std::nullopt;
}

// ---- the importers ----

constexpr size_t kRecordLimit = 64u << 20;  // a scope's export of millions of points, 6 minutes of CD audio

// The importers' target: FILE (which the arguments name after the input),
// or with --model one of the student's own models of the installation.
std::optional<Failure> write_table(const Options& opts, const Installed& installed, const TableOrigin& origin,
                                   long double ta, const std::vector<long double>& values, std::string& out) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (opts.model) {
    if (auto why = keep_as_own_model(origin, ta, values, *hi, *lo, installed.program_dir, out)) return fail(*why);
    return std::nullopt;
  }
  if (auto why = write_target(opts.positional[1], ta, values, *hi, *lo, out)) return fail(*why);
  return std::nullopt;
}

// The input and the target as the arguments name them: INPUT FILE, or INPUT
// and --model.
std::optional<Failure> expect_input_and_target(const Options& opts, const std::string& form) {
  if (opts.positional.size() != (opts.model ? 1u : 2u)) return fail("usage: qvdat " + form);
  return std::nullopt;
}

// Where an error in the input stands: its name (or standard input) and line.
std::string place(const std::string& name, int line) {
  return (name == "-" ? std::string("standard input") : shown_name(name)) +
         (line > 0 ? " line " + std::to_string(line) : std::string());
}

std::optional<Failure> from_csv(const Options& opts, const Installed& installed, std::string& out) {
  if (auto f = expect_input_and_target(opts, "from-csv CSV (FILE | --model) --ta MS")) return f;
  if (opts.fc || opts.start || opts.columns) return fail("from-csv takes only --ta and --model");
  if (!opts.ta) return fail("from-csv needs --ta MS (1, 2, 5, 10 or 20)");
  auto ta = parse_number(*opts.ta);
  if (!ta || std::find(std::begin(kMenuTa), std::end(kMenuTa), *ta) == std::end(kMenuTa)) {
    return fail("--ta must be 1, 2, 5, 10 or 20 (ms), not " + shown_argument(*opts.ta));
  }
  const std::string& csv_name = opts.positional[0];
  std::string text;
  if (auto why = read_bounded(csv_name, kCsvLimit, text, "a CSV of 512 values is far shorter")) return fail(*why);
  std::vector<long double> values;
  if (auto e = csv_values(text, *ta, values)) return fail(place(csv_name, e->line) + ": " + e->what);
  return write_table(opts, installed, {"таблица", csv_name}, *ta, values, out);
}

// --start MS, when given: a number of ms.
std::optional<Failure> start_of(const Options& opts, std::optional<long double>& start) {
  if (!opts.start) return std::nullopt;
  start = parse_number(*opts.start);
  if (!start || !std::isfinite(*start)) return fail("--start needs a time in ms, not " + shown_argument(*opts.start));
  return std::nullopt;
}

// --columns T,V: the fields (from 1) of the time and of the value; 1,2 unless given.
std::optional<Failure> columns_of(const Options& opts, int& time_field, int& value_field) {
  time_field = 1;
  value_field = 2;
  if (!opts.columns) return std::nullopt;
  const std::string& c = *opts.columns;
  const size_t comma = c.find(',');
  auto field = [](const std::string& text, int& to) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    to = std::stoi(text);
    return to >= 1;
  };
  if (comma == std::string::npos || !field(c.substr(0, comma), time_field) || !field(c.substr(comma + 1), value_field) ||
      time_field == value_field) {
    return fail("--columns needs two different field numbers T,V from 1 (such as 1,2), not " + shown_argument(c));
  }
  return std::nullopt;
}

std::optional<Failure> from_scope(const Options& opts, const Installed& installed, std::string& out) {
  const std::string form = "from-scope CSV (FILE | --model) --ta MS [--start MS] [--columns T,V]";
  if (auto f = expect_input_and_target(opts, form)) return f;
  if (opts.fc) return fail("from-scope takes no --fc");
  if (!opts.ta) return fail("from-scope needs --ta MS, the time over which the record is sampled");
  auto ta = parse_number(*opts.ta);
  if (!ta || !(*ta > 0) || !std::isfinite(*ta)) return fail("--ta needs a positive time in ms, not " + shown_argument(*opts.ta));
  std::optional<long double> start;
  if (auto f = start_of(opts, start)) return f;
  int time_field = 1, value_field = 2;
  if (auto f = columns_of(opts, time_field, value_field)) return f;
  const std::string& name = opts.positional[0];
  std::string text;
  const char* too_long = "save the oscilloscope's export with fewer points (a few thousand serve 512 samples)";
  if (auto why = read_bounded(name, kRecordLimit, text, too_long)) return fail(*why);
  Points points;
  if (auto e = scope_points(text, time_field, value_field, points)) return fail(place(name, e->line) + ": " + e->what);
  std::vector<long double> values;
  if (auto why = resample(points, *ta, start, values)) return fail(place(name, 0) + ": " + *why);
  return write_table(opts, installed, {"таблица", name}, *ta, values, out);
}

std::optional<Failure> from_wav(const Options& opts, const Installed& installed, std::string& out) {
  if (auto f = expect_input_and_target(opts, "from-wav WAV (FILE | --model) [--start MS]")) return f;
  if (opts.ta) return fail("from-wav takes no --ta (Ta is 512 samples at the recording's rate)");
  if (opts.fc || opts.columns) return fail("from-wav takes only --start and --model");
  std::optional<long double> start;
  if (auto f = start_of(opts, start)) return f;
  const std::string& name = opts.positional[0];
  std::string bytes;
  const char* too_long = "cut out the part of the recording you need (64 MB are 6 minutes of CD audio)";
  if (auto why = read_bounded(name, kRecordLimit, bytes, too_long)) return fail(*why);
  std::vector<long double> values;
  long double ta = 0;
  if (auto why = wav_samples(bytes, start.value_or(0), values, ta)) return fail(place(name, 0) + ": " + *why);
  return write_table(opts, installed, {"запись", name}, ta, values, out);
}

// An importer whose sample file (or the line of --model) goes to standard
// output whole once it is made.
using Importer = std::optional<Failure> (*)(const Options&, const Installed&, std::string&);

std::optional<Failure> importing(Importer import, const Options& opts, const Installed& installed, Output& output) {
  std::string made;
  if (auto f = import(opts, installed, made)) return f;
  if (!made.empty() && !output.out(made)) return fail("cannot write the standard output");
  return std::nullopt;
}

// Collects what a command writes.
class Collected : public Output {
 public:
  Collected(std::string& out, std::string& err) : out_(out), err_(err) {}
  bool out(std::string_view text) override {
    out_.append(text);
    return true;
  }
  void err(std::string_view line) override { err_.append(line); }

 private:
  std::string& out_;
  std::string& err_;
};

}  // namespace

std::string usage() {
  return "usage: qvdat COMMAND ...\n"
         "Reads and makes the sample files (signal.dat) of the QV-5 workbench.\n"
         "\n"
         "  qvdat show FILE...         Ta, the bounds, the number of records and every\n"
         "                             sample\n"
         "  qvdat csv FILE...          the samples as CSV lines t_ms,value\n"
         "  qvdat from-csv CSV FILE --ta MS\n"
         "                             a sample file of the 512 values of CSV (\"-\":\n"
         "                             standard input) as FILE (\"-\": standard output); MS\n"
         "                             is 1, 2, 5, 10 or 20; the bounds are the extreme\n"
         "                             values\n"
         "  qvdat from-scope CSV FILE --ta MS [--start MS] [--columns T,V]\n"
         "                             an oscilloscope's export (time in seconds, value;\n"
         "                             any number of points) sampled 512 times over MS\n"
         "                             from its first point (or --start), between the\n"
         "                             points around each instant\n"
         "  qvdat from-wav WAV FILE [--start MS]\n"
         "                             512 samples of a WAV recording's first channel\n"
         "                             from its start (or --start); Ta is 512 samples at\n"
         "                             its rate\n"
         "  ... --model                with from-csv, from-scope and from-wav in place of\n"
         "                             FILE: the signal as a model of your own of the\n"
         "                             workbench (in the installation here, else qv5's),\n"
         "                             which Load lists\n"
         "  qvdat spectrum FILE...     k, f in kHz, amplitude and phase (rad) of lines 0\n"
         "                             ... 256, as the graph window computes them\n"
         "  qvdat transform integr|hilbert|fm|ssb+|ssb- FILE... [--fc KHZ]\n"
         "                             the transformed samples as CSV, as the Unit\n"
         "                             commands compute them (carrier --fc, default 6\n"
         "                             kHz)\n"
         "  qvdat --help               this text\n"
         "\n"
         "With several FILEs each table is headed by a line \"==> FILE <==\", and a FILE\n"
         "that cannot be read gets its error line while the others go on.\n"
         "\n"
         "A CSV has one value a line: \"value\" or \"t,value\", or with ';' or a TAB between\n"
         "the columns, as spreadsheets write them; the decimal mark is a point or a comma\n"
         "(\"3,1313\"), the same throughout; a header line is allowed. A t column (ms) must\n"
         "follow the grid t = (i - 1) * MS / 512. A line that reads two ways is refused.\n"
         "\n"
         "A FILE needs Ta and 512 samples and both bounds (515 records of 10 bytes), a\n"
         "positive Ta and finite samples. Numbers are written with 21 significant digits,\n"
         "enough to read the same extended value back. \"--\" ends the options. On bad input\n"
         "qvdat writes one line to standard error for each failure, writes no file and\n"
         "exits with status 2. See qvdat(1).\n";
}

int run_qvdat(const std::vector<std::string>& args, Output& output, const Installed& installed) {
  if (args.empty()) {
    output.err("qvdat: no command (see qvdat --help)\n");
    return kBadInput;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    return output.out(usage()) ? kOk : kBadInput;
  }
  Options opts;
  int status = kOk;
  std::optional<Failure> failure = split_options(args, opts);
  if (!failure) {
    if (command == "show") {
      failure = reading_command(opts, "show", show_table, output, status);
    } else if (command == "csv") {
      failure = reading_command(opts, "csv", [](const LoadedFile& l, std::string& out) { samples_csv(l.s, out); },
                                output, status);
    } else if (command == "spectrum") {
      failure = reading_command(opts, "spectrum", spectrum_table, output, status);
    } else if (command == "transform") {
      failure = transform(opts, output, status);
    } else if (command == "from-csv") {
      failure = importing(from_csv, opts, installed, output);
    } else if (command == "from-scope") {
      failure = importing(from_scope, opts, installed, output);
    } else if (command == "from-wav") {
      failure = importing(from_wav, opts, installed, output);
    } else {
      failure = fail("unknown command " + shown_argument(command) + " (see qvdat --help)");
    }
  }
  if (failure) {
    output.err(failure->line);
    return kBadInput;
  }
  return status;
}

int run_qvdat(const std::vector<std::string>& args, std::string& out, std::string& err, const Installed& installed) {
  out.clear();
  err.clear();
  Collected collected(out, err);
  return run_qvdat(args, collected, installed);
}

}  // namespace qv::qvdat
