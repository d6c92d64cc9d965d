// The surface chosen at INITGRAPH: the first kind that opens.
#include "platform/graphics/surface_choice.h"

#include <cassert>
#include <utility>

namespace qv::platform {

SurfaceChoice::SurfaceChoice(std::vector<GraphicsBackend*> kinds) : kinds_(std::move(kinds)) {
  assert(!kinds_.empty() && "a program that draws needs at least one kind of surface to show it on");
}

bool SurfaceChoice::open(int width, int height, std::string& why) {
  close();
  std::string first_reason;
  for (GraphicsBackend* kind : kinds_) {
    std::string reason;
    if (kind->open(width, height, reason)) {
      shown_ = kind;
      return true;
    }
    if (first_reason.empty()) first_reason = reason;
  }
  why = first_reason;
  return false;
}

void SurfaceChoice::close() {
  if (shown_) shown_->close();
  shown_ = nullptr;
}

void SurfaceChoice::changed(const Framebuffer& fb) {
  if (shown_) shown_->changed(fb);
}

}  // namespace qv::platform
