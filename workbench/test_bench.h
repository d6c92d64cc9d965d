// A workbench for the tests: an installation tree in a temporary directory,
// the services of the tests' own, and the program state pointing at the tree.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/testing/test_services.h"
#include "signal_processing/signal.h"
#include "workbench/qv5.h"

namespace qv::workbench::testing {

namespace fs = std::filesystem;
using platform::testing::ProgramLeft;
using platform::testing::ScriptedKeys;

// A file's bytes; empty when it cannot be read.
inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Bench : platform::testing::TestServices {
  fs::path root;
  State st;

  Bench() {
    static int serial = 0;
    root = fs::temp_directory_path() / ("qv_wb_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(root);
    for (const char* d : {"prog", "models", "tp", "bgi", "work"}) fs::create_directories(root / d);
    st.cfg.PAT1 = (root / "prog").string();
    st.cfg.PAT2 = (root / "models").string();
    st.cfg.PAT3 = (root / "tp").string();
    st.cfg.PAT4 = (root / "bgi").string();
    st.cfg.PAT5 = (root / "work").string();
  }
  ~Bench() { fs::remove_all(root); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // A file of the tree, by its path below the root.
  void put(const std::string& rel, const std::string& bytes) {
    std::ofstream(root / rel, std::ios::binary) << bytes;
  }
  std::string work(const std::string& name) const { return st.cfg.PAT5 + "\\" + name; }
  // signal.dat of a model run with Ta = ta: a ramp of 512 samples.
  void samples(long double ta) {
    std::vector<long double> y(sp::kSamples);
    for (int i = 0; i < sp::kSamples; ++i) y[static_cast<size_t>(i)] = i;
    ASSERT_TRUE(sp::write_sample_file((root / "work" / "signal.dat").string(), ta, y, 511, 0));
  }
  void config_file(const std::string& bytes) { put("config.tps", bytes); }
  std::string config_path() const { return (root / "config.tps").string(); }
  std::string full_config() const {
    return "test\r\n" + st.cfg.PAT1 + "\r\n" + st.cfg.PAT2 + "\r\n" + st.cfg.PAT3 + "\r\n" + st.cfg.PAT4 +
           "\r\n" + st.cfg.PAT5 + "\r\n20 998\r\n998\r\n";
  }

  // The keys from a screen that waits for one to the end: a blank for it
  // (the main menu does nothing with one), the bar down to Quit and Esc,
  // which carries out the highlighted item.
  void then_quit() {
    keys.text(" ");
    for (int i = 0; i < 7; ++i) keys.ext(platform::kDown);
    keys.ch(27);
  }
  // QV_5 from its start to Quit, which must end it with 0; returns the
  // bottom rows (where a long line wraps) as they stood while the start
  // waited for a key after the title screen, where it says what it could not do.
  std::string start_said() {
    std::string shown;
    keys.text(" ");  // leaves the title screen
    keys.then([&] {
      for (int r = 23; r <= 25; ++r) shown += cols(r, 1, 80);
    });
    then_quit();
    EXPECT_EQ(QV_5(services, st, config_path()), 0);
    return shown;
  }

  // One screen row as UTF-8, trailing blanks removed; cols from..to of it.
  std::string row(int r) const { return screen.row_utf8(r); }
  std::string cols(int r, int from, int to) const {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen.at(c, r).ch);
    return platform::cp866_to_utf8(s);
  }
  // The cells of row r from col on, as many as `like` has characters.
  std::string text_at(int r, int col, std::string_view like) const {
    return cols(r, col, col + static_cast<int>(platform::to_cp866(like).size()) - 1);
  }
  uint8_t attr(int col, int r) const { return screen.at(col, r).attr; }
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    for (const auto& c : runner.calls) v.push_back(c.line);
    return v;
  }
  // The start-up's four lines: the erase, the frame, the colours, the demo.
  std::vector<std::string> start_lines() const {
    const std::string& w = st.cfg.PAT5;
    const std::string& m = st.cfg.PAT2;
    return {
        "erase " + w + "\\signal.*  > nul",
        "copy " + m + "\\signal.pas " + w + "\\signal.pas > nul",
        "copy " + st.cfg.PAT1 + "\\color.qv " + w + "\\tp.dat > nul",
        "copy " + m + "\\demo.* " + w + "\\signal.* > nul",
    };
  }
  // The lines after the start-up's four.
  std::vector<std::string> lines_after_start() const {
    std::vector<std::string> v = lines();
    v.erase(v.begin(), v.begin() + std::min<size_t>(4, v.size()));
    return v;
  }
};

}  // namespace qv::workbench::testing
