// Work on many files at once, handed on in their order: qvdat's tables of a
// thousand files are made on the machine's cores and written as one file's
// call writes them, one after another.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qv::qvdat {

// What one item gave: its text, or the line that says why it gave none.
struct Made {
  std::string text;
  std::string failure;
};

// How many threads may make items at once: the processors this process may
// run on, at most 8, and one where there are too few items to share.
unsigned workers_for(size_t items);

// Makes items 0 ... count - 1 with make, on up to `workers` threads (each item
// on one of them; make must touch nothing shared), and hands each to take,
// on this thread and in order, as soon as it and those before it are made.
// Few items are made ahead of take. When take returns false no further item
// is taken, and those not yet begun are not made.
void in_order(size_t count, unsigned workers, const std::function<void(size_t, Made&)>& make,
              const std::function<bool(size_t, Made&)>& take);

}  // namespace qv::qvdat
