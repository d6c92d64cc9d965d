// The window module's loader: loaded at the first window only, handed what
// the program told it before, and a module that is missing, wrong or cut
// short, before or after it was loaded, is a window that does not open, with
// a reason, never a crash.
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/graphics/window_module.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

// Sets DISPLAY and WAYLAND_DISPLAY for one test and puts them back.
class DisplayEnv {
 public:
  DisplayEnv(const char* display, const char* wayland) {
    save("DISPLAY", display_);
    save("WAYLAND_DISPLAY", wayland_);
    put("DISPLAY", display);
    put("WAYLAND_DISPLAY", wayland);
  }
  ~DisplayEnv() {
    put("DISPLAY", display_ ? display_->c_str() : nullptr);
    put("WAYLAND_DISPLAY", wayland_ ? wayland_->c_str() : nullptr);
  }

 private:
  static void save(const char* name, std::optional<std::string>& to) {
    if (const char* v = std::getenv(name)) to = v;
  }
  static void put(const char* name, const char* v) {
    if (v) ::setenv(name, v, 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> display_, wayland_;
};

// Whether the module of that file is mapped in this process, as the loader's
// copy in memory named after the file or as the file itself.
bool is_loaded(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/memfd:" + name + " ") != std::string::npos) return true;
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  }
  return false;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(LazyWindow, LoadsTheModuleAtTheFirstOpenAndHandsOnWhatItWasToldBefore) {
  DisplayEnv env(":99", nullptr);
  Keyboard keys;
  LazyWindow window(keys, "/pictures/dir", QV_TELLING_MODULE);
  // The text screen's work: the picture directory, tones, the mouse.
  window.set_screenshot_dir("/other/dir");
  window.SOUND(440);
  Framebuffer fb;
  window.changed(fb);
  EXPECT_EQ(window.mouse(), nullptr);
  EXPECT_FALSE(window.loaded());
  EXPECT_FALSE(is_loaded(QV_TELLING_MODULE)) << "the module was loaded before a window was wanted";

  std::string why;
  EXPECT_FALSE(window.open(640, 480, why));
  EXPECT_TRUE(window.loaded()) << window.load_error();
  EXPECT_TRUE(is_loaded(QV_TELLING_MODULE));
  // The tone before the window was dropped, as a closed window drops it.
  EXPECT_EQ(why, "open 640x480 dir /other/dir tone 0");
  EXPECT_EQ(keys.take_close_request(), CloseRequest::close_requested) << "the window asks the program's keyboard";

  window.SOUND(600);
  EXPECT_FALSE(window.open(640, 350, why));
  EXPECT_EQ(why, "open 640x350 dir /other/dir tone 600");
}

TEST(LazyWindow, AModuleThatCannotServeIsAWindowThatDoesNotOpen) {
  DisplayEnv env(":99", nullptr);
  const std::string missing = std::string(QV_TELLING_MODULE) + ".missing";
  for (const std::string& path : {missing, std::string(QV_FACTORYLESS_MODULE), std::string(QV_NOT_A_MODULE)}) {
    SCOPED_TRACE(path);
    Keyboard keys;
    LazyWindow window(keys, ".", path);
    std::string why;
    EXPECT_FALSE(window.open(640, 480, why));
    EXPECT_EQ(why, "графическое окно недоступно: нет модуля qv_window.so");
    EXPECT_FALSE(window.load_error().empty());
    EXPECT_EQ(window.mouse(), nullptr);
    window.SOUND(440);  // still harmless
    window.close();
    EXPECT_FALSE(window.open(640, 480, why)) << "a second try";
  }
}

class LazyWindowFiles : public testing_support::TempDirTest {};

// The window module itself cut short, as a full disk or an interrupted copy
// leaves it: each cut is refused before the loader maps a byte that is not there.
TEST_F(LazyWindowFiles, AModuleCutShortIsAWindowThatDoesNotOpen) {
  DisplayEnv env(":99", nullptr);
  const std::string whole = bytes_of(QV_WINDOW_MODULE);
  ASSERT_GT(whole.size(), 100000u);
  for (size_t cut : {1000, 20000, 60000, 100000}) {
    SCOPED_TRACE(cut);
    const std::string module = path("qv_window_" + std::to_string(cut) + ".so");
    write_bytes(module, whole.substr(0, cut));
    Keyboard keys;
    LazyWindow window(keys, ".", module);
    std::string why;
    EXPECT_FALSE(window.open(640, 480, why));
    EXPECT_EQ(why, "графическое окно недоступно: нет модуля qv_window.so");
    EXPECT_NE(window.load_error().find("cut short"), std::string::npos) << window.load_error();
    EXPECT_FALSE(is_loaded(module));
  }
}

// Cut or rewritten while the program runs (an update, another hand in a
// shared tree): the module that was loaded goes on as it was.
TEST_F(LazyWindowFiles, AModuleCutAfterItWasLoadedGoesOn) {
  DisplayEnv env(":99", nullptr);
  const std::string module = path("qv_telling_window_cut.so");
  const std::string whole = bytes_of(QV_TELLING_MODULE);
  write_bytes(module, whole);
  Keyboard keys;
  LazyWindow window(keys, "/pictures/dir", module);
  std::string why;
  EXPECT_FALSE(window.open(640, 480, why));
  ASSERT_TRUE(window.loaded()) << window.load_error();
  for (const std::string& now : {whole.substr(0, 1000), std::string(), std::string(whole.size(), 'x')}) {
    write_bytes(module, now);
    window.SOUND(600);
    EXPECT_FALSE(window.open(320, 200, why));
    EXPECT_EQ(why, "open 320x200 dir /pictures/dir tone 600");
  }
}

// What stands at the module's name and is no module at all (a FIFO would
// block the loader's open for good).
TEST_F(LazyWindowFiles, NoModuleFileIsAWindowThatDoesNotOpen) {
  DisplayEnv env(":99", nullptr);
  std::filesystem::create_directory(path("a_directory.so"));
  ASSERT_EQ(::mkfifo(path("a_fifo.so").c_str(), 0600), 0);
  write_bytes(path("empty.so"), "");
  for (const char* name : {"a_directory.so", "a_fifo.so", "empty.so"}) {
    SCOPED_TRACE(name);
    Keyboard keys;
    LazyWindow window(keys, ".", path(name));
    std::string why;
    EXPECT_FALSE(window.open(640, 480, why));
    EXPECT_EQ(why, "графическое окно недоступно: нет модуля qv_window.so");
    EXPECT_FALSE(window.load_error().empty());
  }
}

// Ahead of the first window, the program's first wait for a key loads the
// module, and on a display of this machine starts the window's connection;
// a look at the keys in passing does neither, and the keys reach the
// program unchanged.
TEST(LazyWindow, TheFirstWaitForAKeyLoadsTheModule) {
  for (const char* display : {":99", "localhost:10.0"}) {
    SCOPED_TRACE(display);
    DisplayEnv env(display, nullptr);
    Keyboard keys;
    LazyWindow window(keys, "/pictures/dir", QV_TELLING_MODULE);
    window.set_screenshot_dir("/other/dir");
    window.load_when_idle();
    keys.push('a');
    EXPECT_TRUE(keys.KEYPRESSED());
    keys.pump(0);
    EXPECT_FALSE(window.loaded()) << "loaded while the program was busy";
    keys.pump(5);
    EXPECT_TRUE(window.loaded()) << window.load_error();
    EXPECT_EQ(keys.READKEY(), 'a');
    EXPECT_FALSE(keys.KEYPRESSED());
    std::string why;
    EXPECT_FALSE(window.open(640, 480, why));
    EXPECT_EQ(why, std::string("open 640x480 dir /other/dir tone 0") + (display[0] == ':' ? " started ahead" : ""))
        << "what it was told before it was loaded, and whether it connected ahead";
  }
}

TEST(LazyWindow, WithoutADisplayTheModuleIsNotLoadedAtAll) {
  DisplayEnv env(nullptr, "");
  Keyboard keys;
  LazyWindow window(keys, ".", QV_TELLING_MODULE_2);
  window.load_when_idle();
  keys.pump(5);
  EXPECT_FALSE(window.loaded());
  std::string why;
  EXPECT_FALSE(window.open(640, 480, why));
  EXPECT_EQ(why, "нет графического дисплея (DISPLAY)");
  EXPECT_FALSE(window.loaded());
  EXPECT_FALSE(is_loaded(QV_TELLING_MODULE_2));
}

TEST(LazyWindow, FindsTheModuleBesideTheRunningProgram) {
  Keyboard keys;
  LazyWindow window(keys, ".");
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string dir(self);
  dir.resize(dir.rfind('/') + 1);
  EXPECT_EQ(window.module_path(), dir + "qv_window.so");
}

}  // namespace
}  // namespace qv::platform
