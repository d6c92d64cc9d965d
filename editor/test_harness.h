// The editor's services for tests: text screen, scripted keys, a virtual clock,
// a recording runner, a framebuffer with no window and a scripted mouse that can
// follow a route, one cell per reading.
#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

#include "editor/editor.h"
#include "platform/graphics/graph.h"
#include "platform/services.h"
#include "platform/testing/fakes.h"

namespace qv::editor::testing {

// The graphics surface ended the program (a drawing before a good start).
struct ProgramExit {
  int code;
};

// Shows nothing; opens unless told not to (no display).
class NoWindow : public platform::GraphicsBackend {
 public:
  bool accept = true;
  bool open(int, int, std::string& why) override {
    if (!accept) why = "no display";
    return accept;
  }
  void close() override {}
  void changed(const platform::Framebuffer&) override {}
};

// Thrown when the mouse has been read more often than its route foresaw.
struct RouteEnded : std::runtime_error {
  RouteEnded() : std::runtime_error("the mouse route ran out while the editor still drew") {}
};

// A mouse whose every reading takes the next cell of its route; with the route
// used up it stays where it is, or stops the test when `strict`.
class RouteMouse : public platform::testing::ScriptedMouse {
 public:
  std::deque<std::pair<int, int>> route;  // cells (column, row) from 1
  bool strict = false;
  int readings = 0;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override {
    if (!route.empty()) {
      x = (route.front().first - 1) * 8;
      y = (route.front().second - 1) * 8;
      route.pop_front();
    } else if (strict) {
      throw RouteEnded();
    }
    ++readings;
    ScriptedMouse::MOUSEWHEREXY(col, row, buttons);
  }
  // Cells from a route of the same cell repeated.
  void stay(int col, int row, int times) {
    for (int i = 0; i < times; ++i) route.emplace_back(col, row);
  }
};

struct Harness {
  platform::TextScreen screen;
  platform::Crt crt{screen};
  platform::Keyboard keyboard;
  platform::testing::ScriptedKeys keys;
  platform::VirtualClock clock;
  platform::testing::RecordingSound sound;
  platform::testing::RecordingRunner runner;
  NoWindow window;
  platform::Graph graph{window, crt, [](int code) { throw ProgramExit{code}; }};
  RouteMouse mouse;
  platform::Services svc{crt, keyboard, clock, sound, runner, graph, mouse};

  Harness() { keyboard.attach(&keys); }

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
