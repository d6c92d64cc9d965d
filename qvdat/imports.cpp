// The readers of records made elsewhere: an oscilloscope's CSV points and
// their resampling over Ta, and the samples of a WAV file.
#include "qvdat/imports.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvdat/shown.h"
#include "signal_processing/signal.h"

namespace qv::qvdat {

namespace {

// Turns text or bytes already in memory into 512 samples; nothing here opens a file. CSV text goes
// through scope_points, which cuts it into lines and fields and gathers Points, and resample then
// interpolates between them. WAV bytes take a path of their own through wav_samples, which walks
// the chunks, has the format checked and then decodes one sample a frame. resample depends on what
// scope_points ensures: two vectors of one length, at least two points, strictly growing times.
// Failure is a returned value; the output arguments may then be partly filled, so they count only
// when nothing is returned.
constexpr size_t kExcerpt = 40;  // bytes of a line that an error line shows

std::string excerpt(std::string_view text) { return "\"" + shown(text, kExcerpt) + "\""; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number, [sign] digits [mark digits] [e [sign] digits], in double
// quotes or not; the mark a point, or a comma where `comma` allows it. No
// hexadecimal forms, no infinities, nothing around it.
std::optional<long double> decimal(std::string_view s, bool comma) {
  s = trimmed(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trimmed(s.substr(1, s.size() - 2));
  // A copy, since a decimal comma is overwritten below and strtold needs a terminating NUL, which
  // a view does not promise.
  std::string text(s);
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  size_t count = 0;
  while (i < text.size() && digit(text[i])) ++i, ++count;
  if (i < text.size() && (text[i] == '.' || (comma && text[i] == ','))) {
    // strtold in the C locale reads a point only, so "1,25" becomes "1.25" before the conversion.
    text[i++] = '.';
    while (i < text.size() && digit(text[i])) ++i, ++count;
  }
  // count takes in the digits on both sides of the mark: "5." and ".5" pass, while "", "-" and "."
  // do not.
  if (count == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') ? i + 2 : i + 1;
    size_t end = e;
    while (end < text.size() && digit(text[end])) ++end;
    // An 'e' without digits ("1e", "1e+") is refused here; strtold would stop before the 'e' and
    // return 1.
    if (end == e) return std::nullopt;
    i = end;
  }
  if (i != text.size()) return std::nullopt;
  long double v = std::strtold(text.c_str(), nullptr);
  // The form was right but the value may still overflow: "1e99999" becomes infinity.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The fields of a line split at sep (a separator inside double quotes is none).
std::vector<std::string_view> fields_of(std::string_view line, char sep) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  size_t from = 0;
  // i runs one past the last character, so that the last field is pushed too: "a,,b" gives three
  // fields, an empty line one empty field.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') quoted = !quoted;
    if (i == line.size() || (line[i] == sep && !quoted)) {
      fields.push_back(line.substr(from, i - from));
      from = i + 1;
    }
  }
  return fields;
}

// The text's lines, a line ending at LF, CR LF or CR, without a byte order mark.
std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // CR LF is stepped over as one line end; taken as two it would add an empty line and shift the
    // line numbers in the error messages.
    end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    text.remove_prefix(end);
  }
  return lines;
}

// Searches all lines for ';' before it looks for a TAB, so one ';' anywhere, even in the header or
// inside quotes, decides how every line is split.
char separator_of(const std::vector<std::string_view>& lines) {
  for (char sep : {';', '\t'}) {
    for (std::string_view l : lines) {
      if (l.find(sep) != std::string_view::npos) return sep;
    }
  }
  return ',';
}

std::string ms_text(long double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6Lg", ms);
  return text;
}

// ---- WAV ----

uint32_t le(std::string_view b, size_t at, int bytes) {
  // Built from the highest byte down, as the lowest is stored first: 0x34 0x12 gives 0x1234. The
  // caller sees to it that the bytes lie within b and are at most four.
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Filled by wav_format; sample_at and the division by block in wav_samples rely on the
// combinations it lets through.
struct WavFormat {
  int tag = 0;  // 1 PCM, 3 floating point
  int channels = 0;
  uint32_t rate = 0;
  // Bytes from one frame to the next, which may be more than the channels' samples fill.
  int block = 0;
  int bits = 0;
};

// The sample of the first channel of frame bytes at `at`, full scale 1.
long double sample_at(std::string_view b, size_t at, const WavFormat& f) {
  // Floating-point samples are taken unscaled, so they may lie beyond 1. They are copied out with
  // memcpy because `at` need not be aligned for a float or double.
  if (f.tag == 3) {
    if (f.bits == 32) {
      float v;
      std::memcpy(&v, b.data() + at, 4);
      return v;
    }
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
  }
  // 8-bit samples are unsigned around 128: 131 gives 3 / 128, and 0 gives -1.
  if (f.bits == 8) return (static_cast<long double>(static_cast<unsigned char>(b[at])) - 128) / 128;
  const int bytes = f.bits / 8;
  uint32_t raw = le(b, at, bytes);
  // Sign-extended from its top bit: two's complement of `bits` bits.
  int64_t v = raw;
  // For 16 bits, 0xFC18 is 64536, less 65536 is -1000. The 64-bit type is needed because 32 bits
  // take away 2^32.
  if (raw & (1u << (f.bits - 1))) v -= int64_t{1} << f.bits;
  return static_cast<long double>(v) / static_cast<long double>(int64_t{1} << (f.bits - 1));
}

std::optional<std::string> wav_format(std::string_view chunk, WavFormat& f) {
  if (chunk.size() < 16) return "its format chunk is cut short";
  f.tag = static_cast<int>(le(chunk, 0, 2));
  f.channels = static_cast<int>(le(chunk, 2, 2));
  f.rate = le(chunk, 4, 4);
  f.block = static_cast<int>(le(chunk, 12, 2));
  f.bits = static_cast<int>(le(chunk, 14, 2));
  // WAVE_FORMAT_EXTENSIBLE: the format's tag is the first two bytes of its sub-format.
  if (f.tag == 0xFFFE && chunk.size() >= 26) f.tag = static_cast<int>(le(chunk, 24, 2));
  const bool pcm = f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool real = f.tag == 3 && (f.bits == 32 || f.bits == 64);
  if (!pcm && !real) {
    return "its samples are neither PCM of 8, 16, 24 or 32 bits nor floating point of 32 or 64 bits (format " +
           std::to_string(f.tag) + ", " + std::to_string(f.bits) + " bits)";
  }
  // With 2 channels of 16 bits a block has at least 4 bytes. This also keeps block above zero and
  // the first channel's sample inside its frame.
  if (f.channels < 1 || f.rate == 0 || f.block < f.channels * f.bits / 8) return "its format chunk is not consistent";
  return std::nullopt;
}

}  // namespace

std::optional<CsvError> scope_points(std::string_view text, int time_field, int value_field, Points& points) {
  points = {};
  const std::vector<std::string_view> lines = lines_of(text);
  const char sep = separator_of(lines);
  // A field number of 0 would turn into the largest size_t, a field that no line has.
  const size_t t_at = static_cast<size_t>(time_field - 1), v_at = static_cast<size_t>(value_field - 1);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    if (trimmed(lines[n]).empty()) continue;
    std::vector<std::string_view> f = fields_of(lines[n], sep);
    // The decimal comma is allowed just where ',' does not separate fields.
    std::optional<long double> t = t_at < f.size() ? decimal(f[t_at], sep != ',') : std::nullopt;
    std::optional<long double> v = v_at < f.size() ? decimal(f[v_at], sep != ',') : std::nullopt;
    if (!t || !v) {
      if (points.t_ms.empty()) continue;  // the instrument's header
      return CsvError{line, excerpt(lines[n]) + " holds no time in field " + std::to_string(time_field) +
                                " and value in field " + std::to_string(value_field)};
    }
    const long double ms = *t * 1000;
    // Seconds that were finite can overflow when multiplied by 1000.
    if (!std::isfinite(ms)) return CsvError{line, "the time " + excerpt(f[t_at]) + " is out of range"};
    // Equal times are refused as well, since resample divides by the difference of neighbouring
    // times.
    if (!points.t_ms.empty() && !(ms > points.t_ms.back())) {
      return CsvError{line, "the time " + excerpt(f[t_at]) + " s does not follow the line before's"};
    }
    points.t_ms.push_back(ms);
    points.value.push_back(*v);
  }
  if (points.t_ms.size() < 2) {
    return CsvError{0, "no record: a line holds a time in seconds in field " + std::to_string(time_field) +
                           " and a value in field " + std::to_string(value_field) + ", and there are at least two"};
  }
  return std::nullopt;
}

std::optional<std::string> resample(const Points& p, long double ta_ms, std::optional<long double> start_ms,
                                    std::vector<long double>& samples) {
  samples.clear();
  const long double start = start_ms.value_or(p.t_ms.front());
  const long double step = ta_ms / sp::kSamples;
  // The last sample lies 511 steps after the start, not 512: for Ta = 10 ms that is about 9.98 ms,
  // so the record may end a little before start + Ta.
  const long double last = start + (sp::kSamples - 1) * step;
  if (start < p.t_ms.front() || last > p.t_ms.back()) {
    return "the record runs from " + ms_text(p.t_ms.front()) + " to " + ms_text(p.t_ms.back()) +
           " ms; Ta = " + ms_text(ta_ms) + " ms from " + ms_text(start) + " ms needs samples up to " + ms_text(last) +
           " ms";
  }
  // The instants grow, so k only moves forward and the points are walked once. It stops at the
  // last point but one, which keeps k + 1 valid.
  size_t k = 0;  // the point at or before the instant
  for (int i = 0; i < sp::kSamples; ++i) {
    // Multiplied anew for each sample, so that rounding errors do not add up over the 512 steps.
    const long double t = start + static_cast<long double>(i) * step;
    while (k + 2 < p.t_ms.size() && p.t_ms[k + 1] <= t) ++k;
    const long double t0 = p.t_ms[k], t1 = p.t_ms[k + 1];
    // t reaches t1 only in the last segment, where k cannot move on; w = 1 then gives the record's
    // last point.
    const long double w = t >= t1 ? 1 : (t - t0) / (t1 - t0);
    samples.push_back(p.value[k] + w * (p.value[k + 1] - p.value[k]));
  }
  return std::nullopt;
}

std::optional<std::string> wav_samples(std::string_view b, long double start_ms, std::vector<long double>& samples,
                                       long double& ta_ms) {
  samples.clear();
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return "it is no WAV file (RIFF WAVE)";
  std::optional<WavFormat> format;
  std::string_view data;
  bool have_data = false;
  // The bound leaves room for a chunk's id and size, so the two reads below and the subtraction of
  // 8 stay within b.
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const uint32_t size = le(b, at + 4, 4);
    const std::string_view body = b.substr(at + 8, std::min<size_t>(size, b.size() - at - 8));
    if (id == "fmt ") {
      WavFormat f;
      if (auto why = wav_format(body, f)) return why;
      // Set only after the check has passed, so a format that is present is one sample_at can
      // decode.
      format = f;
    } else if (id == "data") {
      // A recording that was never finished says 0 or 0xFFFFFFFF: the rest of the file.
      data = size == 0 || size == 0xFFFFFFFFu ? b.substr(at + 8) : body;
      have_data = true;
      // The walk ends at the data, so a format chunk has to come before it.
      break;
    }
    // A chunk of odd size is followed by a padding byte: size 3 moves on by 8 + 3 + 1 = 12.
    at += 8 + static_cast<size_t>(size) + (size & 1);
  }
  if (!format) return "it has no format chunk";
  if (!have_data) return "it has no data chunk";
  const long double rate = format->rate;
  ta_ms = sp::kSamples * 1000.0L / rate;
  // The division drops an incomplete frame at the end.
  const size_t frames = data.size() / static_cast<size_t>(format->block);
  // The start goes to the nearest frame: 10 ms at 8000 Hz is frame 80.
  const long double first = std::nearbyintl(start_ms * rate / 1000);
  // Compared as long double before the conversion to size_t, so a negative, huge or NaN start is
  // refused here and not converted.
  if (!(first >= 0) || first + sp::kSamples > static_cast<long double>(frames)) {
    return "it holds " + std::to_string(frames) + " samples at " + std::to_string(format->rate) + " Hz (" +
           ms_text(static_cast<long double>(frames) * 1000 / rate) + " ms); 512 from " + ms_text(start_ms) +
           " ms are not there";
  }
  for (int i = 0; i < sp::kSamples; ++i) {
    const size_t at = (static_cast<size_t>(first) + static_cast<size_t>(i)) * static_cast<size_t>(format->block);
    const long double v = sample_at(data, at, *format);
    // Can happen with floating-point formats only; the sample number in the message counts from 1.
    if (!std::isfinite(v)) return "sample " + std::to_string(static_cast<size_t>(first) + i + 1) + " is no finite number";
    samples.push_back(v);
  }
  return std::nullopt;
}

}  // namespace qv::qvdat
