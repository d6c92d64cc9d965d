// Child output on its way to the teletype, PC keys on their way to the child.
#include "platform/exec/console_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::platform {
namespace {

TEST(ConsoleOutputFilter, ShowsTextAsCodePage866AndDropsEscapes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain text\r\n", "plain text\r\n"},
      {"\xd0\x9f\xd1\x80\xd0\xb8", "\x8f\xe0\xa8"},          // "При" in UTF-8: cp866 П р и
      {"\xe2\x95\x94\xe2\x95\x90", "\xc9\xcd"},              // box drawing ╔═
      {"\xe2\x82\xac!", "?!"},                               // the euro sign has no cp866 code
      {"\x8f\xa8 ok", "\x8f\xa8 ok"},                        // bytes that are no UTF-8 stay PC bytes
      {"\xd0 x", "\xd0 x"},                                  // a broken sequence too
      {"\x1b[1;31mred\x1b[0m", "red"},                       // SGR
      {"a\x1b[2J\x1b[H\x1b[?25lb", "ab"},                    // clear, home, private modes
      {"\x1b]0;window title\x07z", "z"},                     // OSC ended by BEL
      {"\x1b]2;t\x1b\\z", "z"},                              // OSC ended by ST
      {"\x1b(Bq\x1b=r\x1b" "7s", "qrs"},                     // charset, keypad, save cursor
      {"\x1b[3\nAx", "\nx"},                                 // a control inside a CSI acts
      {"\x1b[3\x18x", "x"},                                  // CAN ends a CSI
      {"\x07\b\t", "\x07\b\t"},                              // the teletype's own controls
  };
  for (const Case& c : cases) {
    ConsoleOutputFilter filter;
    EXPECT_EQ(filter.feed(c.in) + filter.flush(), c.out) << c.in;
  }
}

TEST(ConsoleOutputFilter, KeepsSequencesSplitAcrossReads) {
  ConsoleOutputFilter filter;
  EXPECT_EQ(filter.feed("A\xd0"), "A");
  EXPECT_EQ(filter.feed("\x9f"), "\x8f");
  EXPECT_EQ(filter.feed("\x1b[3"), "");
  EXPECT_EQ(filter.feed("1mB\xe2\x95"), "B");
  EXPECT_EQ(filter.feed("\x97"), "\xbb");  // ╗
  // a prompt that ends in a cp866 byte that could start UTF-8 shows on a pause
  EXPECT_EQ(filter.feed("\xe0"), "");
  EXPECT_EQ(filter.flush(), "\xe0");
  EXPECT_EQ(filter.feed("x"), "x");
}

TEST(CrlfLines, AddsTheCarriageReturnAPipeLacks) {
  EXPECT_EQ(crlf_lines("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(crlf_lines("no line end"), "no line end");
}

TEST(KeyEncoder, SendsPcKeysAsTerminalBytes) {
  struct Case {
    std::vector<uint8_t> keys;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {{'a', '1', ' '}, "a1 "},
      {{13}, "\r"},
      {{8}, "\x7f"},
      {{3}, "\x03"},
      {{27}, "\x1b"},
      {{9}, "\t"},
      {{0x8F, 0xE0}, "\xd0\x9f\xd1\x80"},  // cp866 П р as UTF-8
      {{0, 72}, "\x1b[A"},
      {{0, 80}, "\x1b[B"},
      {{0, 77}, "\x1b[C"},
      {{0, 75}, "\x1b[D"},
      {{0, 71, 0, 79}, "\x1b[H\x1b[F"},
      {{0, 73, 0, 81}, "\x1b[5~\x1b[6~"},
      {{0, 82, 0, 83}, "\x1b[2~\x1b[3~"},
      {{0, 59, 0, 62}, "\x1bOP\x1bOS"},
      {{0, 63, 0, 64, 0, 68}, "\x1b[15~\x1b[17~\x1b[21~"},
      {{0, 30, 'x'}, "x"},  // Alt+A has no sequence here
  };
  for (const Case& c : cases) {
    KeyEncoder encoder;
    std::string out;
    for (uint8_t key : c.keys) out += encoder.feed(key);
    EXPECT_EQ(out, c.bytes) << "first key " << int(c.keys[0]);
  }
}

// Keys handed to a child and what its input queue still held when it ended:
// the PC keys that go back to the key buffer.
TEST(TypedAhead, GivesBackTheWholeKeysTheChildLeftUnread) {
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;
    std::string left;
    std::string back;
  };
  const std::vector<Case> cases = {
      {"nothing left", {'a', 'b'}, "", ""},
      {"all left", {'Q'}, "Q", "Q"},
      {"the tail after a line read", {'A', 'n', 13, 'G'}, "G", "G"},
      {"Enter arrives as LF", {'G', 13}, "G\n", "G\r"},
      {"an arrow key as its sequence", {'x', 0, 72, 'y'}, "\x1b[Ay", std::string("\0\x48y", 3)},
      {"a key no terminal sends goes back with the tail", {'a', 0, 30, 'Q'}, "Q", std::string("\0\x1eQ", 3)},
      {"a Cyrillic letter as UTF-8", {0x8F}, "\xd0\x9f", "\x8f"},
      {"a line edited with the erase character", {'a', 'b', 8}, "a", ""},
      {"not a tail of what was sent", {'a', 'b'}, "a", ""},
      {"more than was sent", {'a'}, "ba", ""},
      {"half of an arrow's sequence", {0, 72}, "[A", ""},
  };
  for (const Case& c : cases) {
    KeyEncoder encoder;
    TypedAhead typed;
    for (uint8_t key : c.keys) typed.note(key, encoder.feed(key));
    EXPECT_EQ(typed.unread(c.left), c.back) << c.what;
  }
}

}  // namespace
}  // namespace qv::platform
