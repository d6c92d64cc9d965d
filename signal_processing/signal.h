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

inline constexpr int kRecordBytes = 10;
inline constexpr int kLoadedRecords = 515;  // records 0 ... 514; record 515 is never read

// The DOS error codes of the run-time error stop that a read of the sample file
// can give, numbered as the Pascal run-time library numbers its I/O errors.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kDiskReadError = 100;  // the file ended before a record that was read

// What one read of the sample file gave: its first records and the error code.
struct SampleRecords {
  std::array<long double, kLoadedRecords> value{};  // records 0 ... count - 1
  int count = 0;                                    // whole records read, from record 0 on
  int error = 0;  // 0, the error of the open (2, 3, 4, 5) or 100 when fewer than wanted were read
};

// Reads records 0 ... wanted - 1 of the file at path (backslashes as
// separators), as a Pascal program reads a file of 10-byte records: the first
// record that is missing or cut short ends the read with error 100. At most
// wanted records are read, and a pipe or terminal in the file's place is read
// without waiting.
SampleRecords read_sample_records(const std::string& path, int wanted);

// The message of an error code of read_sample_records ("File not found").
const char* dos_error_text(int code);

// What the loader does with the records read: record 0 into TA, 1 ... 512 into
// the real parts of X, 513 into MAX, 514 into MIN, as far as they were read;
// every imaginary part becomes 0.
void load_sample_records(const SampleRecords& r, Signal& s);

// Loads records 0 ... 514 of the file at path (backslashes as separators) into
// TA, the real parts of X, MAX and MIN; every imaginary part becomes 0. Records
// that cannot be read leave their variables as they were. Returns how many
// records were read.
int load_sample_file(const std::string& path, Signal& s);

// The 5160 bytes of a sample file: ta, the 512 samples, max, min, min.
using SampleFileBytes = std::array<unsigned char, kRecords * kRecordBytes>;
SampleFileBytes sample_file_bytes(long double ta, const std::vector<long double>& samples, long double max,
                                  long double min);

// Writes the 516-record file of sample_file_bytes. The records go to a new file
// beside the target that then replaces it, so a failed write leaves the old
// file as it was; a file it replaces keeps its permissions, and a link in its
// place is replaced, never followed. False if it cannot be created or written,
// with errno saying why.
bool write_sample_file(const std::string& path, long double ta, const std::vector<long double>& samples,
                       long double max, long double min);

// The 10-byte little-endian extended encoding of a value, and back.
std::array<unsigned char, 10> encode_extended(long double v);
long double decode_extended(const unsigned char* bytes);

// Nothing for a number (zero, subnormal, normal); otherwise what the encoding
// is instead: "not a number (NaN)", "infinite", or "an unnormal" (the integer
// bit clear under a nonzero exponent, which the x87 refuses as an operand).
const char* not_a_number_kind(long double v);

}  // namespace qv::sp
