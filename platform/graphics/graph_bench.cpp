// Costs of the graphics surface: a typical graph window's drawing on the VGA
// screen, and presenting one frame in the SDL window (under a display).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/core/vga_palette.h"
#include "platform/graphics/sdl/sdl_backend.h"
#include "platform/graphics/sixel/sixel.h"

namespace qv::platform {
namespace {

// Budget: 2 ms of CPU for clearing 640 x 480, a 512-segment polyline, 300
// lines and 20 texts.
void BM_DrawGraphWindow(benchmark::State& state) {
  TextScreen screen;
  Crt crt{screen};
  NullBackend window;
  Graph g{window, crt, [](int) {}};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  for (auto _ : state) {
    g.SETBKCOLOR(1);
    g.CLEARDEVICE();
    g.SETCOLOR(14);
    g.MOVETO(3, 240);
    for (int i = 1; i <= 512; ++i) g.LINETO(3 + i * 314 / 512, 240 + ((i * 37) % 200) - 100);
    g.SETCOLOR(10);
    for (int i = 0; i < 300; ++i) g.LINE(330 + i, 200, 330 + i, 200 - (i * 13) % 150);
    g.SETCOLOR(15);
    for (int i = 0; i < 20; ++i) g.OUTTEXTXY(20, 20 + 12 * i, "t= 1.0E+0001[mS]");
    benchmark::DoNotOptimize(g.framebuffer().pixels.data());
  }
  state.counters["surface_bytes"] =
      static_cast<double>(g.framebuffer().pixels.capacity() + sizeof(Framebuffer));
}
BENCHMARK(BM_DrawGraphWindow)->Unit(benchmark::kMicrosecond);

// A graph window's picture of a trace, lines and texts, with the time
// cursor (a vertical line) at column x.
Framebuffer plot_picture(Graph& g, int cursor_x) {
  g.SETBKCOLOR(1);
  g.CLEARDEVICE();
  g.SETCOLOR(14);
  g.MOVETO(3, 240);
  for (int i = 1; i <= 512; ++i) g.LINETO(3 + i * 314 / 512, 240 + ((i * 37) % 200) - 100);
  g.SETCOLOR(10);
  for (int i = 0; i < 300; i += 5) g.LINE(330 + i, 200, 330 + i, 200 - (i * 13) % 150);
  g.SETCOLOR(12);
  g.LINE(cursor_x, 20, cursor_x, 460);
  g.SETCOLOR(15);
  g.OUTTEXTXY(20, 450, "t= " + std::to_string(cursor_x) + ".0E-0001[mS]");
  return g.framebuffer();
}

// Sixel in the terminal: bytes of the whole picture and of one cursor step
// (the cursor one pixel on, its value rewritten), 80 x 25 cells of 10 x 20,
// as changed pixels (xterm) and as whole cells (other terminals).
void BM_SixelPictureAndCursorStep(benchmark::State& state) {
  TextScreen screen;
  Crt crt{screen};
  NullBackend window;
  Graph g{window, crt, [](int) {}};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  const SixelGeometry geo = fit_picture(80, 25, 10, 20);
  const Framebuffer before = plot_picture(g, 100), after = plot_picture(g, 101);
  size_t full = 0, step = 0, whole_step = 0;
  for (auto _ : state) {
    full = sixel_update(nullptr, before, geo).size();
    step = sixel_update(&before, after, geo).size();
    whole_step = sixel_update(&before, after, geo, SixelCells::kWholeCells).size();
    benchmark::DoNotOptimize(full + step + whole_step);
  }
  state.counters["full_picture_bytes"] = static_cast<double>(full);
  state.counters["cursor_step_bytes"] = static_cast<double>(step);
  state.counters["whole_cells_step_bytes"] = static_cast<double>(whole_step);
}
BENCHMARK(BM_SixelPictureAndCursorStep)->Unit(benchmark::kMillisecond);

// Painting one frame of a window of the given size from a 640 x 480 picture
// of a plot's one-pixel lines: 960 x 720 enlarges it (the window's default),
// 640 x 480 shows it 1:1, 400 x 300 and 320 x 240 (the smallest window) shrink it.
void BM_PaintWindow(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Framebuffer fb{640, 480, std::vector<uint8_t>(640u * 480u, 1)};
  for (int k = 0; k < 40; ++k) {
    for (int y = 0; y < 480; ++y) fb.pixels[static_cast<size_t>(y) * 640 + 10 + 15 * k] = 14;
    for (int x = 0; x < 640; ++x) fb.pixels[static_cast<size_t>(11 + 11 * k) * 640 + x] = 15;
  }
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < 16; ++i) colours[i] = 0xFF000000u | kVgaPalette[i];
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    paint_scaled(fb, colours, 0, pixels.data(), w, w, h, letterbox(w, h));
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PaintWindow)->Args({960, 720})->Args({640, 480})->Args({400, 300})->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);

// Budget: 3 ms for one frame. Runs only where a display is present.
void BM_PresentFrame(benchmark::State& state) {
  Keyboard keys;
  SdlBackend window{keys, "."};
  TextScreen screen;
  Crt crt{screen};
  Graph g{window, crt, [](int) {}};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  if (g.GRAPHRESULT() != grOk) {
    state.SkipWithError(("no window: " + g.failure_reason()).c_str());
    return;
  }
  g.LINE(0, 0, 639, 479);
  for (auto _ : state) {
    window.changed(g.framebuffer());
    window.present_now();
  }
  g.CLOSEGRAPH();
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv::platform

BENCHMARK_MAIN();
