// printf-style formatting for message texts and report lines.
//
// The texts of the message file are printf formats written by people
// ("[NO:%d]", "[%d / %d] 終了処理 ..."), so they are formatted here instead of
// by the C library: the process locale never changes a number (a German
// desktop still gets "0.5", not "0,5"), a missing or unsuitable argument
// cannot crash, and "%n" is never honoured.
//
// Conversions: d i u o x X c s f F e E g G and "%%", with the flags - 0 + blank
// #, a width and a precision (digits or '*', which takes an integer argument),
// and the length modifiers hh h l ll L j z t (so "%lf" and "%le" work). A '%'
// that does not start a valid conversion is written as it stands ("100% OK").
//
// Arguments are values, not C types:
// - %d and %i write the whole value (a long long is never cut to an int);
//   %u %o %x %X without a length modifier show a value that fits in 32 bits as
//   a C unsigned int would (-1 gives FFFFFFFF), with "l" or "ll" as 64 bits.
// - An integer given to %f %e %g is taken as its real value, a real given to an
//   integer conversion as its whole part (truncated); a text given to a number
//   conversion writes 0, a number given to %s writes nothing, and a missing
//   argument writes 0 or nothing the same way.
// - %s precision cuts a text on a CP932 character boundary, never inside a
//   double-byte character; widths and precisions count bytes.
// - %c writes one byte; a zero %c writes nothing, so a text never holds NUL.
// - Widths and precisions above kMaxPrintfField are taken as kMaxPrintfField,
//   so a hostile message file cannot ask for gigabytes.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr int kMaxPrintfField = 4096;

// One argument of FormatPrintf: an integer, a real or a text (CP932 bytes,
// not copied: it must outlive the call, as a temporary in the call does).
class PrintfArg {
 public:
  enum class Kind { kInt, kReal, kText };

  template <std::integral T>
  PrintfArg(T value) : kind_(Kind::kInt), int_(static_cast<long long>(value)) {}
  template <std::floating_point T>
  PrintfArg(T value) : kind_(Kind::kReal), real_(static_cast<double>(value)) {}
  PrintfArg(std::string_view text) : kind_(Kind::kText), text_(text) {}
  PrintfArg(const std::string& text) : kind_(Kind::kText), text_(text) {}
  PrintfArg(const char* text) : kind_(Kind::kText), text_(text != nullptr ? std::string_view(text) : std::string_view()) {}

  Kind kind() const { return kind_; }
  long long int_value() const { return int_; }
  double real_value() const { return real_; }
  std::string_view text_value() const { return text_; }

 private:
  Kind kind_;
  long long int_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

std::string FormatPrintf(std::string_view format, std::initializer_list<PrintfArg> args);
std::string FormatPrintf(std::string_view format, const std::vector<PrintfArg>& args);

// The kinds of the arguments `format` takes, in order: 'd' for d i u o x X c
// (and for a '*' width or precision), 'f' for f F e E g G (with or without
// "l"), 's' for s, 'n' for n. Exactly the arguments FormatPrintf consumes.
std::vector<char> PrintfSignature(std::string_view format);

// True when `replacement` can stand in for `builtin` as a format: both take
// the same kinds of arguments in the same order, and `replacement` holds no
// "%n". A message file's text that fails this is not used.
bool PrintfCompatible(std::string_view builtin, std::string_view replacement);

}  // namespace tarvik
