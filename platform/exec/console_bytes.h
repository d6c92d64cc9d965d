// The bytes between a console child's pseudo-terminal and the PC screen and
// keys: its output as code page 866 for the BIOS teletype, and the user's PC
// keys as the bytes a Linux terminal sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// A child's output on its way to the text screen. A UTF-8 sequence becomes its
// code page 866 character ("?" where there is none), other bytes stay as they
// are, and escape sequences (CSI, OSC and the short ones) are dropped, since
// the teletype has no use for them. Sequences split across reads are kept
// until the rest arrives.
class ConsoleOutputFilter {
 public:
  // The code page 866 bytes of the next piece of output.
  std::string feed(std::string_view bytes);
  // The output has paused: an unfinished UTF-8 sequence is shown as the PC
  // bytes it is (an escape sequence stays pending).
  std::string flush();

 private:
  enum class State { text, escape, escape_intermediate, csi, string, string_escape };
  void text_byte(uint8_t byte, std::string& out);
  void flush_pending(std::string& out);

  State state_ = State::text;
  std::string pending_;  // the start of a UTF-8 sequence
  size_t sequence_length_ = 0;
  size_t escape_bytes_ = 0;
};

// Turns LF into CR LF as a terminal's output processing does (for output that
// comes through a pipe rather than a pseudo-terminal).
std::string crlf_lines(std::string_view bytes);

// The user's PC keys on their way to the child: characters as themselves, a
// code page 866 letter as UTF-8, Enter as CR, Backspace as DEL (the erase
// character), Ctrl+C as byte 3 (the interrupt character), an extended key
// (0 and its scan code) as the escape sequence of an xterm.
class KeyEncoder {
 public:
  // The terminal bytes for one PC key byte (empty while an extended key waits
  // for its scan code, and for extended keys a terminal has no sequence for).
  std::string feed(uint8_t byte);

 private:
  bool extended_ = false;
};

// The keys handed to a console child, kept so that those it never read can
// go back to the key buffer when it ends: on the PC a program that reads no
// keys leaves them to the one after it.
class TypedAhead {
 public:
  // One PC key byte and the terminal bytes it went over as.
  void note(uint8_t byte, std::string sent);
  // The PC bytes of the last whole keys whose terminal bytes are what the
  // child's input queue still held (a CR arrives there as LF). Nothing when
  // the queue is not such a tail: the line was edited with the erase
  // character, or a key went as more than its own bytes.
  std::string unread(std::string_view left_in_queue) const;

 private:
  std::vector<std::pair<uint8_t, std::string>> keys_;
};

}  // namespace qv::platform
