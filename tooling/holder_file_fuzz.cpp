// libFuzzer target: any bytes as a holder file; counts stay bounded, no
// part index outside 0 to 9 survives, and profiles stay within their limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ui_port.h"
#include "tooling/holder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvik::BatchUiPort quiet(nullptr);
  tarvik::ScopedUiPort scope(quiet);
  tarvik::KtToolFileLines lines(std::string(reinterpret_cast<const char*>(data), size));
  tarvik::KtHolderLib lib;
  lib.Read(lines);
  if (lib.HolderCount() > tarvik::kMaxHolders || lib.SetCount() > tarvik::kMaxHolderSets) __builtin_trap();
  for (int i = 0; i < lib.HolderCount(); ++i) {
    for (const tarvik::KtHolderSeg& seg : lib.Holder(i).segs) {
      if (seg.part < 0 || seg.part >= tarvik::kHolderPartCount) __builtin_trap();
    }
    if (lib.HolderProfile(lib.Holder(i).name, 10, 200).entries.size() > 200) __builtin_trap();
  }
  for (int i = 0; i < lib.SetCount(); ++i) {
    tarvik::KtProfile profile = lib.SetProfile(lib.Set(i).name, 10, 200);
    if (profile.entries.size() > 200) __builtin_trap();
    for (const auto& entry : profile.entries) {
      if (entry.part_bit & 0x30000000u) __builtin_trap();
    }
  }
  return 0;
}
