// A window that shows nothing: it remembers what it was given, and can be
// told to fail opening, for tests of the modules that draw.
#pragma once

#include <string>

#include "platform/graphics/graph.h"

namespace qv::platform {

class NullBackend : public GraphicsBackend {
 public:
  // When set, open() fails with this reason.
  std::string fail_with;
  // When set while open, the surface is lost (its display gone), with this
  // reason; a new open is a new surface.
  std::string lost;
  // Whether a failure's reason tells more than those of the kinds before it.
  bool says_more = false;

  bool open(int w, int h, std::string& why) override {
    if (!fail_with.empty()) {
      why = fail_with;
      return false;
    }
    is_open = true;
    lost.clear();
    ++opened;
    width = w;
    height = h;
    return true;
  }
  void close() override {
    if (is_open) ++closed;
    is_open = false;
  }
  std::string lost_reason() const override { return lost; }
  bool reason_says_more() const override { return says_more; }
  void changed(const Framebuffer& fb) override {
    ++changes;
    last = &fb;
  }

  bool is_open = false;
  int opened = 0, closed = 0;
  int width = 0, height = 0;
  long changes = 0;
  const Framebuffer* last = nullptr;  // the picture last shown (owned by the Graph)
};

}  // namespace qv::platform
