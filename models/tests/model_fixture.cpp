// Scratch directories, sample files and model builds for the model tests.
#include "models/tests/model_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qv::models::testing {

// Gives a test a private directory, builds a model program there, runs it and reads its results
// back. build_model() lays the frame and the include side by side and hands the source to tpc;
// run_model() starts the finished program, and read_records() decodes the file it wrote.
// read_bytes() and names_in() raise no error: what cannot be opened comes back empty.
ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv-models-XXXXXX";
  const bool made = mkdtemp(pattern.data()) != nullptr;
  assert(made && "a scratch directory could not be made under TMPDIR");
  (void)made;
  path_ = pattern;
  // mkdtemp() makes the directory for its owner alone; another user needs read and search
  // permission to get in.
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have left a directory without write permission inside.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // The permission is added before the iterator steps into the directory, so its contents can be
    // listed and then removed.
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<long double> read_records(const fs::path& file) {
  static_assert(sizeof(long double) >= 10, "long double must hold the 80-bit extended format");
  const std::string bytes = read_bytes(file);
  std::vector<long double> records;
  // A partial record at the end is dropped: 25 bytes give two records.
  for (std::size_t at = 0; at + 10 <= bytes.size(); at += 10) {
    long double v = 0;
    // long double may be wider than 10 bytes, so the padding is cleared first.
    std::memset(&v, 0, sizeof v);
    std::memcpy(&v, bytes.data() + at, 10);
    records.push_back(v);
  }
  return records;
}

RunResult build_model(const fs::path& dir, std::string_view include) {
  fs::copy_file(kFrameSource, dir / "signal.pas", fs::copy_options::overwrite_existing);
  write_bytes(dir / "signal.inc", include);
  return run_program(RunRequest{kTpc.string(), {(dir / "signal.pas").string()}});
}

RunResult run_model(const fs::path& program, std::vector<std::string> args, bool unprivileged) {
  RunRequest request{program.string(), std::move(args)};
  request.unprivileged = unprivileged;
  return run_program(request);
}

}  // namespace qv::models::testing
