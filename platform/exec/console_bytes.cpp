// Child output to code page 866, PC keys to terminal bytes.
#include "platform/exec/console_bytes.h"

#include "platform/core/cp866.h"
#include "platform/core/keyboard.h"

namespace qv::platform {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
// An escape sequence longer than this is garbage; the filter gives up on it.
constexpr size_t kMaxEscape = 256;

size_t utf8_length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// ---------------------------------------------------------------------------
// Output

void ConsoleOutputFilter::flush_pending(std::string& out) {
  out += pending_;
  pending_.clear();
  sequence_length_ = 0;
}

void ConsoleOutputFilter::text_byte(uint8_t byte, std::string& out) {
  if (!pending_.empty()) {
    if (is_continuation(byte)) {
      pending_ += static_cast<char>(byte);
      if (pending_.size() < sequence_length_) return;
      char32_t cp = 0;
      if (utf8_decode(pending_, 0, cp) == pending_.size()) {
        auto pc = cp866_byte(cp);
        out += pc ? static_cast<char>(*pc) : '?';
        pending_.clear();
        sequence_length_ = 0;
      } else {
        flush_pending(out);
      }
      return;
    }
    flush_pending(out);
  }
  if (byte == kEsc) {
    state_ = State::escape;
    escape_bytes_ = 0;
    return;
  }
  if (size_t length = utf8_length(byte); length > 0) {
    pending_ = static_cast<char>(byte);
    sequence_length_ = length;
    return;
  }
  out += static_cast<char>(byte);
}

std::string ConsoleOutputFilter::feed(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (state_ != State::text && ++escape_bytes_ > kMaxEscape) state_ = State::text;
    switch (state_) {
      case State::text: text_byte(byte, out); break;
      case State::escape:
        // ESC [ starts a CSI; ESC ] and the other string openers run to BEL or ST.
        if (byte == '[') {
          state_ = State::csi;
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
          state_ = State::string;
        } else if (byte >= 0x20 && byte <= 0x2F) {
          state_ = State::escape_intermediate;
        } else {
          state_ = State::text;  // a two-byte sequence such as ESC = or ESC 7
        }
        break;
      case State::escape_intermediate:
        if (byte < 0x20 || byte > 0x2F) state_ = State::text;
        break;
      case State::csi:
        // As xterm has it: ESC starts a new sequence, CAN and SUB cancel this
        // one, other controls act without ending it.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::text;  // the final byte
        } else if (byte == kEsc) {
          state_ = State::escape;
          escape_bytes_ = 0;
        } else if (byte == 0x18 || byte == 0x1A) {
          state_ = State::text;
        } else if (byte < 0x20) {
          out += static_cast<char>(byte);
        }
        break;
      case State::string:
        if (byte == kBel) state_ = State::text;
        if (byte == kEsc) state_ = State::string_escape;
        break;
      case State::string_escape:
        state_ = byte == '\\' ? State::text : State::string;
        break;
    }
  }
  return out;
}

std::string ConsoleOutputFilter::flush() {
  std::string out;
  flush_pending(out);
  return out;
}

std::string crlf_lines(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Keys

namespace {

std::string extended_key(uint8_t scan) {
  switch (scan) {
    case kUp: return "\x1b[A";
    case kDown: return "\x1b[B";
    case kRight: return "\x1b[C";
    case kLeft: return "\x1b[D";
    case kHome: return "\x1b[H";
    case kEnd: return "\x1b[F";
    case kIns: return "\x1b[2~";
    case kDel: return "\x1b[3~";
    case kPgUp: return "\x1b[5~";
    case kPgDn: return "\x1b[6~";
    default: break;
  }
  if (scan >= kF1 && scan <= kF1 + 3) return std::string("\x1bO") + static_cast<char>('P' + (scan - kF1));
  // F5 ... F10: xterm skips 16 and 22 in its numbering.
  static constexpr const char* kF5toF10[] = {"15", "17", "18", "19", "20", "21"};
  if (scan >= kF1 + 4 && scan <= kF10) return std::string("\x1b[") + kF5toF10[scan - kF1 - 4] + "~";
  return {};
}

}  // namespace

std::string KeyEncoder::feed(uint8_t byte) {
  if (extended_) {
    extended_ = false;
    return extended_key(byte);
  }
  switch (byte) {
    case 0: extended_ = true; return {};
    case 13: return "\r";
    case 8: return "\x7f";
    default: break;
  }
  if (byte >= 0x80) return glyph_utf8(byte);
  return std::string(1, static_cast<char>(byte));
}

void TypedAhead::note(uint8_t byte, std::string sent) {
  for (char& c : sent) {
    if (c == '\r') c = '\n';  // ICRNL of the child's line discipline
  }
  keys_.emplace_back(byte, std::move(sent));
}

std::string TypedAhead::unread(std::string_view left_in_queue) const {
  if (left_in_queue.empty()) return {};
  size_t need = left_in_queue.size();
  size_t from = keys_.size();
  while (from > 0 && need > 0) {
    const std::string& sent = keys_[from - 1].second;
    if (sent.size() > need || left_in_queue.substr(need - sent.size(), sent.size()) != sent) return {};
    need -= sent.size();
    --from;
  }
  if (need > 0) return {};
  // A key before them that went over as nothing (the lead byte of an extended
  // key, or a key no terminal sends) never reached the child either.
  while (from > 0 && keys_[from - 1].second.empty()) --from;
  std::string out;
  for (size_t i = from; i < keys_.size(); ++i) out += static_cast<char>(keys_[i].first);
  return out;
}

}  // namespace qv::platform
