/*
 * Converts between calendar fields and an unsigned count of seconds since 1970. Splitting a count
 * works in years that start on 1 March, so a leap day falls at the end of its year. The reverse
 * sums whole days and then the time of day, and mktime first normalises its signed fields so that
 * they index the month table within bounds.
 */
#include "shared/timeutils/timeutils.h"

namespace {

// Days before each month of a common year.
const uint16_t days_since_jan1[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Month lengths of a year that starts on 1 March, so February comes last.
const uint8_t days_in_month_from_march[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// C++ division truncates toward zero, so a quotient of mixed signs with a remainder is lowered by
// one: -1 over 60 gives -1, and floor_mod then gives 59.
int32_t floor_div(int32_t a, int32_t b) {
    int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t floor_mod(int32_t a, int32_t b) {
    return a - floor_div(a, b) * b;
}

} // namespace

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

// month must be 1..12, since it indexes the table unchecked.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    return month == 2 && timeutils_is_leap_year(year) ? days + 1 : days;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day + days_since_jan1[month - 1];
    return month > 2 && timeutils_is_leap_year(year) ? yday + 1 : yday;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second) {
    // The quotient counts leap days of earlier years; timeutils_year_day adds this year's. For 1
    // January 1970 the sum is 719050 + 0 + 1 - 719051 = 0.
    uint32_t days = year * 365 + (year - 1969) / 4 + timeutils_year_day(year, month, day) - 719051;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t in_day = seconds % 86400;
    tm->tm_hour = uint8_t(in_day / 3600);
    tm->tm_min = uint8_t(in_day / 60 % 60);
    tm->tm_sec = uint8_t(in_day % 60);
    uint32_t days = seconds / 86400;
    tm->tm_wday = uint8_t((days + 3) % 7); // 1970-01-01 was a Thursday
    uint32_t d = days + 671;               // days since 1968-03-01
    uint32_t y = (d % 1461) / 365;
    // On day 1460 of a cycle the division gives 4; with y = 3, left is 365, and the month loop
    // ends at m = 11 with 28 left, 29 February.
    if (y == 4) {
        y = 3; // 29 February ends the four-year cycle
    }
    uint32_t year = 1968 + y + 4 * (d / 1461);
    uint32_t left = (d % 1461) - 365 * y;
    uint32_t m = 0;
    while (left >= days_in_month_from_march[m]) {
        left -= days_in_month_from_march[m];
        m++;
    }
    uint32_t month = m >= 10 ? m - 9 : m + 3;
    // January and February belong to the year after the March that began the count.
    if (m >= 10) {
        year++;
    }
    tm->tm_year = uint16_t(year);
    tm->tm_mon = uint8_t(month);
    tm->tm_mday = uint8_t(left + 1);
    tm->tm_yday = uint16_t(timeutils_year_day(year, month, left + 1));
}

uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                               int32_t seconds) {
    // Carries run from seconds upward, because each one changes the next field.
    minutes += floor_div(seconds, 60);
    seconds = floor_mod(seconds, 60);
    hours += floor_div(minutes, 60);
    minutes = floor_mod(minutes, 60);
    day += floor_div(hours, 24);
    hours = floor_mod(hours, 24);
    // Months are shifted to count from 0 for the carry: month 0 becomes December of the previous
    // year.
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    // Day 0 of March 2024 becomes 29 February.
    while (day <= 0) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        day += int32_t(timeutils_days_in_month(uint32_t(year), uint32_t(month)));
    }
    for (;;) {
        int32_t length = int32_t(timeutils_days_in_month(uint32_t(year), uint32_t(month)));
        if (day <= length) {
            break;
        }
        day -= length;
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970(uint32_t(year), uint32_t(month), uint32_t(day), uint32_t(hours),
                                        uint32_t(minutes), uint32_t(seconds));
}
