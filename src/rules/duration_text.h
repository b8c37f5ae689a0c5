#pragma once
// Elapsed times in the log as Go prints a time.Duration: "850ns", "1.5µs",
// "12.345678ms", "2.5s", "1m30s", "1h0m5s".

#include <chrono>
#include <string>

namespace rules {

std::string durationText(std::chrono::nanoseconds elapsed);

}  // namespace rules
