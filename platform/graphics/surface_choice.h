// The choice of the surface that shows the graphics, made when INITGRAPH opens
// one: each kind of surface is tried in turn, and the first that opens shows
// the picture until it is closed.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/graph.h"

namespace qv::platform {

class SurfaceChoice : public GraphicsBackend {
 public:
  // The kinds of surface in the order they are tried (not owned; at least one).
  explicit SurfaceChoice(std::vector<GraphicsBackend*> kinds);

  // Opens the first kind that can be opened. When none can, why is the first
  // kind's reason: the later kinds stand in for it where it is missing, so
  // its reason names what the user lacks.
  bool open(int width, int height, std::string& why) override;
  void close() override;
  void changed(const Framebuffer& fb) override;

  // The surface on show, or none.
  GraphicsBackend* shown() const { return shown_; }

 private:
  std::vector<GraphicsBackend*> kinds_;
  GraphicsBackend* shown_ = nullptr;
};

}  // namespace qv::platform
