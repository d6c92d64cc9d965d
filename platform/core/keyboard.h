// The PC keyboard: one queue of key bytes that the terminal, the graphics window
// and test scripts feed, read the way the DOS programs read it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::platform {

// Scan codes of the extended keys (delivered as 0, then the code).
enum Scan : uint8_t {
  kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
};

// GETKEY codes of the extended keys that the programs use: 128 + scan code.
enum KeyCode : uint8_t {
  kKeyCtrlC = 3, kKeyEnter = 13, kKeyEsc = 27, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208,
};

// A press of the mouse's left button on the text screen: its cell, from 1.
struct Click {
  int col = 0, row = 0;
};

// What a surface asks of the program instead of a key, as a window
// manager's close button does: the screen on show leaves by its own way out.
enum class CloseRequest : uint8_t {
  none,
  close_requested,  // the window's close button
  display_lost,     // the window's display went away; it shows nothing more
};

// One place that PC keys come from: the terminal, the graphics window, a test script.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // Asked to report clicks on the text screen (true) or to stop; an input
  // with no mouse, or a terminal that reports none, ignores it.
  virtual void report_clicks(bool on) { (void)on; }
  // Appends the clicks reported since the last call.
  virtual void take_clicks(std::deque<Click>& out) { (void)out; }
  // Appends the key bytes waiting at this input to `out`, waiting at most
  // timeout_ms for the first one (0: look without waiting). An input may also do
  // its housekeeping here: the terminal presents the text screen, the window
  // presents the framebuffer and handles its events.
  virtual void poll(std::deque<uint8_t>& out, int timeout_ms) = 0;
};

// The key buffer of the PC, shared by every input attached to it.
class Keyboard {
 public:
  void attach(KeyInput* input);
  void detach(KeyInput* input);

  // True when a key byte is waiting; looks at every input without waiting.
  bool KEYPRESSED();
  // Takes the next key byte, waiting for one: a character, or 0 and then the
  // scan code of an extended key.
  uint8_t READKEY();
  // Waits until a key is waiting and takes none.
  void wait_for_key();
  // Lets every input do its housekeeping for up to timeout_ms, keeping any keys.
  void pump(int timeout_ms);
  // Queues a key byte as if it had been typed.
  void push(uint8_t byte);
  // Puts whole keys back in front of every waiting one, as not yet taken
  // (keys handed to a child that never read them).
  void unread(std::string_view bytes);
  // Drops every waiting key.
  void flush();
  // A surface asks the program to close it (called within its poll): the
  // request waits until taken, and a lost display outranks a close.
  // Inline: the window module, which holds its own copy of the platform
  // code, makes its requests on the program's keyboard.
  void request_close(CloseRequest why) {
    if (close_ != CloseRequest::display_lost) close_ = why;
  }
  // Takes the waiting request; none when there is none.
  CloseRequest take_close_request();
  // Waits until a key byte or a close request is waiting: true for a key,
  // false for a request, which comes first and stays waiting.
  bool wait_for_key_or_close();
  // While a handler is set, Ctrl+C (character 3, not the scan code of an
  // extended key) is no key but "leave now": the moment it arrives from an
  // input, or is pushed, every waiting key is dropped and the handler runs.
  // The handler is meant to end the program; should it return, reading goes
  // on as if Ctrl+C had not been typed. An empty handler makes it a key again.
  void on_interrupt(std::function<void()> handler);

  // While on, every input that can is asked to report clicks on the text
  // screen, which wait beside the keys; off drops those waiting.
  void report_clicks(bool on);
  // The oldest waiting click, or none; looks at every input without waiting.
  std::optional<Click> take_click();
  // Queues a click as if an input had reported it.
  void push_click(Click c);
  // Waits until a key or a click is waiting and takes neither.
  void wait_for_key_or_click();

 private:
  void poll_all(int timeout_ms);
  void take_from(KeyInput* input, int timeout_ms);
  // The bytes from queue_[from] on have just arrived: scan codes are told
  // from characters, and a Ctrl+C runs the interrupt handler.
  void arrived(size_t from);

  std::deque<uint8_t> queue_;
  std::vector<KeyInput*> inputs_;
  std::function<void()> interrupt_;
  std::deque<Click> clicks_;
  bool clicks_on_ = false;
  bool scan_code_next_ = false;  // the last byte that arrived began an extended key
  CloseRequest close_ = CloseRequest::none;
};

// Waits for one key: its character, or 128 + scan code for an extended key;
// extended keys whose scan code is above 127 are skipped.
uint8_t GETKEY(Keyboard& keys);

// GETKEY for a screen whose surface may ask to close: the key's code, or 0
// with the request when one came first (and is taken).
struct KeyOrClose {
  uint8_t key = 0;
  CloseRequest close = CloseRequest::none;
};
KeyOrClose read_key_or_close(Keyboard& keys);

}  // namespace qv::platform
