// The editor's services for tests (the platform's test services, whose mouse
// can follow a route, one cell per reading) and an installation to run in.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "editor/editor.h"
#include "platform/testing/test_services.h"

namespace qv::editor::testing {

struct Harness : platform::testing::TestServices {
  // The colour of a logical point as the editor maps it to the device.
  int pixel(const Editor& ed, int x, int y) const {
    return graph.framebuffer().at(ed.scale.GX(static_cast<int16_t>(x)), ed.scale.GY(static_cast<int16_t>(y)));
  }
};

// A scratch directory with an installation's config.tps; the test runs in it
// (the editor reads config.tps from the current directory).
class ScratchInstall {
 public:
  ScratchInstall() {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("qv_editor_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "prog");
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::current_path(dir_);
  }
  ~ScratchInstall() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void write_config() const {
    std::ofstream f(dir_ / "config.tps", std::ios::binary);
    f << "test installation\r\n" << prog() << "\r\n" << dir_.string() << "/models\r\n" << dir_.string()
      << "/tp\r\n" << dir_.string() << "/bgi\r\n" << work() << "\r\n20 998\r\n998\r\n";
  }
  std::string prog() const { return (dir_ / "prog").string(); }
  std::string work() const { return (dir_ / "work").string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path old_, dir_;
};

}  // namespace qv::editor::testing
