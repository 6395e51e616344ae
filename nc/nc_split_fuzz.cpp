// libFuzzer target: any bytes as an NC file to split, in every ATC mode,
// with and without splitting; the parts must be consecutive runs of the
// input's lines within the program limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nc/nc_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tarvik::KtMachineGeneral machine;
  machine.atc_code = "M98P9000";
  for (int mode = 0; mode <= 2; ++mode) {
    machine.atc_mode = mode;
    for (bool split : {false, true}) {
      const tarvik::NCSplitResult result = tarvik::SplitNCText(bytes, machine, split);
      if (result.parts.size() > static_cast<std::size_t>(tarvik::kNcMaxSplitPrograms)) __builtin_trap();
      std::uint32_t next_line = 1;
      std::size_t next_byte = 0;
      for (const tarvik::NCSplitPart& part : result.parts) {
        if (part.first_line != next_line || part.byte_begin != next_byte) __builtin_trap();
        if (part.byte_end < part.byte_begin || part.byte_end > bytes.size()) __builtin_trap();
        next_line += part.line_count;
        next_byte = part.byte_end;
      }
      if (!result.limit_reached && next_byte != bytes.size() && !result.parts.empty()) __builtin_trap();
    }
  }
  return 0;
}
