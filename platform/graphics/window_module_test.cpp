// The window module's loader: loaded at the first window only, handed what
// the program told it before, and a module that is missing or wrong is a
// window that does not open, with a reason, never a crash.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/graphics/window_module.h"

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

bool is_loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(LazyWindow, LoadsTheModuleAtTheFirstOpenAndHandsOnWhatItWasToldBefore) {
  DisplayEnv env(":99", nullptr);
  Keyboard keys;
  LazyWindow window(keys, "/work/dir", QV_TELLING_MODULE);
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

// Ahead of the first window, the program's first wait for a key loads the
// module; a look at the keys in passing does not, and the keys are the
// program's as before.
TEST(LazyWindow, TheFirstWaitForAKeyLoadsTheModule) {
  DisplayEnv env(":99", nullptr);
  Keyboard keys;
  LazyWindow window(keys, "/work/dir", QV_TELLING_MODULE);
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
  EXPECT_EQ(why, "open 640x480 dir /other/dir tone 0") << "what it was told before it was loaded";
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
