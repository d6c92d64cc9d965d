// The surface chosen at INITGRAPH: the first kind that opens.
#include "platform/graphics/surface_choice.h"

#include <cassert>
#include <string_view>
#include <utility>

namespace qv::platform {

// Tries surfaces in order and forwards drawing and mouse calls to the one that opened.
// surface_setting turns the user's setting into kinds, surfaces_of turns those into the list the
// constructor takes, and open sets shown_, through which the other methods forward. While shown_
// is null, they have no effect and INITIALIZEMOUSE returns false.
SurfaceChoice::SurfaceChoice(std::vector<GraphicsBackend*> kinds) : kinds_(std::move(kinds)) {
  assert(!kinds_.empty() && "a program that draws needs at least one kind of surface to show it on");
}

bool SurfaceChoice::open(int width, int height, std::string& why) {
  // Closing first means that a failed reopening leaves shown_ null, not pointing at the previous
  // surface.
  close();
  std::string first_reason, telling_reason;
  for (GraphicsBackend* kind : kinds_) {
    std::string reason;
    if (kind->open(width, height, reason)) {
      shown_ = kind;
      return true;
    }
    // An empty reason leaves the place free for a later kind's words.
    if (first_reason.empty()) first_reason = reason;
    if (telling_reason.empty() && kind->reason_says_more()) telling_reason = reason;
  }
  why = telling_reason.empty() ? first_reason : telling_reason;
  return false;
}

void SurfaceChoice::close() {
  if (shown_) shown_->close();
  shown_ = nullptr;
}

void SurfaceChoice::changed(const Framebuffer& fb) {
  if (shown_) shown_->changed(fb);
}

bool SurfaceChoice::INITIALIZEMOUSE() { return shown_mouse() && shown_mouse()->INITIALIZEMOUSE(); }

void SurfaceChoice::SHOWMOUSE() {
  if (Mouse* m = shown_mouse()) m->SHOWMOUSE();
}

void SurfaceChoice::HIDEMOUSE() {
  if (Mouse* m = shown_mouse()) m->HIDEMOUSE();
}

void SurfaceChoice::MOUSEGOTOXY(int col, int row) {
  if (Mouse* m = shown_mouse()) m->MOUSEGOTOXY(col, row);
}

// Without a mouse the three outputs keep the caller's values.
void SurfaceChoice::MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) {
  if (Mouse* m = shown_mouse()) m->MOUSEWHEREXY(col, row, buttons);
}

SurfaceSetting surface_setting(const char* value) {
  // A string_view must not be built from a null pointer, so null becomes empty text and reaches
  // the last return.
  const std::string_view v = value ? value : "";
  if (v == "window") return {{SurfaceKind::kWindow}, true};
  if (v == "terminal") return {{SurfaceKind::kTerminal}, false};
  if (v == "none") return {{}, true};
  return {{SurfaceKind::kWindow, SurfaceKind::kTerminal}, true};
}

std::vector<GraphicsBackend*> surfaces_of(const SurfaceSetting& setting, GraphicsBackend& window,
                                          GraphicsBackend& terminal, GraphicsBackend& none) {
  std::vector<GraphicsBackend*> out;
  for (SurfaceKind k : setting.kinds) out.push_back(k == SurfaceKind::kWindow ? &window : &terminal);
  // Keeps the list non-empty, as the constructor asserts: "none" gives just the one pointer &none.
  if (out.empty()) out.push_back(&none);
  return out;
}

}  // namespace qv::platform
