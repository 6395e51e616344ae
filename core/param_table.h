// Declaring the keys of a parameter file once, for both reading and writing.
//
// An owner of a file lists its keys in a ParamTable: the key, the field of
// the record it sets, and how a read value is limited. The table then reads a
// line ("KEY = value": the first key whose prefix, with the blank, "=" and
// blank, starts the line wins, in the table's order) and writes all keys in
// the same order. An unreadable number leaves its field as it was; a matched
// line is consumed even then. Keys that are not plain fields (one key of an
// array, a value computed on writing) use ParamTable::Custom.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/text/cp932.h"
#include "core/text/number.h"
#include "core/text_file.h"

namespace tarvik {

// How a value read from a file is brought into its allowed range.
struct ParamLimit {
  enum Kind { kNone, kRange, kFlag, kMaxBytes };
  Kind kind = kNone;
  double low = 0;
  double high = 0;
  std::size_t max_bytes = 0;

  // Clamped into [low, high].
  static ParamLimit Range(double low, double high) { return {kRange, low, high, 0}; }
  // Every non-zero value means 1.
  static ParamLimit Flag() { return {kFlag, 0, 1, 0}; }
  // A string cut to at most `bytes` bytes on a character boundary.
  static ParamLimit MaxBytes(std::size_t bytes) { return {kMaxBytes, 0, 0, bytes}; }

  int Apply(int value) const;
  double Apply(double value) const;
  std::string Apply(std::string value) const;
};

enum class ParamType { kInt, kReal, kString };

template <class T>
class ParamTable {
 public:
  // A key whose reading and formatting the owner writes itself.
  struct CustomField {
    ParamType type;
    std::function<void(T&, std::string_view value)> read;
    std::function<std::string(const T&)> format;
  };
  using Field = std::variant<int T::*, double T::*, std::string T::*, bool T::*, CustomField>;

  struct Entry {
    Entry(std::string key, int T::*field, ParamLimit limit = {}) : Entry(std::move(key), Field(field), limit) {}
    Entry(std::string key, double T::*field, ParamLimit limit = {}) : Entry(std::move(key), Field(field), limit) {}
    Entry(std::string key, std::string T::*field, ParamLimit limit = {})
        : Entry(std::move(key), Field(field), limit) {}
    Entry(std::string key, bool T::*field) : Entry(std::move(key), Field(field), ParamLimit::Flag()) {}
    Entry(std::string key, CustomField field) : Entry(std::move(key), Field(std::move(field)), {}) {}

    std::string key;
    std::string prefix;  // key, blank, "=", blank
    Field field;
    ParamLimit limit;

    ParamType type() const;

   private:
    Entry(std::string key_text, Field field_value, ParamLimit limit_value)
        : key(std::move(key_text)), prefix(key + " = "), field(std::move(field_value)), limit(limit_value) {}
  };

  static CustomField Custom(ParamType type, std::function<void(T&, std::string_view)> read,
                            std::function<std::string(const T&)> format) {
    return CustomField{type, std::move(read), std::move(format)};
  }

  ParamTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  // Reads `line` into `object` when a key of the table matches it. Returns
  // the matched entry, or nullptr when no key matches.
  const Entry* ReadLine(std::string_view line, T& object) const {
    for (const Entry& entry : entries_) {
      if (line.substr(0, entry.prefix.size()) == entry.prefix) {
        ReadValue(entry, line.substr(entry.prefix.size()), object);
        return &entry;
      }
    }
    return nullptr;
  }

  // Writes every key in the table's order.
  void Write(KtTextFile& file, const T& object) const {
    for (const Entry& entry : entries_) WriteEntry(file, entry, object);
  }

  // The value of one key as the file would hold it.
  std::string Format(const Entry& entry, const T& object) const {
    return std::visit(
        [&](const auto& field) -> std::string {
          using F = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<F, int T::*>) return text::FormatInt(object.*field);
          else if constexpr (std::is_same_v<F, bool T::*>) return text::FormatInt((object.*field) ? 1 : 0);
          else if constexpr (std::is_same_v<F, double T::*>) return text::FormatReal(object.*field);
          else if constexpr (std::is_same_v<F, std::string T::*>) return object.*field;
          else return field.format(object);
        },
        entry.field);
  }

  void WriteEntry(KtTextFile& file, const Entry& entry, const T& object) const {
    file.WriteString(entry.key, Format(entry, object));
  }

  const Entry* Find(std::string_view key) const {
    for (const Entry& entry : entries_) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static void ReadValue(const Entry& entry, std::string_view value, T& object) {
    std::visit(
        [&](const auto& field) {
          using F = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<F, int T::*>) {
            if (auto number = text::ParseIntPrefix(value)) object.*field = entry.limit.Apply(*number);
          } else if constexpr (std::is_same_v<F, bool T::*>) {
            if (auto number = text::ParseIntPrefix(value)) object.*field = *number != 0;
          } else if constexpr (std::is_same_v<F, double T::*>) {
            if (auto number = text::ParseRealPrefix(value)) object.*field = entry.limit.Apply(*number);
          } else if constexpr (std::is_same_v<F, std::string T::*>) {
            object.*field = entry.limit.Apply(std::string(value));
          } else {
            field.read(object, value);
          }
        },
        entry.field);
  }

  std::vector<Entry> entries_;
};

template <class T>
ParamType ParamTable<T>::Entry::type() const {
  return std::visit(
      [](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, int T::*> || std::is_same_v<F, bool T::*>) return ParamType::kInt;
        else if constexpr (std::is_same_v<F, double T::*>) return ParamType::kReal;
        else if constexpr (std::is_same_v<F, std::string T::*>) return ParamType::kString;
        else return f.type;
      },
      field);
}

}  // namespace tarvik
