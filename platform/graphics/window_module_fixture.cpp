// A stand-in window module for the loader's tests: its window opens never and
// says in its reason what the loader handed it, so that the test reads back
// what went across.
#include <cstdio>
#include <string>

#include "platform/graphics/window_module.h"

namespace {

class TellingWindow : public qv::platform::Window {
 public:
  explicit TellingWindow(std::string dir) : dir_(std::move(dir)) {}
  bool open(int width, int height, std::string& why) override {
    std::string keys;
    for (unsigned char c : close_keys_) keys += std::to_string(c) + " ";
    why = "open " + std::to_string(width) + "x" + std::to_string(height) + " dir " + dir_ + " keys " + keys +
          "tone " + std::to_string(hz_);
    return false;
  }
  void close() override {}
  void changed(const qv::platform::Framebuffer&) override {}
  void SOUND(unsigned hz) override { hz_ = hz; }
  void NOSOUND() override { hz_ = 0; }
  void set_close_keys(std::string bytes) override { close_keys_ = std::move(bytes); }
  void set_screenshot_dir(std::string dir) override { dir_ = std::move(dir); }
  void set_picture_notice(qv::platform::PictureNotice) override {}

 private:
  std::string dir_, close_keys_;
  unsigned hz_ = 0;
};

}  // namespace

#ifndef QV_FIXTURE_WITHOUT_FACTORY
extern "C" __attribute__((visibility("default"))) qv::platform::Window* qv_make_window(
    qv::platform::Keyboard&, const std::string& screenshot_dir) {
  return new TellingWindow(screenshot_dir);
}
#else
extern "C" __attribute__((visibility("default"))) int qv_something_else() { return 1; }
#endif
