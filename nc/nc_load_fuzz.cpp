// libFuzzer target: any bytes as an NC file, loaded into lines; every line
// tokenized in both dialects and every word read by the number rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nc/nc_data.h"
#include "nc/nc_number.h"
#include "nc/nc_tokenize.h"

namespace {

int KeywordForFuzz(std::string_view rest) {
  if (rest.starts_with("L ")) return 2;
  if (rest.starts_with("BLK")) return -1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tarvik::KtNCData program;
  if (program.LoadTextBytes(bytes, "fuzz.nc") != tarvik::kNcLoadOk) return 0;
  static tarvik::NCWords words;
  for (std::size_t i = 0; i < program.block_count(); ++i) {
    const std::string_view line = program.LineText(i);
    if (line.empty() || line.size() > tarvik::kNcMaxLineBytes) __builtin_trap();
    for (int dialect : {tarvik::kNcIso, tarvik::kNcConversational}) {
      const int count = tarvik::Tokenize(line, dialect, words, KeywordForFuzz);
      if (count > tarvik::kNcMaxWords) __builtin_trap();
      for (int w = 0; w < count; ++w) {
        const std::string_view word = words.word(w);
        if (word.empty() || word.size() > tarvik::kNcMaxWordBytes) __builtin_trap();
        for (int type = 0; type <= 2; ++type) {
          const tarvik::NCCoordinate value = tarvik::ReadCoordinate(word.substr(1), type);
          if (value.status != tarvik::NCNumberStatus::kValid) continue;
          // A value read is on the 0.001 mm grid: its mm give its count back.
          const std::optional<tarvik::NCValue> again = tarvik::NCValue::FromMm(value.value.value());
          if (!again || again->units != value.value.units) __builtin_trap();
        }
        (void)tarvik::ReadIntegerWord(word.substr(1));
      }
    }
  }
  return 0;
}
