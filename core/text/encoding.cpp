#include "core/text/encoding.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace tarvik::text {
namespace {

// One iconv descriptor per direction and thread, opened on first use.
class Converter {
 public:
  // `skip` tells how many bytes of the input form the character that could
  // not be converted, so that one character gives one replacement.
  using SkipLength = std::size_t (*)(const char* at, std::size_t left);

  Converter(const char* to, const char* from, SkipLength skip) : cd_(iconv_open(to, from)), skip_(skip) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; an invalid or unconvertible sequence either fails the
  // whole conversion or, when `replacement` is set, is replaced by it.
  std::optional<std::string> Convert(std::string_view in, const char* replacement) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char buffer[1024];
    while (src_left > 0) {
      char* dst = buffer;
      std::size_t dst_left = sizeof(buffer);
      std::size_t done = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, dst - buffer);
      if (done != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut at the end): skip the character.
      if (replacement == nullptr) return std::nullopt;
      out += replacement;
      std::size_t skipped = skip_(src, src_left);
      src += skipped;
      src_left -= skipped;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
  SkipLength skip_;
};

std::size_t Cp932CharLength(const char* at, std::size_t left) {
  auto lead = static_cast<unsigned char>(*at);
  bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  return double_byte && left >= 2 ? 2 : 1;
}

// The length of a well-formed UTF-8 sequence at `at`, else 1.
std::size_t Utf8CharLength(const char* at, std::size_t left) {
  auto lead = static_cast<unsigned char>(*at);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
  if (lead >= 0xF5 || length > left) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

Converter& ToUtf8() {
  thread_local Converter converter("UTF-8", "CP932", Cp932CharLength);
  return converter;
}

Converter& ToCp932() {
  thread_local Converter converter("CP932", "UTF-8", Utf8CharLength);
  return converter;
}

}  // namespace

std::optional<std::string> TryCp932ToUtf8(std::string_view cp932) {
  return ToUtf8().Convert(cp932, nullptr);
}

std::optional<std::string> TryUtf8ToCp932(std::string_view utf8) {
  return ToCp932().Convert(utf8, nullptr);
}

std::string Cp932ToUtf8(std::string_view cp932) { return *ToUtf8().Convert(cp932, "?"); }

std::string Utf8ToCp932(std::string_view utf8) { return *ToCp932().Convert(utf8, "?"); }

}  // namespace tarvik::text
