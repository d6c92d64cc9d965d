// The SDL window end to end on a private X server (Xvfb): it opens with the
// scene, takes keys typed by xdotool, saves its picture on F12, asks the
// program to close it for the close button, and moves and reads the mouse in
// cells.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/graphics/graph.h"
#include "platform/core/vga_palette.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/graphics/sdl/display_watch.h"
#include "platform/graphics/sdl/sdl_backend.h"
#include "platform/graphics/window_module.h"

// Last, and without the macros that clash with the test framework's names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace qv::platform {
namespace {

bool on_path(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
 public:
  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      // -noreset: a bare Xvfb resets when its last client leaves, which a
      // desktop's server never does; a window opened just then finds none.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes the number and its line end apart, and dies if the
    // pipe is gone before the second write: read up to the line end.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~Xvfb() { stop(); }
  // Freezes the server (SIGSTOP), as a hung one is, or lets it go on.
  void freeze() { ::kill(pid_, SIGSTOP); }
  void go_on() { ::kill(pid_, SIGCONT); }
  // Ends the server, as a dropped ssh -X forwarding ends the display.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);  // a frozen server ends only once it goes on
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The root window as RGB pixels, through ImageMagick's import.
std::vector<uint32_t> screenshot_root(const std::filesystem::path& file, int& w, int& h) {
  std::string cmd = "import -window root -depth 8 ppm:" + file.string() + " 2>/dev/null";
  std::vector<uint32_t> out;
  if (std::system(cmd.c_str()) != 0) return out;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return out;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  return out;
}

// Waits (handling the window's events) until n key bytes are queued or time runs out.
std::string read_keys(Keyboard& keys, size_t n, int ms = 5000) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < n && std::chrono::steady_clock::now() < until) {
    keys.pump(20);
    while (got.size() < n && keys.KEYPRESSED()) got.push_back(static_cast<char>(keys.READKEY()));
  }
  return got;
}

// The close request that the window makes within ms; none when it makes none.
CloseRequest wait_for_request(Keyboard& keys, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    keys.pump(20);
    if (CloseRequest r = keys.take_close_request(); r != CloseRequest::none) return r;
  }
  return CloseRequest::none;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The program's graphics started on the window as INITGRAPH finds them.
  static ::testing::AssertionResult started(Graph& g) {
    int16_t driver = DETECT, mode = 0;
    g.INITGRAPH(driver, mode, "");
    if (g.GRAPHRESULT() == grOk) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << g.failure_reason();
  }

  Xvfb server;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv_e2e_" + std::to_string(::getpid()));
  Keyboard keys;
  TextScreen screen;
  Crt crt{screen};
};

TEST_F(Window, ShowsTheSceneTakesKeysAndSavesPictures) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  ASSERT_TRUE(started(g));
  // The left half red, the right half blue.
  g.SETBKCOLOR(1);
  g.CLEARDEVICE();
  g.SETCOLOR(4);
  g.RECTANGLE(0, 0, 319, 479);
  g.SETFILLSTYLE(SOLIDFILL, 4);
  g.FLOODFILL(10, 10, 4);
  keys.pump(50);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(std::system("xdotool key y Up 2>/dev/null"), 0);
  EXPECT_EQ(read_keys(keys, 3), std::string("y\0\x48", 3)) << "y and Up";

  int w = 0, h = 0;
  std::vector<uint32_t> root = screenshot_root(dir / "root.ppm", w, h);
  ASSERT_FALSE(root.empty()) << "no screenshot of the X server";
  long red = std::count(root.begin(), root.end(), kVgaPalette[4]);
  long blue = std::count(root.begin(), root.end(), kVgaPalette[1]);
  EXPECT_GT(red, 100000) << "the window shows too little of the scene";
  EXPECT_NEAR(static_cast<double>(red) / static_cast<double>(blue), 1.0, 0.05) << "both halves at the same scale";

  // Made wide, the window shows the picture at 4:3 between black bars: the
  // halves still equal, together as large as the letterbox, no larger.
  ASSERT_EQ(std::system("xdotool windowsize $(xdotool search --name '^QV-5$' | head -n 1) 900 400 2>/dev/null"), 0);
  const ViewRect view = letterbox(900, 400);  // 533 x 400 in the middle
  const double area = static_cast<double>(view.w) * view.h;
  for (int i = 0; i < 40; ++i) {  // the server and the window take a moment
    keys.pump(50);
    root = screenshot_root(dir / "root.ppm", w, h);
    red = std::count(root.begin(), root.end(), kVgaPalette[4]);
    blue = std::count(root.begin(), root.end(), kVgaPalette[1]);
    if (std::abs(static_cast<double>(red + blue) - area) < 0.01 * area) break;
  }
  EXPECT_NEAR(static_cast<double>(red + blue), area, 0.01 * area) << "the picture fills its letterbox, no more";
  EXPECT_NEAR(static_cast<double>(red) / static_cast<double>(blue), 1.0, 0.05) << "both halves at the same scale";

  std::vector<std::string> said;
  window.set_picture_notice([&said](const std::string& line) { said.push_back(line); });
  ASSERT_EQ(std::system("xdotool key F12 F12 2>/dev/null"), 0);
  EXPECT_EQ(read_keys(keys, 1, 500), "") << "F12 types nothing";
  EXPECT_TRUE(std::filesystem::exists(dir / "qv5-0001.png")) << window.screenshot_error();
  EXPECT_TRUE(std::filesystem::exists(dir / "qv5-0002.png")) << window.screenshot_error();
  EXPECT_EQ(said, (std::vector<std::string>{screenshot_line((dir / "qv5-0001.png").string(), "", kPictureLineWidth),
                                            screenshot_line((dir / "qv5-0002.png").string(), "", kPictureLineWidth)}))
      << "each picture said, by the name it was written under";

  // The close button asks the program to close the window, and types nothing.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  EXPECT_EQ(wait_for_request(keys), CloseRequest::close_requested);
  EXPECT_EQ(read_keys(keys, 1, 300), "");

  EXPECT_TRUE(window.INITIALIZEMOUSE());
  window.MOUSEGOTOXY(10, 5);
  uint8_t col = 0, row = 0, buttons = 9;
  for (int i = 0; i < 20 && (col != 10 || row != 5); ++i) {
    keys.pump(10);
    window.MOUSEWHEREXY(col, row, buttons);
  }
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(buttons, 0);

  window.SOUND(600);  // the dummy audio device plays it; it must not fail
  window.NOSOUND();
  g.CLOSEGRAPH();
  EXPECT_FALSE(window.is_open());
}

// The first frame comes at the program's first look at the window, not a
// frame's time after SDL started: the picture is on the screen without a wait.
TEST_F(Window, TheFirstFrameComesAtTheFirstLook) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  ASSERT_TRUE(started(g));
  g.SETBKCOLOR(4);
  g.CLEARDEVICE();
  keys.pump(0);
  int w = 0, h = 0;
  std::vector<uint32_t> root = screenshot_root(dir / "root.ppm", w, h);
  ASSERT_FALSE(root.empty()) << "no screenshot of the X server";
  EXPECT_GT(std::count(root.begin(), root.end(), kVgaPalette[4]), 100000) << "the picture waited for a later look";
}

// Sets an environment variable for one test (null: unsets it) and puts it back.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) own_ = v;
    put(value);
  }
  ~Variable() { put(own_ ? own_->c_str() : nullptr); }

 private:
  void put(const char* v) { v ? ::setenv(name_, v, 1) : ::unsetenv(name_); }
  const char* name_;
  std::optional<std::string> own_;
};

// Gives a key of the server's keyboard that has no symbols the Cyrillic
// letter н, as a Russian layout has it. Else xdotool would map one for the
// moment of the press only, and a window that reads its events later finds
// the key without its letter by then.
void map_cyrillic_en() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  for (int k = max; k >= min; --k) {
    if (std::all_of(map + (k - min) * per, map + (k - min + 1) * per, [](KeySym s) { return s == 0; })) {
      KeySym letter[2] = {0x6ce, 0x6ee};  // Cyrillic_en, Cyrillic_EN
      XChangeKeyboardMapping(d, k, 2, letter, 1);
      break;
    }
  }
  XFree(map);
  XSync(d, False);
  XCloseDisplay(d);
}

// The window reads keys and the plain text of a key, so SDL's start sets up
// no composing: a compose file of the user's own that makes one letter of two
// keys leaves them two letters, SDL's input methods over D-Bus find no
// session bus (where none is set, libdbus starts no dbus-launch), and the
// children of the program find the user's own environment again. A key of a
// Cyrillic layout still gives its letter, in code page 866.
TEST_F(Window, KeysGiveTheirOwnTextAndTheStartLeavesNoTrace) {
  const std::filesystem::path compose = dir / "Compose", bin = dir / "bin", launched = dir / "launched";
  std::ofstream(compose) << "<y> <u> : \"Z\"\n";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\ntouch '" << launched.string() << "'\nexit 1\n";
  std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  Variable own_compose("XCOMPOSEFILE", compose.c_str()), no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr),
      with_launcher("PATH", path.c_str()), locale("LC_ALL", "C.UTF-8");

  map_cyrillic_en();

  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  ASSERT_TRUE(started(g));
  EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), compose.c_str());
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  keys.pump(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(std::system("xdotool key y u Cyrillic_en 2>/dev/null"), 0);
  EXPECT_EQ(read_keys(keys, 3), "yu\xAD");
  EXPECT_FALSE(std::filesystem::exists(launched)) << "libdbus started a session bus for the window";
  g.CLOSEGRAPH();
}

// A request that the server refuses (a window that does not exist), on a
// connection of the program's own; the handler is the process's, whichever
// connection the error comes on.
void provoke_bad_window() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.format = 8;
  XSendEvent(d, 0x1FFFFF, False, NoEventMask, &e);
  XSync(d, False);  // the error comes back here
  XCloseDisplay(d);
}

// Xlib's own handler ends the process on any error; with the window once
// opened, an error is one line and the window goes on, also in the windows
// opened after it on SDL's video as the first left it.
TEST_F(Window, AnXErrorIsOneLineAndTheWindowGoesOn) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("window " + std::to_string(round + 1) + " of the session");
    ASSERT_TRUE(started(g));
    keys.pump(50);
    ::testing::internal::CaptureStderr();
    provoke_bad_window();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("X error ignored: BadWindow"), std::string::npos) << said;
    EXPECT_EQ(said.find("X error ignored"), said.rfind("X error ignored")) << "one line for one error: " << said;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(std::system("xdotool key y 2>/dev/null"), 0);
    EXPECT_EQ(read_keys(keys, 1, 3000), "y") << "the window takes keys after the error";
    g.CLOSEGRAPH();
  }
  ::testing::internal::CaptureStderr();
  provoke_bad_window();  // the handler outlives the window too
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("X error ignored"), std::string::npos);
}

// Xlib's own handler for a broken connection ends the process. With the
// display gone under an open window, the window asks the program to close it
// and gives itself up; the program goes on and is told why, and a later
// start says the display is lost instead of touching it again.
TEST_F(Window, ALostDisplayGivesTheWindowUpAndTheProgramGoesOn) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk) << g.failure_reason();
  g.LINE(0, 0, 100, 100);
  keys.pump(50);
  const std::string lost = "графический дисплей " + server.display() + " потерян (DISPLAY)";
  server.stop();
  EXPECT_EQ(wait_for_request(keys), CloseRequest::display_lost);
  EXPECT_FALSE(window.is_open());
  EXPECT_EQ(window.lost_reason(), lost);
  EXPECT_TRUE(g.display_lost());
  EXPECT_EQ(g.failure_reason(), lost);

  // Drawing, the mouse and the speaker go on into nothing; no more keys come from the window.
  g.LINE(100, 0, 0, 100);
  uint8_t col = 7, row = 7, buttons = 7;
  window.MOUSEWHEREXY(col, row, buttons);
  window.SOUND(440);
  window.NOSOUND();
  EXPECT_EQ(read_keys(keys, 1, 300), "");
  g.CLOSEGRAPH();
  EXPECT_TRUE(g.display_lost());

  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.GRAPHRESULT(), grInvalidDriver);
  EXPECT_EQ(g.failure_reason(), lost);
}

// The loss may first show in a picture the window sends, not in the events
// it reads (the drawing editor ends its drawing on that alone and closes
// the window). SDL's end of a window waits for the server's answer, and on a
// broken connection Xlib goes on waiting for it for good.
TEST_F(Window, AWindowWhoseDisplayWasLostInAPictureClosesAtOnce) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  ASSERT_TRUE(started(g));
  keys.pump(50);
  server.stop();
  g.LINE(100, 0, 0, 100);
  window.present_now();
  ASSERT_TRUE(g.display_lost()) << "the picture did not meet the broken connection";
  alarm(30);  // the process ends by SIGALRM where the close waits for good
  g.CLOSEGRAPH();
  alarm(0);
  EXPECT_FALSE(window.is_open());
  EXPECT_EQ(keys.take_close_request(), CloseRequest::none) << "a closed window asks nothing";
}

// A server that stops answering under an open window (hung, or an ssh -X
// forwarding whose far end froze) kept the program in Xlib for good. One
// that answers after a couple of seconds is only busy, and the window goes
// on; one that keeps silent is given up as a lost one is, and the program
// is told that the display does not answer, then and at the next window.
TEST_F(Window, AServerThatStopsAnsweringIsGivenUpABusyOneIsNot) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk) << g.failure_reason();
  g.LINE(0, 0, 100, 100);
  keys.pump(50);

  server.freeze();
  std::thread busy([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    server.go_on();
  });
  g.LINE(100, 0, 0, 100);
  window.present_now();  // waits for the server
  busy.join();
  EXPECT_EQ(wait_for_request(keys, 500), CloseRequest::none);
  EXPECT_TRUE(window.is_open()) << "a server busy for two seconds was given up";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(std::system("xdotool key y 2>/dev/null"), 0);
  EXPECT_EQ(read_keys(keys, 1, 3000), "y") << "the window takes keys after the wait";

  server.freeze();
  const auto start = std::chrono::steady_clock::now();
  g.LINE(0, 50, 100, 50);
  EXPECT_EQ(wait_for_request(keys, 60000), CloseRequest::display_lost);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kDisplaySilence);
  const std::string silent = "графический дисплей " + server.display() + " не отвечает (DISPLAY)";
  EXPECT_FALSE(window.is_open());
  EXPECT_EQ(window.lost_reason(), silent);
  EXPECT_TRUE(g.display_lost());
  g.CLOSEGRAPH();
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.GRAPHRESULT(), grInvalidDriver);
  EXPECT_EQ(g.failure_reason(), silent);
}

// SDL's video, its connections among it, outlives a window: a display that
// ends while the text screen shows is found lost by the next window, which
// does not open, and the program goes on.
TEST_F(Window, ADisplayGoneBetweenWindowsIsLostAtTheNext) {
  SdlBackend window{keys, dir.string()};
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk) << g.failure_reason();
  keys.pump(50);
  g.CLOSEGRAPH();
  const std::string lost = "графический дисплей " + server.display() + " потерян (DISPLAY)";
  server.stop();
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.GRAPHRESULT(), grInvalidDriver);
  EXPECT_EQ(g.failure_reason(), lost);
  EXPECT_FALSE(window.is_open());
  EXPECT_EQ(read_keys(keys, 1, 300), "");
}

// The display started ahead of the first window (where the program waits
// for a key anyway): the window then opens on it and takes keys. (One that
// ends before the window is lost at it: display_lost_road_e2e, where the
// module's connections outlive their server.)
TEST_F(Window, ADisplayStartedAheadServesTheFirstWindow) {
  SdlBackend window{keys, dir.string()};
  window.start_display();
  EXPECT_FALSE(window.is_open());
  Graph g{window, crt, [](int code) { FAIL() << "the program ended with " << code; }};
  ASSERT_TRUE(started(g));
  keys.pump(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(std::system("xdotool key y 2>/dev/null"), 0);
  EXPECT_EQ(read_keys(keys, 1), "y");
  g.CLOSEGRAPH();
}

// In the window module SDL opens its connections through the module's own
// XOpenDisplay, which watches each from its first request on, also those
// opened before there is a window to find them by: one whose server ends
// leaves the program running, and the module's window then says the
// display is lost instead of opening.
TEST_F(Window, TheModulesConnectionsOutliveTheirServer) {
  void* module = dlopen(QV_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Open = Display* (*)(const char*);
  auto open = reinterpret_cast<Open>(dlsym(module, "XOpenDisplay"));
  auto make = reinterpret_cast<MakeWindow>(dlsym(module, kMakeWindowSymbol));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(make, nullptr);
  ASSERT_NE(reinterpret_cast<void*>(open), reinterpret_cast<void*>(&XOpenDisplay)) << "the module's own, not Xlib's";
  Display* connection = open(server.display().c_str());
  ASSERT_NE(connection, nullptr);
  const std::string lost = "графический дисплей " + server.display() + " потерян (DISPLAY)";
  server.stop();
  XNoOp(connection);
  XSync(connection, False);  // Xlib's own exit handler would end the test here
  auto* made = make(keys, dir.string());  // the module's window (the fixture's name hides the type's)
  std::unique_ptr<std::remove_pointer_t<decltype(made)>> window(made);
  std::string why;
  EXPECT_FALSE(window->open(640, 480, why));
  EXPECT_EQ(why, lost);
}

// The atoms that SDL's video asks for one request each come in one round
// trip on each connection that the module opens: Xlib then has them.
TEST_F(Window, TheModulesConnectionsKnowSdlsAtomsAtOnce) {
  void* module = dlopen(QV_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Open = Display* (*)(const char*);
  auto open = reinterpret_cast<Open>(dlsym(module, "XOpenDisplay"));
  ASSERT_NE(open, nullptr);
  Display* connection = open(server.display().c_str());
  ASSERT_NE(connection, nullptr);
  const unsigned long next = XNextRequest(connection);
  for (const char* name : {"WM_PROTOCOLS", "_NET_WM_STATE_FULLSCREEN", "_SDL_WAKEUP", "XdndAware"}) {
    EXPECT_NE(XInternAtom(connection, name, False), 0u) << name;
  }
  EXPECT_EQ(XNextRequest(connection), next) << "an atom was asked for on its own";
  XCloseDisplay(connection);
}

// A server that takes the connection and never answers (an ssh -X forwarding
// whose far end hangs) kept the workbench waiting for good at its Graph: the
// module's XOpenDisplay, the one SDL calls in the programs, gives up on it,
// and the next call gives up at once while the first is still waited for.
TEST(ModuleWindow, ADisplayThatTakesTheConnectionAndNeverAnswersIsGivenUp) {
  ::mkdir("/tmp/.X11-unix", 01777);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int number = 0;
  for (int n = 600; n < 1000 && number == 0; ++n) {
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", n);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = n;
  }
  ASSERT_NE(number, 0) << "no free display number";
  ASSERT_EQ(::listen(listener, 8), 0);
  const std::string display = ":" + std::to_string(number);
  void* module = dlopen(QV_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Open = Display* (*)(const char*);
  auto open = reinterpret_cast<Open>(dlsym(module, "XOpenDisplay"));
  ASSERT_NE(open, nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(open(display.c_str()), nullptr) << attempt;
  // The server goes away, and the connection waited for ends with it; one
  // started again at the same place closes each connection at once. Once the
  // first is given up for good the module tries the display anew. The test
  // ends only then: a thread still leaving Xlib at the program's exit, where
  // libX11 frees its locks (XFreeThreads), crashed this test now and then.
  ::close(listener);
  ::unlink(address.sun_path);
  const int again = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(again, 0);
  ASSERT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(again, 8), 0);
  std::atomic<int> tried{0};
  std::thread refuser([&] {
    for (int client; (client = ::accept4(again, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++tried) ::close(client);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tried == 0 && std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(open(display.c_str()), nullptr);
    if (tried == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(tried, 0) << "the display was not tried again after the connection waited for had ended";
  ::shutdown(again, SHUT_RDWR);
  refuser.join();
  ::close(again);
  ::unlink(address.sun_path);
}

// A compositor of the test's own at XDG_RUNTIME_DIR/NAME, on a thread: it
// takes one connection and either never answers on it or answers the
// client's first round trip (wl_display.sync) as a compositor does.
class Compositor {
 public:
  Compositor(const std::filesystem::path& runtime, bool answers) : path_(runtime / "wayland-qv") {
    std::filesystem::create_directories(runtime);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
    EXPECT_EQ(::listen(listener_, 8), 0);
    if (answers) thread_ = std::thread([this] { answer_one(); });
  }
  ~Compositor() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    std::filesystem::remove(path_);
  }

 private:
  // wl_display.sync(callback) is 12 bytes: object 1, opcode 0, size 12, the
  // callback's id. The answer: wl_callback.done(serial) on the callback, and
  // wl_display.delete_id(callback).
  void answer_one() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    uint32_t sync[3] = {};
    if (::recv(client, sync, sizeof sync, MSG_WAITALL) == static_cast<ssize_t>(sizeof sync)) {
      const uint32_t callback = sync[2];
      const uint32_t answer[6] = {callback, 12u << 16 | 0, 1, 1, 12u << 16 | 1, callback};
      EXPECT_EQ(::send(client, answer, sizeof answer, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof answer));
    }
    ::close(client);
  }

  std::filesystem::path path_;
  int listener_ = -1;
  std::thread thread_;
};

// SDL's Wayland video waits for a compositor's first answers with no bound:
// the module's wl_display_connect, the one SDL calls in the programs, tries
// the connection first and gives up on one that never answers, and leaves
// one that answers to SDL.
TEST(ModuleWindow, ACompositorThatNeverAnswersIsGivenUp) {
  const auto runtime = std::filesystem::temp_directory_path() / ("qvwl" + std::to_string(::getpid()));
  Variable runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
  void* module = dlopen(QV_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  struct wl_display;
  using Connect = wl_display* (*)(const char*);
  using Disconnect = void (*)(wl_display*);
  auto connect = reinterpret_cast<Connect>(dlsym(module, "wl_display_connect"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(RTLD_DEFAULT, "wl_display_disconnect"));
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(disconnect, nullptr);
  ASSERT_NE(reinterpret_cast<void*>(connect), dlsym(RTLD_DEFAULT, "wl_display_connect")) << "the module's own";
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a compositor that answers" : "one that never answers");
    Compositor compositor(runtime, answers);
    const auto start = std::chrono::steady_clock::now();
    wl_display* display = connect("wayland-qv");
    EXPECT_EQ(display != nullptr, answers);
    if (display) disconnect(display);
    if (!answers) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, kDisplaySilence);
    }
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace qv::platform
