// What a picture drawn in the terminal itself needs from the terminal: to
// write to it, to ask it and read its answers, and to keep the text screen
// off it while the picture stands there.
#pragma once

#include <cstddef>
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
  // Modes that the picture turns on (mouse reports): `on` is sent now, and
  // again whenever the terminal is taken back (after a stop, after a child);
  // `off` goes out with every way out from here on, signals and crashes
  // included, and now in place of the last `off` given. At most kModesOff bytes.
  virtual void set_modes(std::string_view on, std::string_view off) = 0;
  static constexpr size_t kModesOff = 256;
  // How many times the terminal may have lost what it showed: a change of
  // its size, a stop and the going on after it. A picture is sent again whole
  // whenever this has changed.
  virtual unsigned losses() const = 0;
  // False while the terminal is smaller than the text screen: it shows a
  // one-line notice then, and nothing else is to be drawn on it.
  virtual bool fits() const = 0;
};

}  // namespace qv::platform
