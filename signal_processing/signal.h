// The shared signal variables of the main program (X, TA, MIN, MAX, T) and the
// sample file signal.dat that carries one signal between the programs.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qv::sp {

inline constexpr int kSamples = 512;
inline constexpr int kRecords = 516;  // Ta, 512 samples, upper bound, lower bound twice

// X[i][0] real part, X[i][1] imaginary part of entry i + 1 (the programs count 1 ... 512).
using SampleBuffer = std::array<std::array<long double, 2>, kSamples>;

struct Signal {
  SampleBuffer X{};
  long double TA = 0;
  long double MIN = 0;
  long double MAX = 0;
  long double T = 0;  // the time step TA / 512 that HILBERT hands to BPF
};

// Loads records 0 ... 514 of the file at path (backslashes as separators) into
// TA, the real parts of X, MAX and MIN; every imaginary part becomes 0. Records
// that cannot be read leave their variables as they were. Returns how many
// records were read.
int load_sample_file(const std::string& path, Signal& s);

// Writes the 516-record file: ta, the 512 samples, max, min, min. The records
// go to a new file beside the target that then replaces it, so a failed write
// leaves the old file as it was. False if it cannot be created or written.
bool write_sample_file(const std::string& path, long double ta, const std::vector<long double>& samples,
                       long double max, long double min);

// The 10-byte little-endian extended encoding of a value, and back.
std::array<unsigned char, 10> encode_extended(long double v);
long double decode_extended(const unsigned char* bytes);

}  // namespace qv::sp
