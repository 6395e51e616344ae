/*
 * Turns plotter text into NC text line by line: Convert splits the bytes on LF, drops a trailing
 * CR and passes each line to ConvertLine, which picks the command by its first two characters and
 * reads the rest with a NumberScanner. The converter keeps state from line to line (the scale set
 * by MG, the pen's current height and the height of the next draw), so lines must be converted in
 * file order. Output builds up in out_ and is moved out once at the end.
 */
#include "nc/nc_plot.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/printf_format.h"

namespace tarvik {
namespace {

// Z of a lifted pen; plotter units per millimetre; and the MG value that means a scale of 1 (MG
// 5000 gives 0.5).
constexpr double kPenUpHeight = 50.0;
constexpr double kUnitsPerMm = 100.0;
constexpr double kScaleUnit = 10000.0;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads blank-separated numbers the way "%lf" and "%d" do, without the
// locale; a number that is not there reads as none.
class NumberScanner {
 public:
  explicit NumberScanner(std::string_view text) : text_(text) {}

  std::optional<double> Real() {
    const bool negative = SkipSpaceAndSign();
    if (pos_ >= text_.size()) return std::nullopt;
    const char first = text_[pos_];
    // Requiring a digit or '.' here stops from_chars from taking words such as "inf" or "nan"; the
    // sign is handled above because from_chars takes no '+'.
    if (!((first >= '0' && first <= '9') || first == '.')) return std::nullopt;
    double value = 0.0;
    const auto result = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    pos_ = static_cast<std::size_t>(result.ptr - text_.data());
    return negative ? -value : value;
  }

  std::optional<int> Int() {
    const bool negative = SkipSpaceAndSign();
    long long value = 0;
    std::size_t digits = 0;
    for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_, ++digits) {
      value = value * 10 + (text_[pos_] - '0');
      // Checked after every digit, so a value past int's maximum is refused before it can
      // overflow; this also refuses -2147483648.
      if (value > std::numeric_limits<int>::max()) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
  }

 private:
  bool SkipSpaceAndSign() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      negative = text_[pos_] == '-';
      ++pos_;
    }
    return negative;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

class PlotConverter {
 public:
  // Because pos moves past each LF, a file that ends in LF yields no extra empty line, and empty
  // input yields only the two "%" lines.
  std::string Convert(std::string_view bytes) {
    Emit("%");
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      std::size_t end = bytes.find('\n', pos);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ConvertLine(line);
    }
    Emit("%");
    return std::move(out_);
  }

 private:
  void ConvertLine(std::string_view line) {
    if (line.size() < 2) return;
    const std::string_view command = line.substr(0, 2);
    // Numbers are read from the third character on, so "MO1000 2000" reads the same as "MO 1000
    // 2000".
    NumberScanner numbers(line.substr(2));
    if (command == "MG") {
      const std::optional<double> sx = numbers.Real();
      const std::optional<double> sy = numbers.Real();
      if (!sx || !sy) return;
      scale_x_ = *sx / kScaleUnit;
      scale_y_ = *sy / kScaleUnit;
    } else if (command == "MO") {
      const std::optional<double> x = numbers.Real();
      const std::optional<double> y = numbers.Real();
      if (!x || !y) return;
      // pen_height_ starts as NaN, which compares unequal to everything, so the first MO always
      // emits the Z50 lift.
      if (pen_height_ != kPenUpHeight) {
        Emit(FormatPrintf("G00Z%.2lf", {kPenUpHeight}));
        pen_height_ = kPenUpHeight;
      }
      Emit(FormatPrintf("G00X%.2lfY%.2lf", {X(*x), Y(*y)}));
    } else if (command == "DR") {
      const std::optional<double> x = numbers.Real();
      const std::optional<double> y = numbers.Real();
      if (!x || !y) return;
      // Each draw raises draw_height_ by 1 after its move, so the next DR always finds the pen 1
      // mm too low and emits its own Z line first: DR at Z0, then G01Z1.00 before the next one.
      if (pen_height_ != draw_height_) {
        Emit(FormatPrintf("G01Z%.2lfF1000", {draw_height_}));
        pen_height_ = draw_height_;
      }
      Emit(FormatPrintf("G01X%.2lfY%.2lfZ%.2lfF1000", {X(*x), Y(*y), draw_height_}));
      draw_height_ += 1.0;
    } else if (command == "CI") {
      ConvertArc(numbers);
    }
  }

  // All six coordinates and the direction must be read, or nothing is emitted. The arc leaves
  // pen_height_ and draw_height_ unchanged, so it is cut at whatever height the last MO or DR
  // left.
  void ConvertArc(NumberScanner& numbers) {
    double values[6];
    for (double& value : values) {
      const std::optional<double> read = numbers.Real();
      if (!read) return;
      value = *read;
    }
    const std::optional<int> direction = numbers.Int();
    // Only 1 (clockwise) and 0 are directions; any other value would make
    // a G code that is no arc.
    if (!direction || (*direction != 0 && *direction != 1)) return;
    const double start_x = values[0], start_y = values[1];
    const double centre_x = values[2], centre_y = values[3];
    const double end_x = values[4], end_y = values[5];
    Emit(FormatPrintf("G00X%.2lfY%.2lf", {X(start_x), Y(start_y)}));
    Emit(FormatPrintf("G0%dX%.2lfY%.2lfI%.2lfJ%.2lfF1000",
                      {3 - *direction, X(end_x), Y(end_y), X(centre_x - start_x), Y(centre_y - start_y)}));
  }

  // With the default scale of 1, 1000 plotter units give 10 mm; after MG 5000 the same 1000 units
  // give 5 mm.
  double X(double units) const { return units / kUnitsPerMm * scale_x_; }
  double Y(double units) const { return units / kUnitsPerMm * scale_y_; }

  void Emit(std::string_view line) {
    out_ += line;
    out_ += '\n';
  }

  std::string out_;
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  // None before the first move, so that the first move lifts the pen.
  double pen_height_ = std::numeric_limits<double>::quiet_NaN();
  // Z of the next draw. It starts at 0 and MO never resets it.
  double draw_height_ = 0.0;
};

}  // namespace

// Each call uses a new converter, so no scale or pen height carries over from one file to the
// next.
std::string PlotFileToNcText(std::string_view bytes) { return PlotConverter().Convert(bytes); }

}  // namespace tarvik
