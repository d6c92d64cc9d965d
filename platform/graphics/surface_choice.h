// The choice of the surface that shows the graphics, made when INITGRAPH opens
// one: each kind of surface is tried in turn, and the first that opens shows
// the picture (and is the mouse) until it is closed.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/graph.h"
#include "platform/graphics/mouse.h"

namespace qv::platform {

class SurfaceChoice : public GraphicsBackend, public Mouse {
 public:
  // The kinds of surface in the order they are tried (not owned; at least one).
  explicit SurfaceChoice(std::vector<GraphicsBackend*> kinds);

  // Opens the first kind that can be opened. When none can, why is the first
  // kind's reason: the later kinds stand in for it where it is missing, so
  // its reason names what the user lacks; unless a later kind's reason says
  // more (reason_says_more), which is then why.
  bool open(int width, int height, std::string& why) override;
  void close() override;
  void changed(const Framebuffer& fb) override;
  Mouse* mouse() override { return this; }
  std::string lost_reason() const override { return shown_ ? shown_->lost_reason() : std::string(); }

  // The mouse of the surface on show; without one, no mouse.
  bool INITIALIZEMOUSE() override;
  void SHOWMOUSE() override;
  void HIDEMOUSE() override;
  void MOUSEGOTOXY(int col, int row) override;
  void MOUSEWHEREXY(uint8_t& col, uint8_t& row, uint8_t& buttons) override;

  // The surface on show, or none.
  GraphicsBackend* shown() const { return shown_; }

 private:
  Mouse* shown_mouse() const { return shown_ ? shown_->mouse() : nullptr; }

  std::vector<GraphicsBackend*> kinds_;
  GraphicsBackend* shown_ = nullptr;
};

// A surface that never opens, for a user who wants no graphics at all.
class NoSurface : public GraphicsBackend {
 public:
  explicit NoSurface(std::string reason) : reason_(std::move(reason)) {}
  bool open(int, int, std::string& why) override {
    why = reason_;
    return false;
  }
  void close() override {}
  void changed(const Framebuffer&) override {}

 private:
  std::string reason_;
};

// Which surfaces the user's setting (the environment variable QV_GRAPHICS)
// allows, in the order they are tried: "window", "terminal", "none"; unset,
// empty or anything else is the window, then the terminal where it says it
// draws sixel images. Forcing the terminal skips asking it.
inline constexpr const char* kGraphicsSetting = "QV_GRAPHICS";
// What Graph, Unit and Mouse say when the setting is "none" (the help text
// quotes it).
inline constexpr const char* kGraphicsOffReason = "графика отключена (QV_GRAPHICS=none)";
enum class SurfaceKind { kWindow, kTerminal };
struct SurfaceSetting {
  std::vector<SurfaceKind> kinds;  // empty: no graphics
  bool ask_terminal = true;        // the terminal is used only if it reports sixel graphics

  bool allows(SurfaceKind kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};
SurfaceSetting surface_setting(const char* value);

// The surfaces of a setting as SurfaceChoice takes them; `none` stands in
// when the setting allows no surface.
std::vector<GraphicsBackend*> surfaces_of(const SurfaceSetting& setting, GraphicsBackend& window,
                                          GraphicsBackend& terminal, GraphicsBackend& none);

}  // namespace qv::platform
