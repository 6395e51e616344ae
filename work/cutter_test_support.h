// Test helpers for cutter sets.
#pragma once

#include <string>

#include "work/cutter_set.h"

namespace tarvik::testing {

// A flat end mill without a holder and without the stick-out search:
// diameter, cutting edge, reach and whole length in mm.
inline KtCutterInputs FlatMillInputs(const std::string& name, double diam, double edge, double real_len,
                                     double length) {
  KtCutterInputs in;
  in.tool.name = name;
  in.tool.type = static_cast<int>(KtToolType::Flat);
  in.tool.diam = diam;
  in.tool.edge = edge;
  in.tool.real_len = real_len;
  in.tool.length = length;
  in.stick_out_search = false;
  return in;
}

}  // namespace tarvik::testing
