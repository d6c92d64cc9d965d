// The shared key buffer and GETKEY.
#include "platform/core/keyboard.h"

#include <algorithm>
#include <utility>

namespace qv::platform {

// Gathers key bytes and clicks from the attached inputs into two shared queues and hands them out
// in order of arrival. Waiting is done by repeated polling: poll_all shares the time out among the
// inputs, take_from lets one append its bytes, and arrived scans just those new bytes for Ctrl+C
// before a reader sees them. Inputs are held as bare pointers and never deleted here, so each must
// be detached before it dies.
void Keyboard::attach(KeyInput* input) {
  if (std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end()) return;
  inputs_.push_back(input);
  if (clicks_on_) input->report_clicks(true);
}

void Keyboard::detach(KeyInput* input) {
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

void Keyboard::take_from(KeyInput* input, int timeout_ms) {
  const size_t before = queue_.size();
  input->poll(queue_, timeout_ms);
  if (clicks_on_) input->take_clicks(clicks_);
  arrived(before);
}

// scan_code_next_ outlives the call, so an extended key split over two polls is still told apart:
// 0 then 3 is a scan code, while 'a' then 3 runs the handler.
void Keyboard::arrived(size_t from) {
  for (size_t i = from; i < queue_.size(); ++i) {
    if (scan_code_next_) {
      scan_code_next_ = false;
    } else if (queue_[i] == 0) {
      scan_code_next_ = true;
    } else if (queue_[i] == kKeyCtrlC && interrupt_) {
      // Emptied before the handler runs, so nothing stays queued even if it throws; the indices
      // are void afterwards, hence the return.
      queue_.clear();
      std::function<void()> handler = interrupt_;  // it may replace itself
      handler();
      return;
    }
  }
}

void Keyboard::on_interrupt(std::function<void()> handler) { interrupt_ = std::move(handler); }

void Keyboard::report_clicks(bool on) {
  if (on == clicks_on_) return;
  clicks_on_ = on;
  if (!on) clicks_.clear();
  for (KeyInput* input : inputs_) input->report_clicks(on);
}

std::optional<Click> Keyboard::take_click() {
  if (clicks_.empty() && queue_.empty()) poll_all(0);
  if (clicks_.empty()) return std::nullopt;
  Click c = clicks_.front();
  clicks_.pop_front();
  return c;
}

void Keyboard::push_click(Click c) {
  if (clicks_on_) clicks_.push_back(c);
}

void Keyboard::wait_for_key_or_click() {
  while (queue_.empty() && clicks_.empty()) poll_all(50);
}

// With several inputs no single one may block: each gets a slice of the
// wait, and each has its look without waiting before the first slice, so
// that the window presents what the program drew before the terminal's wait
// begins (a frame 10 ms late otherwise, at every key the window answers).
void Keyboard::poll_all(int timeout_ms) {
  if (inputs_.empty()) return;
  if (inputs_.size() == 1) {
    take_from(inputs_.front(), timeout_ms);
    return;
  }
  const std::vector<KeyInput*> inputs(inputs_);
  for (KeyInput* input : inputs) take_from(input, 0);
  if (timeout_ms <= 0 || !queue_.empty()) return;
  // Once a key is queued the remaining inputs only look. With two inputs a 50 ms request waits
  // about 20 ms at most, and the callers' loops ask again.
  for (KeyInput* input : inputs) take_from(input, queue_.empty() ? std::min(timeout_ms, 10) : 0);
}

bool Keyboard::KEYPRESSED() {
  if (queue_.empty()) poll_all(0);
  return !queue_.empty();
}

void Keyboard::wait_for_key() {
  while (queue_.empty()) poll_all(50);
}

uint8_t Keyboard::READKEY() {
  wait_for_key();
  uint8_t byte = queue_.front();
  queue_.pop_front();
  return byte;
}

void Keyboard::pump(int timeout_ms) {
  for (KeyInput* input : std::vector<KeyInput*>(inputs_)) take_from(input, 0);
  if (timeout_ms > 0) {
    for (KeyInput* input : std::vector<KeyInput*>(inputs_)) {
      take_from(input, inputs_.size() == 1 ? timeout_ms : std::min(timeout_ms, 10));
    }
  }
}

void Keyboard::push(uint8_t byte) {
  queue_.push_back(byte);
  arrived(queue_.size() - 1);
}

// Goes round arrived(), so a Ctrl+C put back here does not run the handler, and scan_code_next_
// keeps describing the newest byte.
void Keyboard::unread(std::string_view bytes) { queue_.insert(queue_.begin(), bytes.begin(), bytes.end()); }

void Keyboard::flush() {
  poll_all(0);
  queue_.clear();
  clicks_.clear();
  scan_code_next_ = false;
}

CloseRequest Keyboard::take_close_request() { return std::exchange(close_, CloseRequest::none); }

bool Keyboard::wait_for_key_or_close() {
  while (close_ == CloseRequest::none && queue_.empty()) poll_all(50);
  return close_ == CloseRequest::none;
}

uint8_t GETKEY(Keyboard& keys) {
  for (;;) {
    uint8_t ch = keys.READKEY();
    if (ch != 0) return ch;
    uint8_t scan = keys.READKEY();
    // Up, scan code 72, gives 200; a scan code of 200 would give 328, which no byte holds, so the
    // loop reads on.
    if (scan <= 127) return static_cast<uint8_t>(128 + scan);
  }
}

KeyOrClose read_key_or_close(Keyboard& keys) {
  for (;;) {
    // Key 0 is unambiguous here, since a real key returns a nonzero character or at least 128.
    if (!keys.wait_for_key_or_close()) return {0, keys.take_close_request()};
    uint8_t ch = keys.READKEY();
    if (ch != 0) return {ch, CloseRequest::none};
    uint8_t scan = keys.READKEY();
    if (scan <= 127) return {static_cast<uint8_t>(128 + scan), CloseRequest::none};
  }
}

}  // namespace qv::platform
