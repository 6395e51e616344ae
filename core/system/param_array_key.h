// A key of a parameter table that stands for one item of an array field
// (SECTION-DIST0 .. SECTION-DIST5, CALC-CELL-01 .. CALC-CELL-08, ...).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "core/param_table.h"
#include "core/text/number.h"

namespace tarvik {

// Builds a custom field bound to one element of an array member. The setter parses a numeric
// prefix of the text and stores it after the limit. A value with no parsable prefix leaves the
// item unchanged. The getter formats the current element.
template <class T, class V, std::size_t N>
typename ParamTable<T>::CustomField ArrayItemKey(std::array<V, N> T::*array, std::size_t index,
                                                 ParamLimit limit = {}) {
  if constexpr (std::is_same_v<V, double>) {
    return ParamTable<T>::Custom(
        ParamType::kReal,
        [array, index, limit](T& object, std::string_view value) {
          if (auto number = text::ParseRealPrefix(value)) (object.*array)[index] = limit.Apply(*number);
        },
        [array, index](const T& object) { return text::FormatReal((object.*array)[index]); });
  } else {
    // Only double and int element types are accepted; any other element type fails to compile
    // here.
    static_assert(std::is_same_v<V, int>);
    return ParamTable<T>::Custom(
        ParamType::kInt,
        [array, index, limit](T& object, std::string_view value) {
          if (auto number = text::ParseIntPrefix(value)) (object.*array)[index] = limit.Apply(*number);
        },
        [array, index](const T& object) { return text::FormatInt((object.*array)[index]); });
  }
}

}  // namespace tarvik
