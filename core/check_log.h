// The check log "Tarvik-Check.csv": a diagnostic trace for support.
//
// Started with "/CHECK", the program writes time-stamped lines into it from
// start-up, the parameter readers and the calculation driver, so that a
// user's problem can be followed without a debugger. It is one process-wide
// stream: writing to it is a no-op while it is off, and every call flushes,
// so the file is complete even when the program dies right after.
//
// Lines end in CR LF on disk (a line feed inside a text becomes CR LF too).
// A stamp is the local time as "2024/03/05-09:07:03," (year/month/day-
// hour:minute:second and a comma), so the file opens as CSV with the time in
// the first column.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr std::string_view kCheckLogFileName = "Tarvik-Check.csv";

// Creates (or empties) the check log in the first folder where that works:
// the executable's folder, the user's state folder (created when missing,
// since an installed program's folder is rarely writable), the temporary
// folder. False when none works. An open log is closed first.
bool OpenCheckLog();

// The same over the given folders, in order; folders are not created. For
// tests and for a caller that knows better where the log belongs.
bool OpenCheckLog(const std::vector<std::filesystem::path>& folders);

bool IsCheckLogOn();
void CloseCheckLog();

// The file the log is written to; empty while it is off.
std::filesystem::path CheckLogPath();

// Writes `text`, after a stamp when `stamp` is set, then a line end when
// `line_end` is set. Nothing while the log is off.
void CheckLog(std::string_view text, bool stamp = true, bool line_end = true);

// A stamped "name value" line with the value as "%lf" ("Tolerance 0.010000").
void CheckLogValue(std::string_view name, double value, bool line_end = true);

// A stamped " name value(0xHEX)" line: a leading blank, the value in decimal
// and in hexadecimal ("2024/03/05-09:07:03, Flags 17(0x11)").
void CheckLogInt(std::string_view name, int value, bool line_end = true);

// The readers' convention for a parameter line: a stamp and `key` (such as
// "Param,") without a line end, then the line itself and a line end, so every
// logged line reads date-time, key, line.
void CheckLogParamLine(std::string_view key, std::string_view line);

// The stamp for a broken-down local time: "%d/%2.2d/%2.2d-%2.2d:%2.2d:%2.2d,".
std::string CheckLogStamp(const std::tm& local_time);

}  // namespace tarvik
