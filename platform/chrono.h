// std::chrono durations and clocks for code compiled with CP932 literals.
//
// GCC 12's <chrono> holds the literal "\u00b5s" (the micro sign), which has no
// CP932 form, so any file that includes <chrono> fails to compile under
// -fexec-charset=CP932. <thread> brings the durations, clocks and
// sleep_for without that part; include this header instead of <chrono>.
#pragma once

#include <thread>
