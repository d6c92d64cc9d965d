// Signals made elsewhere, made into the workbench's 512 samples: an
// oscilloscope's CSV export resampled over a Ta, and a WAV recording cut to
// 512 samples.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvdat/csv_values.h"

namespace qv::qvdat {

// The points of a record: times in ms, strictly growing, and their values.
struct Points {
  std::vector<long double> t_ms;
  std::vector<long double> value;
};

// The points of an oscilloscope's CSV export: one point a line, its time in
// seconds in field time_field and its value in value_field (from 1), the
// fields split at ';' where a line has one, else at a TAB, else at ','; with
// ';' or a TAB a value may have a decimal comma. The lines before the first
// point (the instrument's header) are skipped; after it every line that is
// not blank must be a point, its time later than the one before.
std::optional<CsvError> scope_points(std::string_view text, int time_field, int value_field, Points& points);

// The 512 samples at start + (i - 1) Ta / 512 ms, each the straight line
// between the two points around it; start is the first point's time unless
// given. Why not, when Ta from start does not lie within the record.
std::optional<std::string> resample(const Points& points, long double ta_ms, std::optional<long double> start_ms,
                                    std::vector<long double>& samples);

// The 512 samples of the first channel of a WAV file's bytes from start_ms
// on (PCM of 8, 16, 24 or 32 bits, or floating point of 32 or 64 bits; full
// scale is 1), and Ta = 512 samples at its rate, in ms. Why not, for a file
// that is no such recording or holds too few samples from there.
std::optional<std::string> wav_samples(std::string_view bytes, long double start_ms, std::vector<long double>& samples,
                                       long double& ta_ms);

}  // namespace qv::qvdat
