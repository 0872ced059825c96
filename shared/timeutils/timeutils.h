// Calendar arithmetic between seconds since 1970-01-01 and dates, valid from
// 1970 to 2099: every year divisible by 4 is a leap year, and seconds are an
// unsigned 32-bit count.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year;
    uint8_t tm_mon;  // 1..12
    uint8_t tm_mday; // 1..31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;  // 0 = Monday
    uint16_t tm_yday; // 1 = 1 January
};

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second);
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);
// Out-of-range fields (negative ones too) are carried into the next larger
// one first.
uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                               int32_t seconds);
