// Sets the process's time zone (TZ) for one test and restores it after.
// POSIX zone strings ("CET-1CEST,M3.5.0,M10.5.0/3") need no zone database.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ruxo::test {

class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneGuard() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::optional<std::string> old_;
};

// Zones the tests use: central Europe and the US east coast with their
// daylight saving rules, and a zone with a 45-minute offset.
inline constexpr const char* kZoneBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kZoneNewYork = "EST5EDT,M3.2.0,M11.1.0";
inline constexpr const char* kZoneKathmandu = "<+0545>-5:45";

}  // namespace ruxo::test
