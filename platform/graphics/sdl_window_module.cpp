// The window module's entry: the SDL2 window, made for the program that loads
// this module at its first window.
#include "platform/graphics/sdl_backend.h"
#include "platform/graphics/window_module.h"

extern "C" __attribute__((visibility("default"))) qv::platform::Window* qv_make_window(
    qv::platform::Keyboard& keys, const std::string& screenshot_dir) {
  return new qv::platform::SdlBackend(keys, screenshot_dir);
}

// The loader finds the function by this name: a rename here must be one there too.
static_assert(std::string_view(qv::platform::kMakeWindowSymbol) == "qv_make_window");
