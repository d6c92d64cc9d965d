// A model catalogue (infor.mod) read a block of lines at a time: where each of
// its lines begins is kept between reads, so that the lines of any page cost
// the same to read however far down the catalogue they stand.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::workbench {

// What is read of a catalogue at most. A catalogue is a list of names, and a
// name no longer than a file name (255 bytes): 16 MiB holds over 60 000 of the
// longest and hundreds of thousands of usual ones.
inline constexpr size_t kCatalogueBound = 16 << 20;

// The byte offset of every line of one catalogue file, and the file they were
// taken from. Read again whenever the file is another one or has changed.
struct CatalogueIndex {
  std::string path;  // the Linux path indexed
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtime_ns = -1;
  int64_t ctime_ns = -1;
  std::vector<uint32_t> starts;  // where line k (from 0) begins
  uint32_t end = 0;              // the end of the last whole line read
  size_t rebuilds = 0;           // how often the whole file was read (for the tests)
};

// Lines first ... first + count - 1 (from 0) of the catalogue at a DOS path,
// as the browser reads them: a line ends at CR LF, CR or LF and keeps 255
// characters; the end of the file ends a line, and a final line end starts
// none. Reads only those lines' bytes, after the whole file when the index is
// not of this file as it now is. A missing file, or one that is no regular
// file, has no lines. Returns the lines read; `total` gets the catalogue's
// number of lines.
std::vector<std::string> catalogue_lines(CatalogueIndex& index, const std::string& dos_path, int first, int count,
                                         int& total);

}  // namespace qv::workbench
