// Code page 866, the character set of every text the programs hold, and its
// meeting with UTF-8 (the repository's sources, the terminal, Linux editors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// The glyph the PC shows for a byte (codes 1-31 and 127 as their pictures).
char32_t cp866_glyph(uint8_t byte);
// The byte whose glyph is cp, if code page 866 has it.
std::optional<uint8_t> cp866_byte(char32_t cp);
// Decodes one UTF-8 sequence at pos; returns its length, or 0 if it is not valid.
size_t utf8_decode(std::string_view s, size_t pos, char32_t& cp);
// A UTF-8 text (a literal in the sources) as code page 866 bytes. A byte that
// starts no valid UTF-8 sequence is kept as the PC byte it already is;
// characters that code page 866 lacks become "?".
std::string to_cp866(std::string_view utf8);
// A file's bytes as shown: valid UTF-8 as its character, other bytes as they are.
std::string text_to_cp866(std::string_view bytes);
// Code page 866 bytes as UTF-8, every byte as its PC glyph.
std::string cp866_to_utf8(std::string_view cp866);
// One byte's glyph as UTF-8.
std::string glyph_utf8(uint8_t byte);

}  // namespace qv::platform
