// What a picture drawn in the terminal itself needs from the terminal: to
// write to it, to ask it and read its answers, and to keep the text screen
// off it while the picture stands there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::platform {

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;
  virtual void send(std::string_view bytes) = 0;
  // Sends request, then reads the terminal's answers (each handed to the
  // report handler) until answered() holds; false when timeout_ms passes
  // first. Keys typed meanwhile are kept for the next poll.
  virtual bool exchange(std::string_view request, const std::function<bool()>& answered, int timeout_ms) = 0;
  // Every sequence from the terminal that is no key (reports, mouse, keys
  // the programs do not know) goes to handler; without one they are dropped.
  virtual void set_report_handler(std::function<void(std::string_view)> handler) = 0;
  // false: the text screen is not drawn (a picture covers it); true: it is
  // drawn again, whole.
  virtual void show_text(bool shown) = 0;
  // The size in cells, and in pixels where the system knows it (else 0).
  virtual void size(int& cols, int& rows, int& px_w, int& px_h) = 0;
  // The bytes that show a code page 866 text in the terminal's charset.
  virtual std::string in_charset(std::string_view cp866) const = 0;
};

}  // namespace qv::platform
