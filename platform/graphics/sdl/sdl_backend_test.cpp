// The window's pure parts (keys, the 4:3 picture, the mouse mapping), its
// pictures as PNG files, and its refusal to start without a real display.
#include "platform/graphics/sdl/sdl_backend.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/cp866.h"
#include "platform/graphics/graphics_unavailable.h"
#include "platform/graphics/null_backend.h"
#include "platform/core/vga_palette.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/testing/resample_reference.h"

namespace qv::platform {
namespace {

TEST(SdlKeys, KeysBecomePcKeys) {
  struct Case {
    int32_t key;
    uint16_t mod;
    std::string bytes;
  };
  const Case cases[] = {
      {SDLK_UP, 0, std::string("\0\x48", 2)},     {SDLK_DOWN, 0, std::string("\0\x50", 2)},
      {SDLK_LEFT, 0, std::string("\0\x4B", 2)},   {SDLK_RIGHT, 0, std::string("\0\x4D", 2)},
      {SDLK_HOME, 0, std::string("\0\x47", 2)},   {SDLK_END, 0, std::string("\0\x4F", 2)},
      {SDLK_PAGEUP, 0, std::string("\0\x49", 2)}, {SDLK_PAGEDOWN, 0, std::string("\0\x51", 2)},
      {SDLK_INSERT, 0, std::string("\0\x52", 2)}, {SDLK_DELETE, 0, std::string("\0\x53", 2)},
      {SDLK_F1, 0, std::string("\0\x3B", 2)},     {SDLK_F10, 0, std::string("\0\x44", 2)},
      {SDLK_RETURN, 0, "\r"},                     {SDLK_KP_ENTER, 0, "\r"},
      {SDLK_ESCAPE, 0, "\x1B"},                   {SDLK_BACKSPACE, 0, "\b"},
      {SDLK_TAB, 0, "\t"},                        {SDLK_c, KMOD_LCTRL, "\x03"},
      {SDLK_KP_8, 0, std::string("\0\x48", 2)},   {SDLK_KP_8, KMOD_NUM, ""},
      // These arrive as text: letters, digits and the space bar.
      {SDLK_y, 0, ""},                            {SDLK_SPACE, 0, ""},
      {SDLK_5, 0, ""},                            {SDLK_F11, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pc_key_bytes(c.key, c.mod), c.bytes) << SDL_GetKeyName(c.key);
  EXPECT_TRUE(is_screenshot_key(SDLK_F12));
  EXPECT_TRUE(is_screenshot_key(SDLK_PRINTSCREEN));
  EXPECT_FALSE(is_screenshot_key(SDLK_F10));
}

TEST(SdlView, PictureIsLetterboxedAtFourToThree) {
  EXPECT_EQ(letterbox(960, 720), (ViewRect{0, 0, 960, 720}));
  EXPECT_EQ(letterbox(1000, 600), (ViewRect{100, 0, 800, 600}));  // bars left and right
  EXPECT_EQ(letterbox(800, 800), (ViewRect{0, 100, 800, 600}));   // bars above and below
  EXPECT_EQ(letterbox(0, 600), ViewRect{});
}

TEST(SdlView, MousePositionsMapToTheModesPixelsAndBack) {
  // A window smaller than the picture cannot hit every pixel: there the
  // round trip may miss by one.
  for (auto [view, slack] : {std::pair{letterbox(960, 720), 0}, std::pair{letterbox(1000, 600), 0},
                             std::pair{letterbox(1283, 1000), 0}, std::pair{letterbox(641, 301), 1}}) {
    for (int h : {350, 480}) {
      for (int p : {0, 1, 7, 8, 200, 349}) {
        int wx = 0, wy = 0, px = -1, py = -1;
        pixel_to_window(view, 640, h, p * 639 / 349, p, wx, wy);
        window_to_pixel(view, 640, h, wx, wy, px, py);
        EXPECT_NEAR(px, p * 639 / 349, slack) << view.w << "x" << view.h;
        EXPECT_NEAR(py, p, slack) << view.w << "x" << view.h;
      }
      int px = -1, py = -1;
      window_to_pixel(view, 640, h, view.x - 50, view.y + view.h + 50, px, py);  // on the bars
      EXPECT_EQ(px, 0);
      EXPECT_EQ(py, h - 1);
    }
  }
}

// The window shows the picture scaled into its letterbox and black bars
// around it, at any window size: enlarged or at 1:1 each pixel where the
// mouse would pick it, shrunk the brightest pixel it covers, as the terminal's
// picture does.
TEST(SdlView, PaintedWindowShowsThePictureWhereTheMousePicksIt) {
  for (int fb_h : {480, 350}) {
    Framebuffer fb{640, fb_h, std::vector<uint8_t>(640u * static_cast<size_t>(fb_h))};
    for (size_t i = 0; i < fb.pixels.size(); ++i) fb.pixels[i] = static_cast<uint8_t>((i * 7 + i / 640 * 3) % 16);
    std::array<uint32_t, 16> colours{};
    for (size_t i = 0; i < 16; ++i) colours[i] = 0xFF000000u | kVgaPalette[i];
    const uint32_t border = 0x12345678;
    for (auto [w, h] : {std::pair{960, 720}, std::pair{1000, 600}, std::pair{800, 800}, std::pair{641, 301},
                        std::pair{1280, 960}, std::pair{640, 480}, std::pair{400, 300}, std::pair{320, 240},
                        std::pair{500, 360}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " window, 640x" + std::to_string(fb_h) + " picture");
      const int pitch = w + 3;  // rows longer than the window, as surfaces may have
      std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * h, 0);
      const ViewRect view = letterbox(w, h);
      const bool enlarged = view.w >= fb.width && view.h >= fb.height;
      const ShownReference shown(fb, view.w, view.h);
      paint_scaled(fb, colours, border, pixels.data(), pitch, w, h, view);
      int wrong = 0, off_the_mouse = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          uint32_t want = border;
          if (x >= view.x && x < view.x + view.w && y >= view.y && y < view.y + view.h) {
            want = colours[static_cast<size_t>(shown.at(x - view.x, y - view.y))];
            int px = 0, py = 0;
            window_to_pixel(view, fb.width, fb.height, x, y, px, py);
            off_the_mouse += enlarged && want != colours[fb.at(px, py)];
          }
          wrong += pixels[static_cast<size_t>(y) * pitch + x] != want;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(off_the_mouse, 0) << "an enlarged picture shows each pixel where the mouse picks it";
    }
  }
  // Twice the size: every picture pixel is a square of four.
  Framebuffer fb{640, 480, std::vector<uint8_t>(640 * 480)};
  for (size_t i = 0; i < fb.pixels.size(); ++i) fb.pixels[i] = static_cast<uint8_t>((i * 7 + i / 640 * 3) % 16);
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < 16; ++i) colours[i] = 0xFF000000u | kVgaPalette[i];
  std::vector<uint32_t> twice(1280 * 960);
  paint_scaled(fb, colours, 0, twice.data(), 1280, 1280, 960, letterbox(1280, 960));
  for (auto [px, py] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{639, 479}, std::pair{317, 222}}) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(twice[static_cast<size_t>(2 * py + k / 2) * 1280 + 2 * px + k % 2], colours[fb.at(px, py)]);
    }
  }
}

// A student makes the window smaller than the picture: the one-pixel lines of
// a plot (axes, traces, cursors) must stay unbroken, where nearest neighbour
// drops some of them, and the window must show what the terminal's picture
// of that size shows.
TEST(SdlView, ShrunkWindowKeepsOnePixelLines) {
  // Blue, with yellow columns and white rows (the columns cross over them).
  Framebuffer fb{640, 480, std::vector<uint8_t>(640u * 480u, 1)};
  for (int k = 0; k < 40; ++k) {
    for (int y = 0; y < 480; ++y) fb.pixels[static_cast<size_t>(y) * 640 + 10 + 15 * k] = 14;  // columns
    for (int x = 0; x < 640; ++x) fb.pixels[static_cast<size_t>(11 + 11 * k) * 640 + x] = 15;  // rows
  }
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < 16; ++i) colours[i] = static_cast<uint32_t>(i);  // the surface holds colour numbers
  for (auto [window_w, h] : {std::pair{320, 240}, std::pair{400, 300}, std::pair{533, 400}, std::pair{700, 380}}) {
    const int w = window_w;  // a plain copy, for the lambda below
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const ViewRect view = letterbox(w, h);
    ASSERT_LT(view.h, 480);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    paint_scaled(fb, colours, 99, pixels.data(), w, w, h, view);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(view.y + y) * w + view.x + x]; };
    int lost_columns = 0, lost_rows = 0;
    for (int k = 0; k < 40; ++k) {
      const int tx = static_cast<int>((10 + 15 * k + 0.5) * view.w / 640);
      const int ty = static_cast<int>((11 + 11 * k + 0.5) * view.h / 480);
      bool column_whole = true, row_whole = true;
      for (int y = 0; y < view.h; ++y) column_whole &= at(tx, y) != 1;
      for (int x = 0; x < view.w; ++x) row_whole &= at(x, ty) != 1;
      lost_columns += !column_whole;
      lost_rows += !row_whole;
    }
    EXPECT_EQ(lost_columns, 0) << "vertical lines broken or gone";
    EXPECT_EQ(lost_rows, 0) << "horizontal lines broken or gone";
    // The rule the terminal's picture is held to (see the sixel tests).
    const ShownReference shown(fb, view.w, view.h);
    int differ = 0;
    for (int y = 0; y < view.h; ++y)
      for (int x = 0; x < view.w; ++x) differ += static_cast<int>(at(x, y)) != shown.at(x, y);
    EXPECT_EQ(differ, 0) << "the window and the terminal show a shrunk picture alike";
  }
}

class PngDir : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv_png_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Reads a PNG back as RGB rows.
std::vector<uint32_t> read_png(const std::string& path, int& w, int& h) {
  std::vector<uint32_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.clear();
    return out;  // the file is left to the process's end: libpng jumped out mid-read
  }
  png_init_io(png, f);
  png_read_info(png, info);
  w = static_cast<int>(png_get_image_width(png, info));
  h = static_cast<int>(png_get_image_height(png, info));
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < w; ++x) out.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

TEST_F(PngDir, ScreenshotsKeepThePictureAndNeverReplaceAFile) {
  Framebuffer fb{16, 3, {}};
  for (int i = 0; i < 48; ++i) fb.pixels.push_back(static_cast<uint8_t>(i % 16));
  std::ofstream(dir / "qv5-0002.png") << "an earlier picture";
  std::string why;
  std::string first = save_screenshot(dir.string(), fb, why);
  std::string second = save_screenshot(dir.string(), fb, why);
  EXPECT_EQ(std::filesystem::path(first).filename(), "qv5-0001.png");
  EXPECT_EQ(std::filesystem::path(second).filename(), "qv5-0003.png");
  std::ifstream kept(dir / "qv5-0002.png");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "an earlier picture");
  int w = 0, h = 0;
  std::vector<uint32_t> rgb = read_png(first, w, h);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 3);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(rgb[i], kVgaPalette[i % 16]) << i;
}

TEST_F(PngDir, ScreenshotIntoAMissingDirectorySaysWhy) {
  Framebuffer fb{2, 2, {0, 1, 2, 3}};
  std::string why;
  EXPECT_EQ(save_screenshot((dir / "absent").string(), fb, why), "");
  EXPECT_NE(why.find("absent"), std::string::npos) << why;
}

// What a picture key says on the help row: the file written, a long path cut
// at its start so that the file's own name stays, or why none was written.
TEST(PictureLine, NamesTheFileWithinItsWidth) {
  const std::string said = "Картинка окна записана: ";  // 24 characters
  const std::string deep = "/home/student/" + std::string(60, 'd') + "/work/qv5-0001.png";
  struct Case {
    std::string path, why;
    size_t width;
    std::string line;
  } cases[] = {
      {"/srv/qv5/work/qv5-0001.png", "", 79, said + "/srv/qv5/work/qv5-0001.png"},
      {deep, "", 79, said + "..." + deep.substr(deep.size() - 52)},
      {"/каталог/qv5-0012.png", "", 42, said + "...ог/qv5-0012.png"},
      {"", "every name from qv5-0001.png to qv5-9999.png is taken", 79,
       "Картинка окна не записана: every name from qv5-0001.png to qv5-9999.png is take"},
      {"", "/w/qv5-0001.png: No space left on device", 40, "Картинка окна не записана: /w/qv5-0001.p"},
  };
  for (const Case& c : cases) {
    const std::string line = screenshot_line(c.path, c.why, c.width);
    EXPECT_EQ(line, c.line);
    const auto chars = std::count_if(line.begin(), line.end(), [](char ch) { return (ch & 0xC0) != 0x80; });
    EXPECT_LE(static_cast<size_t>(chars), c.width) << line;
  }
}

TEST(SdlWindow, OnlyRealDisplaysAreTried) {
  // local: every display of the list is this machine's own socket, which the
  // window may connect to ahead of time; a name with a host goes over a
  // network (ssh -X's localhost:10 among them).
  struct Case {
    const char *display, *wayland, *list, *reason, *lost;
    bool local;
  } cases[] = {
      {nullptr, nullptr, "", "нет графического дисплея (DISPLAY)", "", false},
      {"", "", "", "нет графического дисплея (DISPLAY)", "", false},
      {":7", nullptr, "x11", "графический дисплей :7 не отвечает (DISPLAY)", "графический дисплей :7 потерян (DISPLAY)",
       true},
      {nullptr, "wayland-1", "wayland", "графический дисплей wayland-1 не отвечает (WAYLAND_DISPLAY)",
       "графический дисплей wayland-1 потерян (WAYLAND_DISPLAY)", true},
      // SDL tries X11 first: a window that opens is on DISPLAY.
      {":0", "wayland-0", "x11,wayland", "графические дисплеи DISPLAY и WAYLAND_DISPLAY не отвечают",
       "графический дисплей :0 потерян (DISPLAY)", true},
      {"unix:3.0", nullptr, "x11", "графический дисплей unix:3.0 не отвечает (DISPLAY)",
       "графический дисплей unix:3.0 потерян (DISPLAY)", true},
      {"localhost:10.0", "wayland-0", "x11,wayland", "графические дисплеи DISPLAY и WAYLAND_DISPLAY не отвечают",
       "графический дисплей localhost:10.0 потерян (DISPLAY)", false},
      // A name from the environment is shown short and printable, so the line stays one line.
      {"averyveryverylonghost:10.0", nullptr, "x11", "графический дисплей averyveryvery... не отвечает (DISPLAY)",
       "графический дисплей averyveryvery... потерян (DISPLAY)", false},
      {":1\x1b[2J", nullptr, "x11", "графический дисплей :1?[2J не отвечает (DISPLAY)",
       "графический дисплей :1?[2J потерян (DISPLAY)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    VideoDrivers d = video_drivers(c.display, c.wayland);
    EXPECT_EQ(d.list, c.list);
    EXPECT_EQ(d.list.empty() ? d.missing : d.unanswered, c.reason);
    EXPECT_EQ(d.lost, c.lost);
    if (!d.list.empty()) {
      EXPECT_EQ(d.local, c.local);
    }
    // Both lines reach the user whole, uncut, with the key to press.
    for (const std::string reason : {c.reason, c.lost}) {
      if (!reason.empty()) {
        EXPECT_EQ(cp866_to_utf8(graphics_unavailable_line(reason)), reason + " - нажмите клавишу");
      }
    }
  }
}

// The real window library: without a display, or with one that does not
// answer, the window does not open whatever SDL_VIDEODRIVER asks for (SDL's
// offscreen and dummy drivers would show nothing), and the start fails with
// the reason.
TEST(SdlWindow, NoDisplayOrOneThatDoesNotAnswerFailsTheStart) {
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  std::string driver_env = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  // A display number whose socket is not there: no server answers on it.
  int unused = 4000 + ::getpid() % 1000;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const std::string nobody = ":" + std::to_string(unused);
  struct Case {
    const char* display;
    const char* sdl_driver;
    std::string reason;
  } cases[] = {
      {nullptr, "dummy", "нет графического дисплея (DISPLAY)"},
      {nobody.c_str(), "offscreen", "графический дисплей " + nobody + " не отвечает (DISPLAY)"},
      {nobody.c_str(), nullptr, "графический дисплей " + nobody + " не отвечает (DISPLAY)"},
  };
  ::unsetenv("WAYLAND_DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.display) ::setenv("DISPLAY", c.display, 1); else ::unsetenv("DISPLAY");
    if (c.sdl_driver) ::setenv("SDL_VIDEODRIVER", c.sdl_driver, 1); else ::unsetenv("SDL_VIDEODRIVER");
    Keyboard keys;
    SdlBackend window{keys, "."};
    TextScreen screen;
    Crt crt{screen};
    Graph g{window, crt, [](int) {}};
    int16_t driver = DETECT, mode = 0;
    g.INITGRAPH(driver, mode, "");
    EXPECT_EQ(g.GRAPHRESULT(), grInvalidDriver);
    EXPECT_EQ(g.failure_reason(), c.reason);
    EXPECT_FALSE(window.is_open());
    EXPECT_FALSE(window.INITIALIZEMOUSE());
    window.SOUND(600);  // no window, no device: silently nothing
    window.NOSOUND();
  }
  auto restore = [](const char* name, const std::string& v) {
    if (v.empty()) ::unsetenv(name); else ::setenv(name, v.c_str(), 1);
  };
  restore("DISPLAY", display);
  restore("WAYLAND_DISPLAY", wayland);
  restore("SDL_VIDEODRIVER", driver_env);
}

}  // namespace
}  // namespace qv::platform
