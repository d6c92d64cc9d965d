// A stand-in window module for the loader's tests: its window opens never and
// says in its reason what the loader handed it, and asks the keyboard it was
// given to close it, so that the test reads back what went across.
#include <cstdio>
#include <string>

#include "platform/graphics/window_module.h"

namespace {

class TellingWindow : public qv::platform::Window {
 public:
  TellingWindow(qv::platform::Keyboard& keys, std::string dir) : keys_(keys), dir_(std::move(dir)) {}
  bool open(int width, int height, std::string& why) override {
    why = "open " + std::to_string(width) + "x" + std::to_string(height) + " dir " + dir_ + " tone " +
          std::to_string(hz_) + (started_ ? " started ahead" : "");
    keys_.request_close(qv::platform::CloseRequest::close_requested);
    return false;
  }
  void close() override {}
  void changed(const qv::platform::Framebuffer&) override {}
  void SOUND(unsigned hz) override { hz_ = hz; }
  void NOSOUND() override { hz_ = 0; }
  void set_screenshot_dir(std::string dir) override { dir_ = std::move(dir); }
  void set_picture_notice(qv::platform::PictureNotice) override {}
  void start_display() override { started_ = true; }

 private:
  qv::platform::Keyboard& keys_;
  std::string dir_;
  unsigned hz_ = 0;
  bool started_ = false;
};

}  // namespace

#ifndef QV_FIXTURE_WITHOUT_FACTORY
extern "C" __attribute__((visibility("default"))) qv::platform::Window* qv_make_window(
    qv::platform::Keyboard& keys, const std::string& screenshot_dir) {
  return new TellingWindow(keys, screenshot_dir);
}
#else
extern "C" __attribute__((visibility("default"))) int qv_something_else() { return 1; }
#endif
