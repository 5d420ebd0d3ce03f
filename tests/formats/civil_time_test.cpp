// Seconds since 1970 as a UTC calendar date, across leap days, century years
// and times before 1970.

#include <gtest/gtest.h>

#include "formats/civil_time.h"

TEST(CivilTime, GivesTheCalendarDate) {
    struct Case {
        int64_t seconds;
        formats::CivilTime t;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {951868798, {2000, 2, 29, 23, 59, 58}},  // a leap day of a year divisible by 400
        {4107542400, {2100, 3, 1, 0, 0, 0}},     // 2100 has no 29 February
        {13574563200, {2400, 2, 29, 0, 0, 0}},
        {1053166272, {2003, 5, 17, 10, 11, 12}},
        {-2208988800, {1900, 1, 1, 0, 0, 0}},
        {253402300799, {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        const formats::CivilTime t = formats::civil_time(c.seconds);
        EXPECT_EQ(t.year, c.t.year) << c.seconds;
        EXPECT_EQ(t.month, c.t.month) << c.seconds;
        EXPECT_EQ(t.day, c.t.day) << c.seconds;
        EXPECT_EQ(t.hour, c.t.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.t.minute) << c.seconds;
        EXPECT_EQ(t.second, c.t.second) << c.seconds;
    }
}
