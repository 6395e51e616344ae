/*
 * Formats printf-style text from a list of typed arguments instead of C varargs. Format copies the
 * literal text, ParseField reads each conversion, and ArgCursor hands out arguments in order, a
 * '*' width or precision taking one before the value. AsInt, AsReal and AsText turn an argument of
 * another kind, or a missing one, into zero or empty text, so a mismatch still yields text.
 * FormatInteger, FormatReal and FormatText build the body and Pad applies width and alignment.
 * PrintfSignature lists the argument kinds a format consumes, and PrintfCompatible accepts a
 * replacement format only when it consumes the same kinds as the built-in one and has no %n.
 */
#include "core/printf_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/text/cp932.h"

namespace tarvik {
namespace {

// 'hh' gives kChar and 'h' kShort; 'l', 'll', 'L', 'j', 'z' and 't' all give kLong.
enum class Length { kNone, kChar, kShort, kLong };

// One parsed conversion: "%-08.3lf" and the like.
struct Field {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool blank = false;
  bool alt = false;
  int width = 0;
  bool width_arg = false;      // '*'
  int precision = -1;          // -1: none given
  bool precision_arg = false;  // '.*'
  Length length = Length::kNone;
  char conversion = 0;
  std::size_t end = 0;  // position after the conversion character
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits, capping at kMaxPrintfField after each one so the value cannot overflow;
// digits past the cap are still consumed.
int ReadNumber(std::string_view format, std::size_t& at) {
  int value = 0;
  while (at < format.size() && IsDigit(format[at])) {
    value = std::min(value * 10 + (format[at] - '0'), kMaxPrintfField);
    ++at;
  }
  return value;
}

// Any other character where a conversion is expected makes the field invalid.
bool IsConversion(char c) {
  switch (c) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
    case 's': case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
    case 'n': case '%':
      return true;
    default:
      return false;
  }
}

// Parses the conversion whose '%' is at `percent`. False when the text there
// is no valid conversion (it is then written as it stands).
bool ParseField(std::string_view format, std::size_t percent, Field& field) {
  // Reset so that nothing from an earlier conversion carries over.
  field = Field{};
  std::size_t at = percent + 1;
  // Flags may come in any order and repeat; a first '0' is a flag, so "%05d" has the zero flag and
  // width 5.
  for (; at < format.size(); ++at) {
    char c = format[at];
    if (c == '-') {
      field.left = true;
    } else if (c == '0') {
      field.zero = true;
    } else if (c == '+') {
      field.plus = true;
    } else if (c == ' ') {
      field.blank = true;
    } else if (c == '#') {
      field.alt = true;
    } else {
      break;
    }
  }
  if (at < format.size() && format[at] == '*') {
    field.width_arg = true;
    ++at;
  } else {
    field.width = ReadNumber(format, at);
  }
  // A '.' without digits gives precision 0.
  if (at < format.size() && format[at] == '.') {
    ++at;
    if (at < format.size() && format[at] == '*') {
      field.precision_arg = true;
      ++at;
    } else {
      field.precision = ReadNumber(format, at);
    }
  }
  if (at < format.size() && (format[at] == 'h' || format[at] == 'l')) {
    char first = format[at++];
    bool doubled = at < format.size() && format[at] == first;
    if (doubled) ++at;
    field.length = first == 'l' ? Length::kLong : (doubled ? Length::kChar : Length::kShort);
  } else if (at < format.size() &&
             (format[at] == 'L' || format[at] == 'j' || format[at] == 'z' || format[at] == 't')) {
    field.length = Length::kLong;
    ++at;
  }
  // Invalid examples: "%5q", or a '%' at the very end of the format.
  if (at >= format.size() || !IsConversion(format[at])) return false;
  field.conversion = format[at];
  field.end = at + 1;
  return true;
}

// Groups conversions by the argument they take: 's' text, 'f' real, 'n' nothing formatted, 0 for
// "%%" which takes none, and 'd' for the integer conversions and 'c'.
char KindOf(char conversion) {
  switch (conversion) {
    case 's':
      return 's';
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      return 'f';
    case 'n':
      return 'n';
    case '%':
      return 0;
    default:
      return 'd';
  }
}

// Hands out the arguments in order; past the end it gives "missing".
class ArgCursor {
 public:
  explicit ArgCursor(std::span<const PrintfArg> args) : args_(args) {}
  // nullptr past the last argument; the As functions read it as zero or empty.
  const PrintfArg* Next() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

 private:
  std::span<const PrintfArg> args_;
  std::size_t next_ = 0;
};

// A real is truncated toward zero after clamping, so 3.9 gives 3 and -2.5 gives -2; NaN, infinity,
// text and a missing argument give 0.
long long AsInt(const PrintfArg* arg) {
  if (arg == nullptr) return 0;
  switch (arg->kind()) {
    case PrintfArg::Kind::kInt:
      return arg->int_value();
    case PrintfArg::Kind::kReal: {
      double value = arg->real_value();
      if (!std::isfinite(value)) return 0;
      constexpr double kLimit = 9.2e18;  // inside long long either way
      return static_cast<long long>(std::clamp(value, -kLimit, kLimit));
    }
    case PrintfArg::Kind::kText:
      break;
  }
  return 0;
}

double AsReal(const PrintfArg* arg) {
  if (arg == nullptr) return 0.0;
  if (arg->kind() == PrintfArg::Kind::kReal) return arg->real_value();
  if (arg->kind() == PrintfArg::Kind::kInt) return static_cast<double>(arg->int_value());
  return 0.0;
}

std::string_view AsText(const PrintfArg* arg) {
  if (arg == nullptr || arg->kind() != PrintfArg::Kind::kText) return {};
  return arg->text_value();
}

// Writes sign, prefix and body into `out`, padded to the width.
void Pad(std::string& out, const Field& field, std::string_view sign, std::string_view prefix,
         std::string_view body, bool zero_pad) {
  // Fill is what the width asks beyond the text: width 6 with sign "-" and body "42" gives 3.
  std::size_t length = sign.size() + prefix.size() + body.size();
  std::size_t fill = field.width > static_cast<int>(length) ? field.width - length : 0;
  // Left alignment wins over zero padding. Zeros go between sign or prefix and the body: "%05d" of
  // -42 gives "-0042".
  if (field.left) {
    out.append(sign).append(prefix).append(body).append(fill, ' ');
  } else if (zero_pad) {
    out.append(sign).append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(sign).append(prefix).append(body);
  }
}

std::string_view SignFor(bool negative, const Field& field) {
  if (negative) return "-";
  if (field.plus) return "+";
  if (field.blank) return " ";
  return "";
}

// Signed conversions narrow to signed char or short for 'hh' and 'h', so "%hhd" of 200 gives -56;
// the other conversions reinterpret the value as unsigned of the given length.
void FormatInteger(std::string& out, const Field& field, long long value) {
  bool is_signed = field.conversion == 'd' || field.conversion == 'i';
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (is_signed) {
    if (field.length == Length::kChar) value = static_cast<signed char>(value);
    if (field.length == Length::kShort) value = static_cast<short>(value);
    negative = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even of the most negative value.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else if (field.length == Length::kChar) {
    magnitude = static_cast<unsigned char>(value);
  } else if (field.length == Length::kShort) {
    magnitude = static_cast<unsigned short>(value);
  } else if (field.length == Length::kNone && value >= std::numeric_limits<int>::min() &&
             value <= static_cast<long long>(std::numeric_limits<unsigned int>::max())) {
    // Without a length, a value in the int or unsigned int range is read as 32 bits, so "%u" of -1
    // gives 4294967295; other values keep all 64 bits.
    magnitude = static_cast<unsigned int>(value);
  } else {
    magnitude = static_cast<std::uint64_t>(value);
  }

  int base = 10;
  if (field.conversion == 'o') base = 8;
  if (field.conversion == 'x' || field.conversion == 'X') base = 16;
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
  std::string digits(buffer, result.ptr);
  if (field.conversion == 'X') std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  // Precision 0 with the value 0 prints no digits, only padding.
  if (field.precision == 0 && magnitude == 0) digits.clear();
  // Precision is a minimum digit count: "%.3d" of 7 gives "007".
  if (field.precision > static_cast<int>(digits.size())) digits.insert(0, field.precision - digits.size(), '0');
  std::string_view prefix;
  // '#' with 'o' makes sure of a leading zero: 8 gives "010", and 0 at precision 0 gives "0".
  if (field.alt && field.conversion == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');
  if (field.alt && magnitude != 0 && field.conversion == 'x') prefix = "0x";
  if (field.alt && magnitude != 0 && field.conversion == 'X') prefix = "0X";
  std::string_view sign = is_signed ? SignFor(negative, field) : std::string_view();
  // A precision turns zero padding off: "%08.3d" of 5 gives five blanks and "005".
  Pad(out, field, sign, prefix, digits, field.zero && !field.left && field.precision < 0);
}

std::string ToChars(double value, std::chars_format format, int precision) {
  // The longest fixed form of a double has 309 digits before the point.
  std::string buffer(340 + static_cast<std::size_t>(precision), '\0');
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
  // On failure the digits are "0".
  if (result.ec != std::errc()) return "0";
  buffer.resize(result.ptr - buffer.data());
  return buffer;
}

// Drops trailing zeros of the fraction (and a point left alone), in front of
// an exponent when there is one: what %g does without '#'.
void StripTrailingZeros(std::string& digits) {
  // Examples: "1.500000e+01" gives "1.5e+01", and "2.000" gives "2".
  std::size_t exponent = digits.find('e');
  std::size_t end = exponent == std::string::npos ? digits.size() : exponent;
  // Without a point the trailing zeros are integer digits and stay.
  if (digits.find('.') == std::string::npos) return;
  std::size_t cut = end;
  while (cut > 0 && digits[cut - 1] == '0') --cut;
  if (cut > 0 && digits[cut - 1] == '.') --cut;
  digits.erase(cut, end - cut);
}

// The digits of a finite, non-negative value for f, e or g.
std::string RealDigits(double magnitude, char conversion, int precision, bool alt) {
  // Setting bit 0x20 lowercases the ASCII letter, so 'G' reads as 'g'.
  char lower = static_cast<char>(conversion | 0x20);
  if (precision < 0) precision = 6;
  std::string digits;
  if (lower == 'f') {
    digits = ToChars(magnitude, std::chars_format::fixed, precision);
  } else if (lower == 'e') {
    digits = ToChars(magnitude, std::chars_format::scientific, precision);
  } else {
    // %g precision counts significant digits, and 0 counts as 1.
    int significant = precision == 0 ? 1 : precision;
    int exponent = 0;
    // Rounding can raise the exponent: with 6 significant digits 999999.7 rounds to 1.00000e+06,
    // so the exponent is 6, not 5, and the result is "1e+06".
    if (magnitude != 0.0) {
      // The exponent after rounding to the significant digits decides the form.
      std::string probe = ToChars(magnitude, std::chars_format::scientific, significant - 1);
      std::size_t e = probe.find('e');
      // from_chars takes no leading '+', so it is skipped; a '-' is parsed with the digits.
      std::from_chars(probe.data() + e + 1 + (probe[e + 1] == '+' ? 1 : 0), probe.data() + probe.size(), exponent);
    }
    // Fixed form when -4 <= exponent < significant digits, with significant - 1 - exponent
    // decimals: 123.456 gives exponent 2 and 3 decimals, "123.456"; 0.00001 gives exponent -5 and
    // "1e-05".
    if (significant > exponent && exponent >= -4) {
      digits = ToChars(magnitude, std::chars_format::fixed, significant - 1 - exponent);
    } else {
      digits = ToChars(magnitude, std::chars_format::scientific, significant - 1);
    }
    // '#' keeps the trailing zeros.
    if (!alt) StripTrailingZeros(digits);
  }
  // '#' always shows a point, in front of any exponent: "%#.0f" of 3 gives "3.".
  if (alt && digits.find('.') == std::string::npos) {
    std::size_t e = digits.find('e');
    digits.insert(e == std::string::npos ? digits.size() : e, 1, '.');
  }
  return digits;
}

void FormatReal(std::string& out, const Field& field, double value) {
  bool upper = field.conversion == 'F' || field.conversion == 'E' || field.conversion == 'G';
  // The sign comes from the sign bit, so -0.0 prints as "-0.000000".
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);
  std::string digits;
  bool finite = std::isfinite(value);
  if (!finite) {
    digits = std::isnan(value) ? "nan" : "inf";
  } else {
    digits = RealDigits(magnitude, field.conversion, field.precision, field.alt);
  }
  // Upper-case conversions upper-case everything, the 'e' and "inf" or "nan" too.
  if (upper) std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  // Zero padding applies only to finite values.
  Pad(out, field, SignFor(negative, field), {}, digits, finite && field.zero && !field.left);
}

void FormatText(std::string& out, const Field& field, std::string_view text) {
  std::string cut;
  // Precision is a byte limit, cut on a character boundary: "%.3s" of "abcdef" gives "abc".
  if (field.precision >= 0 && static_cast<std::size_t>(field.precision) < text.size()) {
    cut = text::TruncateToBytes(text, field.precision);
    text = cut;
  }
  Pad(out, field, {}, {}, text, false);
}

std::string Format(std::string_view format, std::span<const PrintfArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  ArgCursor cursor(args);
  std::size_t at = 0;
  while (at < format.size()) {
    // '%' (0x25) is never the trail byte of a double-byte character, so the
    // literal text can be copied without walking its characters.
    std::size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) {
      out.append(format.substr(at));
      break;
    }
    out.append(format.substr(at, percent - at));
    Field field;
    // An invalid conversion writes its '%' alone and scanning resumes right after it, so "%q"
    // comes out as "%q".
    if (!ParseField(format, percent, field)) {
      out.push_back('%');
      at = percent + 1;
      continue;
    }
    at = field.end;
    if (field.conversion == '%') {
      out.push_back('%');
      continue;
    }
    if (field.width_arg) {
      long long width = AsInt(cursor.Next());
      // A negative '*' width means left alignment with its absolute value; the most negative value
      // cannot be negated and goes straight to the cap.
      if (width < 0) {
        field.left = true;
        width = width == std::numeric_limits<long long>::min() ? kMaxPrintfField : -width;
      }
      field.width = static_cast<int>(std::min<long long>(width, kMaxPrintfField));
    }
    if (field.precision_arg) {
      long long precision = AsInt(cursor.Next());
      // A negative '*' precision counts as none given.
      field.precision = precision < 0 ? -1 : static_cast<int>(std::min<long long>(precision, kMaxPrintfField));
    }
    // The value comes after any width and precision arguments, the order PrintfSignature lists.
    const PrintfArg* arg = cursor.Next();
    switch (KindOf(field.conversion)) {
      case 'n':
        break;  // never honoured: it would write into the caller's memory
      case 's':
        FormatText(out, field, AsText(arg));
        break;
      case 'f':
        FormatReal(out, field, AsReal(arg));
        break;
      default:
        // %c prints the low byte of the integer, nothing but padding for a zero byte, and ignores
        // the precision.
        if (field.conversion == 'c') {
          char byte = static_cast<char>(AsInt(arg));
          Field one_byte = field;
          one_byte.precision = -1;
          FormatText(out, one_byte, byte == '\0' ? std::string_view() : std::string_view(&byte, 1));
        } else {
          FormatInteger(out, field, AsInt(arg));
        }
        break;
    }
  }
  return out;
}

}  // namespace

std::string FormatPrintf(std::string_view format, std::initializer_list<PrintfArg> args) {
  return Format(format, std::span<const PrintfArg>(args.begin(), args.size()));
}

std::string FormatPrintf(std::string_view format, const std::vector<PrintfArg>& args) {
  return Format(format, std::span<const PrintfArg>(args));
}

// Mirrors the walk of Format, so the kinds line up with the arguments it consumes: "%*.*f %s %%"
// gives d, d, f, s.
std::vector<char> PrintfSignature(std::string_view format) {
  std::vector<char> kinds;
  std::size_t at = 0;
  while ((at = format.find('%', at)) != std::string_view::npos) {
    Field field;
    if (!ParseField(format, at, field)) {
      ++at;
      continue;
    }
    at = field.end;
    if (field.conversion == '%') continue;
    if (field.width_arg) kinds.push_back('d');
    if (field.precision_arg) kinds.push_back('d');
    kinds.push_back(KindOf(field.conversion));
  }
  return kinds;
}

bool PrintfCompatible(std::string_view builtin, std::string_view replacement) {
  std::vector<char> theirs = PrintfSignature(replacement);
  // A replacement containing %n is refused whatever the built-in format is.
  if (std::find(theirs.begin(), theirs.end(), 'n') != theirs.end()) return false;
  // "%5d mm" can replace "%d mm", and "%c" can replace "%d" since both take 'd'; "%s" cannot
  // replace "%d".
  return theirs == PrintfSignature(builtin);
}

}  // namespace tarvik
