// The outcome of an operating-system call: success, or the reason it failed.
#pragma once

#include <string>
#include <utility>

namespace tarvik::platform {

struct Status {
  bool ok = true;
  // Why it failed, in plain English from the C library (never localised),
  // without the file name: the caller names the file in its own message.
  std::string reason;

  static Status Ok() { return {}; }
  static Status Fail(std::string why) { return {false, std::move(why)}; }
  // Failure with the text of an errno value.
  static Status FromErrno(int error_number);
  explicit operator bool() const { return ok; }
};

}  // namespace tarvik::platform
