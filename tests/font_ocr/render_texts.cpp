// Test program: draws every text of the graph window (stroked font) and of the
// drawing editor (8 x 8 font) as the programs place it, in both modes, and
// writes each as PNG pictures for an OCR engine, with a list of what each
// must read. Usage: render_texts LITT_CHR OUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/graphics/scale.h"

namespace {

using namespace qv::platform;

// A text at a logical position, in UTF-8; a row of them drawn together makes
// one sample (the labels along an axis), read as one line.
struct Placed {
  int x, y;
  std::string text;
};
struct Sample {
  std::string name;
  bool stroked;  // the stroked font of the graph window, else the 8 x 8 font
  std::vector<Placed> parts;
};

Sample one(const std::string& name, bool stroked, const std::string& text) { return {name, stroked, {{0, 20, text}}}; }

// A row of labels at the columns given, on one logical row.
Sample row(const std::string& name, bool stroked, int y, const std::vector<int>& columns,
           const std::vector<std::string>& labels) {
  Sample s{name, stroked, {}};
  for (size_t k = 0; k < labels.size(); ++k) s.parts.push_back({columns[k], y, labels[k]});
  return s;
}

// The graph window's texts: the question, the menus, the panel's header and
// hints, the readouts (as the readout form writes them) and the labels of
// every analysis time and label step.
void graph_window_texts(std::vector<Sample>& out) {
  const char* texts[] = {
      "АНАЛИЗИРОВАТЬ СПЕКТР СИГНАЛА ?",
      "    ДА  - Y  ; НЕТ  -  N ",
      "ИДЕТ РАСЧЕТ СПЕКТРА",
      "   выберите верхнюю частоту ",
      "   анализатора  спектра /Fв/",
      "  5 [ кHz ]",
      " 10 [ кHz ] ",
      " 25 [ кHz ] ",
      " 50 [ кHz ] ",
      "100 [ кHz ] ",
      "250 [ кHz ] ",
      "изменить Fв ",
      "меню ",
      "=> меню ",
      "QV - 5 ",
      "для продолжения работы нажмите Enter",
      // The arrows after it are no characters of the engine's Russian or
      // English data; the font's test checks where they point.
      "Используйте ",
      "t= 1.5E-0003[mS]",
      "t= 2.0E+0001[mS]",
      "U=-2.5E+0000[V]",
      "U= 9.7E-0001[V]",
      "A= 1.0E+0000[V]",
      "A= 6.4E-0002[V]",
      "Phi= 3.1E+0000",
      "Phi=-7.9E-0001",
      "***********",
  };
  int n = 0;
  for (const char* t : texts) out.push_back(one("graph" + std::to_string(++n), true, t));
  const std::vector<int> time_columns = {50, 114, 178, 242, 270};
  for (std::vector<std::string> labels : {std::vector<std::string>{"0.2", "0.4", "0.6", "0.8"},
                                          {"0.4", "0.8", "1.2", "1.6"},
                                          {" 1", " 2", " 3", " 4"},
                                          {"2.0", "4.0", "6.0", "8.0"},
                                          {" 4", " 8", "12", "16"}}) {
    labels.push_back("[ ms ]");
    out.push_back(row("time" + std::to_string(++n), true, 185, time_columns, labels));
  }
  for (const auto& labels : {std::vector<std::string>{"0", "2", "4"},
                             {"0", "5", "10"},
                             {"0", "10", "20"},
                             {"0", "20", "40"},
                             {"0", "50", "100"}}) {
    out.push_back(row("freq" + std::to_string(++n), true, 189, {345, 445, 545}, labels));
  }
  // π and -π beside the phase scale are left to the font's test: no data
  // of the engine's Russian or English has π.
}

// The drawing editor's texts on its canvas, in the default font.
void editor_texts(std::vector<Sample>& out) {
  const char* texts[] = {
      "t [mс]",  "t [мс]",  "Esc - ",   " отмена ", "посл.1/8 ", "пробел-", "пролже-",
      "  ние",   "Мыши нет", "курсор -", "стрелки",  " Для продолжения нажмите ПРОБЕЛ",
  };
  int n = 0;
  for (const char* t : texts) out.push_back(one("editor" + std::to_string(++n), false, t));
  const std::vector<int> columns = {58, 180, 308, 434};
  out.push_back(row("axis" + std::to_string(++n), false, 180, columns, {"0", "0.25", "0.50", "0.75"}));
  out.push_back(row("axis" + std::to_string(++n), false, 180, columns, {"0", "5.00", "10.00", "15.00"}));
}

// What a sample must read, blanks left out: its parts one after another.
std::string expected(const Sample& s) {
  std::string all;
  for (const Placed& p : s.parts) all += p.text;
  return all;
}

// ---- drawing and the pictures for the OCR engine ----

// The sample drawn as the programs draw it, in colour 14 on a clear screen.
Framebuffer draw(const Sample& s, int16_t mode, const std::string& font, std::string& why) {
  TextScreen screen;
  Crt crt{screen};
  NullBackend window;
  Graph g{window, crt, [](int) {}};
  int16_t driver = mode == EGAHI ? EGA : VGA, m = mode;
  g.INITGRAPH(driver, m, "");
  if (s.stroked) g.SETTEXTSTYLE(g.INSTALLUSERFONT(font), HORIZDIR, USERCHARSIZE);
  if (g.GRAPHRESULT() != grOk) why = "the font " + font + " cannot be used";
  Scale scale;
  scale.from_screen(g.GETMAXX(), g.GETMAXY());
  g.SETCOLOR(14);
  for (const Placed& p : s.parts) {
    g.OUTTEXTXY(scale.GX(static_cast<int16_t>(p.x)), scale.GY(static_cast<int16_t>(p.y)), to_cp866(p.text));
  }
  return g.framebuffer();
}

// The inked part of the screen with a blank margin, black on white: 0 or 255.
GreyPicture cut(const Framebuffer& fb) {
  int x0 = fb.width, y0 = fb.height, x1 = -1, y1 = -1;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x)
      if (fb.at(x, y) != 0) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  const int margin = 6;
  GreyPicture out{x1 - x0 + 1 + 2 * margin, y1 - y0 + 1 + 2 * margin, {}};
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 255);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (fb.at(x, y) != 0) out.pixels[static_cast<size_t>(y - y0 + margin) * out.width + (x - x0 + margin)] = 0;
  return out;
}

uint8_t at(const GreyPicture& p, int x, int y) {
  x = std::clamp(x, 0, p.width - 1);
  y = std::clamp(y, 0, p.height - 1);
  return p.pixels[static_cast<size_t>(y) * p.width + x];
}

// Each pixel made a block of k x k, then the blocks' edges softened by a
// Gaussian of k/2 pixels, as a screen's glow softens them: the programs'
// pixels, larger, without the staircase edges that OCR engines misread.
GreyPicture smoothed(const GreyPicture& in, int k) {
  GreyPicture big{in.width * k, in.height * k, {}};
  big.pixels.resize(static_cast<size_t>(big.width) * big.height);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.pixels[static_cast<size_t>(y) * big.width + x] = at(in, x / k, y / k);
  const double sigma = k / 2.0;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> w(static_cast<size_t>(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += w[static_cast<size_t>(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : w) v /= sum;
  auto pass = [&](const GreyPicture& src, int dx, int dy) {
    GreyPicture dst = src;
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        double v = 0;
        for (int i = -r; i <= r; ++i) v += w[static_cast<size_t>(i + r)] * at(src, x + i * dx, y + i * dy);
        dst.pixels[static_cast<size_t>(y) * dst.width + x] = static_cast<uint8_t>(std::lround(v));
      }
    return dst;
  };
  return pass(pass(big, 1, 0), 0, 1);
}

// Twice the size by the Scale2x rule of pixel art: a corner of a pixel takes
// the colour of its two neighbours there when they agree, so that diagonals
// of single pixels stay lines instead of steps.
GreyPicture scale2x(const GreyPicture& in) {
  GreyPicture out{in.width * 2, in.height * 2, {}};
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      uint8_t p = at(in, x, y), up = at(in, x, y - 1), right = at(in, x + 1, y), left = at(in, x - 1, y),
              down = at(in, x, y + 1);
      uint8_t corner[4] = {
          (left == up && left != down && up != right) ? up : p,
          (up == right && up != left && right != down) ? right : p,
          (down == left && down != right && left != up) ? left : p,
          (right == down && right != up && down != left) ? down : p,
      };
      for (int c = 0; c < 4; ++c)
        out.pixels[static_cast<size_t>(2 * y + c / 2) * out.width + 2 * x + c % 2] = corner[c];
    }
  return out;
}

// The pictures of one sample, each a way of enlarging the same pixels.
std::vector<std::pair<std::string, GreyPicture>> pictures(const GreyPicture& pixels) {
  return {{"smooth2", smoothed(pixels, 2)},
          {"smooth4", smoothed(pixels, 4)},
          {"smooth6", smoothed(pixels, 6)},
          {"scale2x", scale2x(pixels)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_texts LITT_CHR OUT_DIR\n");
    return 2;
  }
  const std::string font = argv[1], dir = argv[2];
  std::vector<Sample> samples;
  graph_window_texts(samples);
  editor_texts(samples);
  std::ofstream list(dir + "/texts.tsv");
  for (int16_t mode : {EGAHI, VGAHI}) {
    for (const Sample& s : samples) {
      std::string why, name = s.name + (mode == EGAHI ? "-350" : "-480");
      GreyPicture pixels = cut(draw(s, mode, font, why));
      list << name << '\t' << expected(s);
      for (const auto& [how, picture] : pictures(pixels)) {
        std::string file = name + "-" + how + ".png";
        if (!why.empty() || !write_png(dir + "/" + file, picture, why)) {
          std::fprintf(stderr, "render_texts: %s: %s\n", file.c_str(), why.c_str());
          return 1;
        }
        list << '\t' << file;
      }
      list << '\n';
    }
  }
  return list.good() ? 0 : 1;
}
