// Reading a file the programs take as text or data: a regular file only, and
// never more of it than a bound that the caller sets for what it expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// What a bounded read gave.
struct FileBytes {
  std::string bytes;
  bool cut = false;  // the file holds more than the bound
};

// The file at a Linux path (links followed), its first `bound` bytes at most.
// Nullopt when it cannot be opened, is no regular file (a directory, a device
// such as /dev/zero, a FIFO, a socket: none of them is a text, and some never
// end or never answer) or a read fails. Opening never waits on a FIFO.
std::optional<FileBytes> read_regular_file(const std::string& path, size_t bound);

// The same for the file that the path itself names: nullopt also where its
// last part is a symbolic link, so that nothing is read through one.
std::optional<FileBytes> read_regular_file_itself(const std::string& path, size_t bound);

// Replaces the file at a Linux path with bytes: written into a new file
// beside it, made exclusively (nothing planted under its name is written
// through), then renamed over it, so the old file stays whole until the new
// one is; a link in its place is replaced, not followed. The new file has
// `mode` (less the umask). False, with errno, when it cannot be done.
bool replace_file(const std::string& path, std::string_view bytes, unsigned mode);

// The bytes of a read as a text of whole lines: a text cut by its bound ends
// at its last line end (LF or CR), so that no line of it stands there cut.
std::string_view whole_lines(const FileBytes& file);

}  // namespace qv::platform
