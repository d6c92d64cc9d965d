// What the model tests share: scratch directories, the sample file read back
// record by record, and model programs built from the frame with tpc.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/tests/child_process.h"

namespace qv::models::testing {

namespace fs = std::filesystem;

// The built programs and the sources, as the build passes them in.
inline const fs::path kTpc = QV_TPC;
inline const fs::path kFpc = QV_FPC;
inline const fs::path kFrameSource = QV_FRAME_SOURCE;
inline const fs::path kModelLibrary = QV_MODEL_LIBRARY;
inline const fs::path kVorn = QV_VORN;
inline constexpr std::string_view kStartModel = QV_START_MODEL;

inline constexpr int kSamples = 512;
inline constexpr int kRecords = 516;

// A directory of the test's own under TMPDIR, removed with its contents.
// Others may enter it, so that a test can run a program as nobody.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, std::string_view bytes);
// The names of the entries of a directory.
std::set<std::string> names_in(const fs::path& dir);

// Every whole 10-byte record of a sample file, decoded as the x87 extended
// format (64-bit significand, then sign and 15-bit exponent, little endian).
std::vector<long double> read_records(const fs::path& file);

// Puts the frame and the model include into dir as signal.pas and signal.inc
// and compiles them with tpc, as the workbench does.
RunResult build_model(const fs::path& dir, std::string_view include);

// Runs a model program with its arguments (Ta and the output directory).
RunResult run_model(const fs::path& program, std::vector<std::string> args, bool unprivileged = false);

}  // namespace qv::models::testing
