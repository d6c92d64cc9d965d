// The window module's entry: the SDL2 window, made for the program that loads
// this module at its first window.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include "platform/graphics/sdl/sdl_backend.h"
#include "platform/graphics/window_module.h"

// SDL opens its X connections through XOpenDisplay as the libraries of this
// module find it: the programs link no X library, so this module's own comes
// first, and each connection has its exit handler before its first request.
// Xlib's own would end the program when the server goes away while SDL starts
// up, before the window exists for its connection to be watched.
extern "C" __attribute__((visibility("default"))) Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = real != nullptr ? real(name) : nullptr;
  if (display != nullptr) qv::platform::watch_x_connection(display);
  return display;
}

extern "C" __attribute__((visibility("default"))) qv::platform::Window* qv_make_window(
    qv::platform::Keyboard& keys, const std::string& screenshot_dir) {
  return new qv::platform::SdlBackend(keys, screenshot_dir);
}

// The loader finds the function by this name: a rename here must be one there too.
static_assert(std::string_view(qv::platform::kMakeWindowSymbol) == "qv_make_window");
