// PNG output through libpng: the framebuffer as an 8-bit RGB image, one row
// per framebuffer row, and grey pictures of 8-bit samples.
#include "platform/graphics/png/png_writer.h"

#include <png.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/vga_palette.h"

namespace qv::platform {

namespace {

// Writes a width x height picture of 8-bit samples, colour_type RGB or GRAY,
// whose rows fill_row gives.
template <typename FillRow>
bool write_png_rows(std::FILE* f, int width, int height, int colour_type, FillRow fill_row, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    why = "libpng could not start";
    return false;
  }
  const size_t channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::vector<png_byte> row(static_cast<size_t>(width) * channels);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    why = "libpng failed to write the picture";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    fill_row(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_png_file(std::FILE* f, const Framebuffer& fb, std::string& why) {
  auto rgb_row = [&](int y, png_byte* row) {
    for (int x = 0; x < fb.width; ++x) {
      uint32_t rgb = kVgaPalette[fb.at(x, y) & 15];
      row[3 * x] = static_cast<png_byte>(rgb >> 16);
      row[3 * x + 1] = static_cast<png_byte>(rgb >> 8);
      row[3 * x + 2] = static_cast<png_byte>(rgb);
    }
  };
  return write_png_rows(f, fb.width, fb.height, PNG_COLOR_TYPE_RGB, rgb_row, why);
}

bool write_png_file(std::FILE* f, const GreyPicture& pic, std::string& why) {
  auto grey_row = [&](int y, png_byte* row) {
    std::memcpy(row, pic.pixels.data() + static_cast<size_t>(y) * pic.width, static_cast<size_t>(pic.width));
  };
  return write_png_rows(f, pic.width, pic.height, PNG_COLOR_TYPE_GRAY, grey_row, why);
}

// Writes the picture to path, leaving no file behind on a failure.
template <typename Picture>
bool write_png_to(const std::string& path, const Picture& pic, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_png_file(f, pic, why);
  if (std::fclose(f) != 0 && ok) {
    why = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace

bool write_png(const std::string& path, const Framebuffer& fb, std::string& why) {
  return write_png_to(path, fb, why);
}

bool write_png(const std::string& path, const GreyPicture& pic, std::string& why) {
  assert(pic.pixels.size() == static_cast<size_t>(pic.width) * pic.height && "a grey picture has width x height pixels");
  return write_png_to(path, pic, why);
}

std::string save_screenshot(const std::string& dir, const Framebuffer& fb, std::string& why) {
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "qv5-%04d.png", n);
    std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
    // "x": created only if absent, so an earlier picture is never replaced.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      why = path + ": " + std::strerror(errno);
      return {};
    }
    bool ok = write_png_file(f, fb, why);
    if (std::fclose(f) != 0 && ok) {
      why = path + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) {
      std::remove(path.c_str());
      return {};
    }
    return path;
  }
  why = "every name from qv5-0001.png to qv5-9999.png is taken";
  return {};
}

namespace {

// Where each character of a UTF-8 text begins (a byte that continues none).
std::vector<size_t> character_starts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace

std::string screenshot_line(const std::string& path, const std::string& why, size_t width) {
  if (path.empty()) {
    std::string line = "Картинка окна не записана: " + why;
    const std::vector<size_t> starts = character_starts(line);
    return starts.size() <= width ? line : line.substr(0, starts[width]);
  }
  const std::string said = "Картинка окна записана: ";
  const size_t room = width > character_starts(said).size() ? width - character_starts(said).size() : 0;
  const std::vector<size_t> starts = character_starts(path);
  if (starts.size() <= room) return said + path;
  // The file's own name is at the end: the start of a long path gives way.
  const std::string dots = "...";
  const size_t keep = room > dots.size() ? room - dots.size() : 0;
  if (keep == 0) return said + dots;
  return said + dots + path.substr(starts[starts.size() - keep]);
}

}  // namespace qv::platform
