// The SDL2 window: presenting the framebuffer, turning SDL events into PC
// keys, the mouse in the mode's pixels, the speaker as a square wave.
#include "platform/graphics/sdl/sdl_backend.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/core/vga_palette.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/graphics/resample.h"
#include "platform/graphics/sdl/display_watch.h"

namespace qv::platform {

// ---------------------------------------------------------------- pure parts

void paint_scaled(const Framebuffer& fb, const std::array<uint32_t, 16>& colours, uint32_t border, uint32_t* pixels,
                  int pitch, int w, int h, const ViewRect& view) {
  auto row_at = [&](int y) { return pixels + static_cast<ptrdiff_t>(y) * pitch; };
  const int x0 = std::clamp(view.x, 0, w), x1 = std::clamp(view.x + view.w, 0, w);
  const int y0 = std::clamp(view.y, 0, h), y1 = std::clamp(view.y + view.h, 0, h);
  for (int y = 0; y < h; ++y) {
    if (y < y0 || y >= y1) {
      std::fill_n(row_at(y), w, border);
    } else {
      std::fill_n(row_at(y), x0, border);
      std::fill(row_at(y) + x1, row_at(y) + w, border);
    }
  }
  if (x0 >= x1 || y0 >= y1 || fb.width <= 0 || fb.height <= 0) return;
  const Resampling sampling(fb.width, fb.height, view.w, view.h);
  std::vector<uint8_t> shown(static_cast<size_t>(x1 - x0));
  std::vector<int> column(static_cast<size_t>(x1 - x0));  // enlarged: the picture column of each window column
  for (int x = x0; x < x1; ++x) column[static_cast<size_t>(x - x0)] = sampling.cols[static_cast<size_t>(x - view.x)].first;
  for (int y = y0; y < y1; ++y) {
    uint32_t* out = row_at(y) + x0;
    const size_t sy = static_cast<size_t>(y - view.y);
    if (y > y0 && sampling.rows[sy] == sampling.rows[sy - 1]) {  // the row above shows the same picture rows
      std::copy_n(row_at(y - 1) + x0, x1 - x0, out);
      continue;
    }
    if (sampling.shrinks()) {
      sampling.row(fb, y - view.y, x0 - view.x, x1 - view.x, shown.data());
      for (size_t i = 0; i < shown.size(); ++i) out[i] = colours[shown[i]];
      continue;
    }
    // Enlarged or at 1:1: one picture pixel for each window pixel.
    const uint8_t* src = &fb.pixels[static_cast<size_t>(sampling.rows[sy].first) * fb.width];
    for (size_t i = 0; i < column.size(); ++i) out[i] = colours[src[column[i]] & 15];
  }
}

std::string pc_key_bytes(int32_t key, uint16_t mod) {
  auto ext = [](Scan scan) { return std::string{'\0', static_cast<char>(scan)}; };
  switch (key) {
    case SDLK_UP: case SDLK_KP_8: return key == SDLK_KP_8 && (mod & KMOD_NUM) ? "" : ext(kUp);
    case SDLK_DOWN: case SDLK_KP_2: return key == SDLK_KP_2 && (mod & KMOD_NUM) ? "" : ext(kDown);
    case SDLK_LEFT: case SDLK_KP_4: return key == SDLK_KP_4 && (mod & KMOD_NUM) ? "" : ext(kLeft);
    case SDLK_RIGHT: case SDLK_KP_6: return key == SDLK_KP_6 && (mod & KMOD_NUM) ? "" : ext(kRight);
    case SDLK_HOME: case SDLK_KP_7: return key == SDLK_KP_7 && (mod & KMOD_NUM) ? "" : ext(kHome);
    case SDLK_END: case SDLK_KP_1: return key == SDLK_KP_1 && (mod & KMOD_NUM) ? "" : ext(kEnd);
    case SDLK_PAGEUP: case SDLK_KP_9: return key == SDLK_KP_9 && (mod & KMOD_NUM) ? "" : ext(kPgUp);
    case SDLK_PAGEDOWN: case SDLK_KP_3: return key == SDLK_KP_3 && (mod & KMOD_NUM) ? "" : ext(kPgDn);
    case SDLK_INSERT: case SDLK_KP_0: return key == SDLK_KP_0 && (mod & KMOD_NUM) ? "" : ext(kIns);
    case SDLK_DELETE: return ext(kDel);
    case SDLK_RETURN: case SDLK_KP_ENTER: return "\r";
    case SDLK_ESCAPE: return "\x1B";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return ext(static_cast<Scan>(kF1 + (key - SDLK_F1)));
  // With Ctrl held SDL sends no text: the PC gives the control codes.
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z) {
    return std::string(1, static_cast<char>(key - SDLK_a + 1));
  }
  return {};
}

bool is_screenshot_key(int32_t key) { return key == SDLK_PRINTSCREEN || key == SDLK_F12; }

// ---------------------------------------------------------------- the window

namespace {
bool& x_connection_broken();
void mark_connection_broken(Display*, void*);
void keep_x_errors_harmless();
}  // namespace

// Xlib's default handler for a broken connection ends the program too: both
// go. A connection whose server stops answering is broken by the watch.
void watch_x_connection(Display* display) {
  keep_x_errors_harmless();
  XSetIOErrorExitHandler(display, mark_connection_broken, nullptr);
  display_watch().watch(ConnectionNumber(display));
}

// Those of SDL 2.26 (its start, then its window), as the requests on a
// connection show them; another SDL asks for the rest itself.
void ask_for_sdl_atoms(Display* display) {
  static const char* const kNames[] = {
      "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
      "_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
      "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
      "_NET_WM_PING", "_NET_WM_WINDOW_OPACITY", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
      "_SDL_WAKEUP", "UTF8_STRING", "PRIMARY", "XdndEnter", "XdndPosition", "XdndStatus", "XdndTypeList",
      "XdndActionCopy", "XdndDrop", "XdndFinished", "XdndSelection", "XKLAVIER_STATE", "_NET_SUPPORTING_WM_CHECK",
      "EDID", "WM_LOCALE_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
      "_NET_WM_BYPASS_COMPOSITOR", "STRING", "XdndAware",
  };
  constexpr int kCount = static_cast<int>(std::size(kNames));
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(kNames), kCount, False, atoms);
}

namespace {

constexpr uint64_t kFrameMs = 16;

// A variable of the environment set for the life of the object, then put
// back as it was: the programs' children inherit the environment.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* own = std::getenv(name);
    had_ = own != nullptr;
    if (had_) own_ = own;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (had_) setenv(name_, own_.c_str(), 1);
    else unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string own_;
};

// SDL's video, started with the drivers of the display that is set, for
// windows that read keys and the plain text of a key, never composed text, so that SDL's set-up of input methods costs
// nothing. libX11 gets an empty compose table instead of the locale's (some
// 6000 lines for every UTF-8 locale, whose parse took most of a first
// window's time); the X input method still gives each key of any layout its
// text, Cyrillic included (without one a Cyrillic key would give none), and
// only dead keys and the Compose key compose nothing in the window. SDL's
// input methods over D-Bus (IBus, Fcitx) find no session bus: without one
// set, libdbus would start dbus-launch, which where it is installed leaves a
// bus daemon running; with one, SDL would connect to it and to the IBus
// daemon. The screensaver is then kept off through the X server alone, as
// SDL does without D-Bus.
bool init_video(const VideoDrivers& drivers) {
  DisplayWatch::Call call(display_watch());
  // Overrides SDL_VIDEODRIVER too: an offscreen or dummy window would show nothing, for good.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.list.c_str(), SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Ctrl+C and the termination signals stay the program's (the terminal restores itself on them),
  // and the close button only asks the program to close the window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (drivers.list.find("x11") != std::string::npos) keep_x_errors_harmless();
  ScopedVariable no_compose_table("XCOMPOSEFILE", "/dev/null");
  ScopedVariable no_session_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// An X error is one request the server refused, not a reason to end the
// workbench (Xlib's default handler exits, and the next start would erase the
// student's model): one line on standard error, and on.
int log_x_error(Display* display, XErrorEvent* e) {
  char text[128] = "";
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "QV-5: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code,
               e->minor_code, e->resourceid);
  return 0;
}

// A connection that breaks (the server gone, an ssh -X forwarding dropped)
// is told to the window by its exit handler, and the program tells the user
// on the text screen. No line on standard error: the workbench shows the
// last lines of a failed child's, and the editor's user would read it twice.
int quiet_on_broken_connection(Display*) { return 0; }

// Installed once, before SDL's first connection: SDL keeps the handler it
// finds and hands its errors on to it, and puts it back when it lets go.
void keep_x_errors_harmless() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(log_x_error);
    XSetIOErrorHandler(quiet_on_broken_connection);
  });
}

// Set when an X connection of the process breaks. One for the process: SDL's
// video keeps its connections to the end, so no later window could open on
// them either.
bool& x_connection_broken() {
  static bool broken = false;
  return broken;
}

// Xlib's own exit handler ends the program when a connection breaks, and the
// next start would erase the student's model. Returning instead lets the
// program go on, provided that nothing uses that connection again: the flag
// tells the window to give itself up without another call into SDL's video.
void mark_connection_broken(Display*, void*) { x_connection_broken() = true; }

// What the user is told of an X server that stopped answering under SDL's video.
std::string stalled_line() {
  const std::string line = video_drivers(std::getenv("DISPLAY"), nullptr).unanswered;
  return line.empty() ? "графический дисплей не отвечает" : line;
}

// The window's X connection, or null (another driver).
Display* x11_display(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

constexpr int kAudioRate = 44100;

// The audio thread reads the tone; the program's thread sets it.
struct Tone {
  std::atomic<unsigned> hz{0};
  double phase = 0;  // audio thread only
};

void SDLCALL fill_audio(void* user, Uint8* stream, int len) {
  auto* tone = static_cast<Tone*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int n = len / 2;
  const unsigned hz = tone->hz.load();
  for (int i = 0; i < n; ++i) {
    if (hz == 0) {
      out[i] = 0;
      continue;
    }
    tone->phase += static_cast<double>(hz) / kAudioRate;
    if (tone->phase >= 1.0) tone->phase -= 1.0;
    out[i] = tone->phase < 0.5 ? 3000 : -3000;  // a square wave, as the PC speaker gives
  }
}

}  // namespace

struct SdlBackend::State {
  Keyboard& keys;
  std::string screenshot_dir;
  PictureNotice picture_notice;
  // What the window asked of the program since the keyboard last heard.
  CloseRequest request = CloseRequest::none;
  std::string last_shot, shot_error;

  SDL_Window* window = nullptr;
  // The window's own surface is painted where it is 32 bits deep; else this
  // one is, and converted into it.
  SDL_Surface* staging = nullptr;
  int x11_fd = -1;  // the window's X connection, where it has one
  KeyInput* input = nullptr;  // the window as the keyboard knows it
  // Set by Xlib when a connection breaks; stays set, for SDL's video holds
  // its connections to the end of the program.
  const bool& display_lost = x_connection_broken();
  std::string lost_why;  // what the user is told then
  // A display that stopped answering is said so, not lost.
  std::string lost_line() const { return display_watch().gave_up() ? stalled_line() : lost_why; }
  SDL_AudioDeviceID audio = 0;
  bool audio_tried = false;
  Tone tone;
  int width = 0, height = 0;
  const Framebuffer* fb = nullptr;
  bool dirty = false;
  // Frames follow each other a frame's time apart at least; the window's
  // first comes as soon as the program has drawn it.
  bool shown_once = false;
  uint64_t last_present = 0;
  int mouse_buttons = 0;

  State(Keyboard& k, std::string dir) : keys(k), screenshot_dir(std::move(dir)) {}

  ViewRect view() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return letterbox(w, h);
  }

  // The window's surface (a new one after each resize), or null when SDL has none.
  SDL_Surface* surface() {
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen == nullptr || screen->format->BytesPerPixel == 4) return screen;
    if (staging && (staging->w != screen->w || staging->h != screen->h)) {
      SDL_FreeSurface(staging);
      staging = nullptr;
    }
    if (!staging) staging = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, 32, SDL_PIXELFORMAT_XRGB8888);
    return staging;
  }

  void present() {
    if (!window || display_lost) return;
    SDL_Surface* target = surface();
    if (target == nullptr) return;
    std::array<uint32_t, 16> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint32_t rgb = kVgaPalette[i];
      colours[i] = SDL_MapRGB(target->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                              static_cast<Uint8>(rgb));
    }
    static const Framebuffer kNothing;
    const Framebuffer& picture = fb && fb->width == width && fb->height == height ? *fb : kNothing;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    paint_scaled(picture, colours, SDL_MapRGB(target->format, 0, 0, 0), static_cast<uint32_t*>(target->pixels),
                 target->pitch / 4, target->w, target->h, letterbox(target->w, target->h));
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (target == staging) SDL_BlitSurface(staging, nullptr, SDL_GetWindowSurface(window), nullptr);
    SDL_UpdateWindowSurface(window);
    dirty = false;
    shown_once = true;
    last_present = SDL_GetTicks64();
  }

  bool frame_due() const { return !shown_once || SDL_GetTicks64() - last_present >= kFrameMs; }

  void screenshot() {
    if (!fb) return;
    std::string why;
    std::string path = save_screenshot(screenshot_dir, *fb, why);
    if (path.empty()) {
      shot_error = why;
    } else {
      last_shot = path;
      shot_error.clear();
    }
    if (picture_notice) picture_notice(screenshot_line(path, why, kPictureLineWidth));
  }

  void handle(const SDL_Event& e, std::deque<uint8_t>& out) {
    switch (e.type) {
      case SDL_QUIT:
        request = CloseRequest::close_requested;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          request = CloseRequest::close_requested;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          dirty = true;
        }
        break;
      case SDL_KEYDOWN: {
        if (is_screenshot_key(e.key.keysym.sym)) {
          if (!e.key.repeat) screenshot();
          break;
        }
        std::string bytes = pc_key_bytes(e.key.keysym.sym, e.key.keysym.mod);
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
      case SDL_TEXTINPUT: {
        std::string bytes = to_cp866(e.text.text);
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int bit = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 4;
        mouse_buttons = e.type == SDL_MOUSEBUTTONDOWN ? (mouse_buttons | bit) : (mouse_buttons & ~bit);
        break;
      }
      default:
        break;
    }
  }

  // Waits up to timeout_ms for an event. On X11 the wait is on the window's
  // connection, not SDL_WaitEventTimeout: that one has each event queued while
  // it waits send a wake-up to the window over a second connection, which the
  // server may read only after the window is gone (the key that closes it), and
  // the refused request then ends the program when SDL closes that connection.
  bool wait_event(SDL_Event& e, int timeout_ms) {
    if (x11_fd < 0) {
      DisplayWatch::Wait wait(display_watch());
      return SDL_WaitEventTimeout(&e, timeout_ms) != 0;
    }
    SDL_PumpEvents();  // Xlib may hold events read during a present: none may wait unseen
    if (display_lost) return false;
    if (SDL_PollEvent(&e)) return true;
    pollfd p{x11_fd, POLLIN, 0};
    {
      DisplayWatch::Wait wait(display_watch());
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
    }
    return !display_lost && SDL_PollEvent(&e) != 0;
  }

  // Handles what is waiting; waits up to timeout_ms for the first event when
  // no key or request came out of them. A request goes to the keyboard.
  void pump(std::deque<uint8_t>& out, int timeout_ms) {
    if (!window) return;
    take_events(out, timeout_ms);
    if (display_lost) give_up();
    if (request != CloseRequest::none) keys.request_close(std::exchange(request, CloseRequest::none));
  }

  void take_events(std::deque<uint8_t>& out, int timeout_ms) {
    size_t before = out.size();
    SDL_Event e;
    while (!display_lost && SDL_PollEvent(&e)) handle(e, out);
    if (dirty && (timeout_ms > 0 || frame_due())) present();
    const auto answered = [&] { return display_lost || out.size() > before || request != CloseRequest::none; };
    if (answered() || timeout_ms <= 0) return;
    const uint64_t until = SDL_GetTicks64() + static_cast<uint64_t>(timeout_ms);
    for (uint64_t now = SDL_GetTicks64(); now < until && !answered(); now = SDL_GetTicks64()) {
      if (wait_event(e, static_cast<int>(until - now))) {
        handle(e, out);
        while (!display_lost && SDL_PollEvent(&e)) handle(e, out);
      }
      if (dirty) present();
    }
  }

  // The display has gone: the window is given up without another word to
  // SDL's video (whose state for it is left as it is), the keys come from the
  // terminal alone, and the program is asked to leave the screen on show.
  void give_up() {
    if (input) keys.detach(input);
    input = nullptr;
    if (audio) SDL_CloseAudioDevice(audio);  // the audio chain holds no X connection
    audio = 0;
    tone.hz = 0;
    window = nullptr;
    staging = nullptr;
    x11_fd = -1;
    fb = nullptr;
    request = CloseRequest::display_lost;
  }

  // Sound is a courtesy, started by the first tone (the window opens sooner
  // without the audio chain): without a device the tones are silent.
  void open_audio() {
    audio_tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = fill_audio;
    want.userdata = &tone;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio) SDL_PauseAudioDevice(audio, 0);
  }

  void close() {
    // Learnt of in a picture rather than in the events: SDL's end of the
    // window would wait on the broken connection for the server's answer.
    if (display_lost && window) {
      give_up();
      request = CloseRequest::none;
    }
    if (audio) SDL_CloseAudioDevice(audio);
    audio = 0;
    audio_tried = false;
    tone.hz = 0;
    if (staging) SDL_FreeSurface(staging);
    if (window) SDL_DestroyWindow(window);
    staging = nullptr;
    x11_fd = -1;
    if (window) {
      window = nullptr;
      SDL_StopTextInput();
      // SDL's video stays started for the next window, which then opens in a
      // few milliseconds less (its two X connections, the extensions, the
      // keyboard and the input method are set up once a session); only the
      // screensaver, which SDL holds off while its video runs, is free again
      // while the text screen shows.
      SDL_EnableScreenSaver();
      // Only a started audio: SDL's quit of one never started would still
      // take back the event queue that the video started, and the next window
      // but one would get no events at all.
      if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    fb = nullptr;
  }
};

// The watch's thread starts with the first window object, made while the
// program waits for a key, not in the first window's time.
SdlBackend::SdlBackend(Keyboard& keys, std::string screenshot_dir)
    : s_(std::make_unique<State>(keys, std::move(screenshot_dir))) {
  display_watch();
}

SdlBackend::~SdlBackend() { close(); }

bool SdlBackend::open(int width, int height, std::string& why) {
  DisplayWatch::Call call(display_watch());
  State& s = *s_;
  if (s.window) close();
  const VideoDrivers drivers = video_drivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (s.display_lost) {  // SDL's video still holds the broken connection: no window until the program starts anew
    if (s.lost_why.empty()) s.lost_why = drivers.lost.empty() ? "графический дисплей потерян" : drivers.lost;
    why = s.lost_line();
    return false;
  }
  if (drivers.list.empty()) {
    why = drivers.missing;
    return false;
  }
  s.lost_why = drivers.lost;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_DisableScreenSaver();  // as SDL's start does
  } else if (!init_video(drivers)) {
    why = s.display_lost ? s.lost_line() : drivers.unanswered;
    return false;
  }
  if (s.display_lost) {  // gone while SDL started up: its video is left as it is
    why = s.lost_line();
    return false;
  }
  // A window that fits the screen at 4:3, as large as 1.5 times the mode's width.
  int w = 960, h = 720;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    ViewRect fit = letterbox(std::min(w, usable.w * 9 / 10), std::min(h, usable.h * 9 / 10));
    if (fit.w >= 320) w = fit.w, h = fit.h;
  }
  // A 16-colour picture needs no GPU: on X11 the window's own surface goes
  // straight to the server (shared memory), where SDL's default would set up
  // OpenGL for it, in software where there is no GPU. Wayland has no such
  // surface of its own, and keeps SDL's way.
  const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, x11 ? "0" : "1", SDL_HINT_OVERRIDE);
  s.window = SDL_CreateWindow("QV-5", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  std::deque<uint8_t> ignored;
  if (!s.display_lost && s.window) SDL_GetWindowSurface(s.window);
  if (s.display_lost) {
    s.give_up();
    why = s.lost_line();
    return false;
  }
  if (!s.window || !SDL_GetWindowSurface(s.window)) {
    why = std::string("графическое окно не открылось: ") + SDL_GetError();
    if (!s.window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.close();
    return false;
  }
  if (Display* display = x11_display(s.window)) {
    watch_x_connection(display);  // where the module's XOpenDisplay was not the one SDL called
    s.x11_fd = ConnectionNumber(display);
  }
  s.width = width;
  s.height = height;
  SDL_SetWindowMinimumSize(s.window, 320, 240);
  SDL_StartTextInput();

  // The first frame comes with the first look at the events, once the
  // program has drawn it: a black one now would only delay it.
  s.dirty = true;
  s.shown_once = false;
  SDL_Event e;
  while (!s.display_lost && SDL_PollEvent(&e)) s.handle(e, ignored);
  if (!s.display_lost) SDL_RaiseWindow(s.window);
  if (!s.display_lost) SDL_SetWindowInputFocus(s.window);
  if (s.display_lost) {
    s.give_up();
    why = s.lost_line();
    return false;
  }
  // What was asked before the window stood is no request of the program's.
  s.request = CloseRequest::none;
  s.keys.take_close_request();
  s.input = this;
  s.keys.attach(this);
  return true;
}

// SDL's video as the first open() would start it; the screensaver, which SDL
// holds off while its video runs, stays free until a window shows.
void SdlBackend::start_display() {
  State& s = *s_;
  if (s.window || s.display_lost || SDL_WasInit(SDL_INIT_VIDEO) != 0) return;
  const VideoDrivers drivers = video_drivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (drivers.list.empty()) return;
  s.lost_why = drivers.lost;
  if (init_video(drivers)) SDL_EnableScreenSaver();
}

void SdlBackend::close() {
  if (!s_) return;
  DisplayWatch::Call call(display_watch());
  if (s_->window) s_->keys.detach(this);
  // A request of this window that no screen took goes with it.
  s_->keys.take_close_request();
  s_->request = CloseRequest::none;
  s_->input = nullptr;
  s_->close();
}

void SdlBackend::changed(const Framebuffer& fb) {
  s_->fb = &fb;
  s_->dirty = true;
}

void SdlBackend::poll(std::deque<uint8_t>& out, int timeout_ms) {
  DisplayWatch::Call call(display_watch());
  s_->pump(out, timeout_ms);
}

void SdlBackend::set_screenshot_dir(std::string dir) { s_->screenshot_dir = std::move(dir); }
void SdlBackend::set_picture_notice(PictureNotice notice) { s_->picture_notice = std::move(notice); }
const std::string& SdlBackend::last_screenshot() const { return s_->last_shot; }
const std::string& SdlBackend::screenshot_error() const { return s_->shot_error; }
bool SdlBackend::is_open() const { return s_->window != nullptr; }
std::string SdlBackend::lost_reason() const { return s_->display_lost ? s_->lost_line() : std::string(); }

void SdlBackend::present_now() {
  DisplayWatch::Call call(display_watch());
  s_->present();
}

bool SdlBackend::INITIALIZEMOUSE() { return s_->window != nullptr; }

void SdlBackend::SHOWMOUSE() {
  DisplayWatch::Call call(display_watch());
  if (s_->window) SDL_ShowCursor(SDL_ENABLE);
}

void SdlBackend::HIDEMOUSE() {
  DisplayWatch::Call call(display_watch());
  if (s_->window) SDL_ShowCursor(SDL_DISABLE);
}

// Cells of 8 x 8 mode pixels, from 1; the pointer goes to the cell's centre.
void SdlBackend::MOUSEGOTOXY(int col, int row) {
  DisplayWatch::Call call(display_watch());
  State& s = *s_;
  if (!s.window) return;
  int px = std::clamp((col - 1) * 8 + 4, 0, s.width - 1), py = std::clamp((row - 1) * 8 + 4, 0, s.height - 1);
  int wx = 0, wy = 0;
  pixel_to_window(s.view(), s.width, s.height, px, py, wx, wy);
  SDL_WarpMouseInWindow(s.window, wx, wy);
}

void SdlBackend::MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) {
  DisplayWatch::Call call(display_watch());
  State& s = *s_;
  if (!s.window) return;
  // Keys typed meanwhile go to the queue, and the picture stays fresh while the mouse draws.
  std::deque<uint8_t> keys;
  s.pump(keys, 0);
  for (uint8_t k : keys) s.keys.push(k);
  if (!s.window) return;  // the display went in that look
  int wx = 0, wy = 0;
  SDL_GetMouseState(&wx, &wy);
  int px = 0, py = 0;
  window_to_pixel(s.view(), s.width, s.height, wx, wy, px, py);
  col = static_cast<uint8_t>(px / 8 + 1);
  row = static_cast<uint8_t>(py / 8 + 1);
  buttons = static_cast<uint8_t>(s.mouse_buttons);
}

void SdlBackend::SOUND(unsigned hz) {
  if (s_->window && !s_->audio_tried) s_->open_audio();
  if (s_->audio) s_->tone.hz = hz;
}

void SdlBackend::NOSOUND() { s_->tone.hz = 0; }

}  // namespace qv::platform
