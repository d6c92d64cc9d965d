// A graph window on the platform's test services, with a sample file in a
// directory of its own.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/graf.h"
#include "platform/graphics/scale.h"
#include "platform/testing/test_services.h"

namespace qv::graph::testing {

// Colours all different, so that a pixel tells who drew it.
inline GraphColors test_colours() {
  GraphColors c;
  c.COLOR1 = {0, 1, 2, 3, 0, 0, 4, 0, 5};     // BK GR FR G1 G2 G3 LL LP TX
  c.COLOR2 = {0, 6, 7, 8, 0, 0, 9, 0, 10};
  c.COLOR3 = {0, 11, 0, 0, 0, 0, 12, 0, 0};
  c.COLOR4 = {0, 0, 0, 0, 0, 0, 0, 0, 13};
  return c;
}

struct Bench : platform::testing::TestServices {
  explicit Bench(bool ega = true) {
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("qv_graf_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir / "bgi");
    std::filesystem::create_directories(dir / "work");
    if (ega) std::ofstream(dir / "bgi" / std::string(platform::kEgaModeFile)) << "\n";
    paths.PAT4 = (dir / "bgi").string();
    paths.PAT5 = (dir / "work").string();
  }
  ~Bench() { std::filesystem::remove_all(dir); }

  // Writes signal.dat with these samples and loads it as the main loop would.
  void signal(const std::vector<long double>& x, long double ta) {
    long double mx = x[0], mn = x[0];
    for (long double v : x) mx = std::fmax(mx, v), mn = std::fmin(mn, v);
    signal(x, ta, mx, mn);
  }
  void signal(const std::vector<long double>& x, long double ta, long double mx, long double mn) {
    if (!sp::write_sample_file(sample_file(), ta, x, mx, mn) || sp::load_sample_file(sample_file(), s) != 515)
      throw std::runtime_error("the bench could not write and load " + sample_file());
  }
  std::string sample_file() const { return (dir / "work" / "signal.dat").string(); }

  void run() { GRAF(services, s, colours, paths); }

  // Logical positions on this screen (the factors as GRAF computes them).
  platform::Scale scale() const {
    platform::Scale sc;
    sc.from_screen(graph.GETMAXX(), graph.GETMAXY());
    return sc;
  }
  int GX(int x) const { return scale().GX(static_cast<int16_t>(x)); }
  int GY(int y) const { return scale().GY(static_cast<int16_t>(y)); }

  // Saves the picture at this point of the key script.
  void shot(platform::Framebuffer& into) {
    keys.then([this, &into] { into = graph.framebuffer(); });
  }

  std::filesystem::path dir;
  sp::Signal s;
  GraphColors colours = test_colours();
  GraphPaths paths;
};

// 512 samples of f(t), t the sample's instant as a fraction of TA (0 ... 511/512).
template <class F>
std::vector<long double> samples(F f) {
  std::vector<long double> x(sp::kSamples);
  for (int i = 0; i < sp::kSamples; ++i) x[i] = f(static_cast<long double>(i) / sp::kSamples);
  return x;
}

inline long double cosine(long double cycles, long double t, long double phase = 0) {
  return std::cos(2 * std::numbers::pi_v<long double> * cycles * t + phase);
}

}  // namespace qv::graph::testing
