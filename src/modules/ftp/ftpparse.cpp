/*
 * Sorts a directory-listing line by its first byte; one that fits neither EPLF nor ls is tried as
 * VMS if it holds a semicolon, then as MS-DOS if it starts with a digit. The branches walk the
 * line with two indexes, i at the start of a field and j at its end, and turn dates into seconds
 * through totai, or guesstai when the year is absent. Names and ids point into the caller's
 * buffer, so the record is usable only while that buffer lives. The clock and the remembered year
 * are shared by all callers.
 */
#include "modules/ftp/ftpparse.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace {

const char* const months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                "jul", "aug", "sep", "oct", "nov", "dec"};

std::atomic<time_t (*)()> g_clock{nullptr};
// While this is true, currentyear is out of date and guesstai must compute it before use.
std::atomic<bool> flagneedcurrentyear{true};
std::atomic<long> currentyear{1970};

// The digit rule: value = value x 10 + (c - '0') for every character, digit or not. It is done
// in unsigned arithmetic (wrapping) so that garbage never overflows a signed type.
long getlong(const char* buf, int len) {
    // "42" gives 4 x 10 + 2; a stray comma counts as -4, so "1,2" gives 62. An empty field gives
    // 0.
    unsigned long u = 0;
    for (int i = 0; i < len; ++i) u = u * 10 + static_cast<unsigned long>(static_cast<long>(buf[i]) - '0');
    return static_cast<long>(u);
}

long Clamp(long value, long limit) { return value < -limit ? -limit : (value > limit ? limit : value); }

// Sums in wrapping arithmetic: the fields of a broken line may hold any number.
time_t Add(long a, long b) {
    return static_cast<time_t>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b));
}
long Mul(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) * static_cast<unsigned long>(b)); }

// The pointer is loaded once, so the null test and the call see the same clock even if another
// thread changes it in between.
time_t Now() {
    time_t (*clock)() = g_clock.load();
    return clock ? clock() : time(nullptr);
}

// The clock's epoch is 1970-01-01 00:00:00 UTC on this platform.
const long base = 0;

}  // namespace

int getmonth(const char* buf, int len) {
    if (len != 3) return -1;
    for (int i = 0; i < 12; ++i) {
        bool match = true;
        for (int k = 0; k < 3 && match; ++k)
            match = buf[k] == months[i][k] || buf[k] == months[i][k] - 32;
        if (match) return i;
    }
    return -1;
}

long totai(long year, long month, long mday) {
    // Months beyond 0..11 (from a broken line) carry into the year; absurd values are bounded.
    year = Clamp(year, 100000000L);
    month = Clamp(month, 1200000000L);
    mday = Clamp(mday, 1000000000L);
    year += month / 12;
    month %= 12;
    // The remainder keeps the sign of the dividend: month -1 leaves year unchanged and month at
    // -1, which becomes 11, December of the year before.
    if (month < 0) {
        month += 12;
        --year;
    }
    // March-based year: March is month 0, January and February close the previous year.
    if (month >= 2) {
        month -= 2;
    } else {
        month += 10;
        --year;
    }
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as year 399.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    // 306 tenths per month spreads the 31 and 30 day months from March on: April starts at day 31,
    // May at 61. For 1970-01-01 month is 10 and year 1969, so dayOfYear is 306, dayOfEra 135080,
    // and days comes to 0.
    const long dayOfYear = ((mday - 1) * 10 + 5 + 306 * month) / 10;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = era * 146097 + dayOfEra - 719468;  // 1970-01-01 is day 719468 of era 0
    return days * 86400;
}

long guesstai(long month, long mday) {
    const long now = static_cast<long>(Now()) - base;
    // The year is computed once and kept. A process that runs past New Year still gets correct
    // dates, because the loop goes on to later years.
    if (flagneedcurrentyear.exchange(false)) {
        time_t t = now;
        struct tm utc;
        gmtime_r(&t, &utc);
        currentyear = utc.tm_year + 1900L;
    }
    const long year0 = currentyear;
    // With the clock at 2000-01-10, "Feb 1" is 343 days back in 1999 and is taken; "Jan 20" would
    // be 355 days back, so it becomes 2000-01-20, in the future.
    for (long year = year0 - 1; year < year0 + 100; ++year) {
        const long t = totai(year, month, mday);
        if (now - t < 350L * 86400) return t;
    }
    // Reached when even the last year tried is too far back, for instance with a hugely negative
    // day.
    return 0;
}

void ftpparse_setclock(time_t (*clock)()) {
    g_clock = clock;
    // Without this the search would start from the old clock's year and could pass over the right
    // one.
    flagneedcurrentyear = true;
}

int ftpparse(struct ftpparse* fp, const char* buf, int len) {
    // Clearing sets every type field to "not given". A later return of 0 can leave some fields
    // filled, so callers must test the result first.
    std::memset(fp, 0, sizeof *fp);
    if (len < 2) return 0;
    int i, j;

    switch (buf[0]) {
    case '+': {  // EPLF: "+facts\tname"
        // A fact is handled at the comma that ends it. In "+s42,r,<tab>a.txt" the first comma
        // yields size 42, the second the retrieve flag, and the tab starts the name.
        i = 1;
        for (j = 1; j < len; ++j) {
            if (buf[j] == '\t') {
                fp->name = buf + j + 1;
                fp->namelen = len - j - 1;
                return 1;
            }
            if (buf[j] == ',') {
                switch (buf[i]) {
                case '/': fp->flagtrycwd = 1; break;
                case 'r': fp->flagtryretr = 1; break;
                case 's':
                    fp->sizetype = 1;
                    fp->size = getlong(buf + i + 1, j - i - 1);
                    break;
                case 'm':
                    fp->mtimetype = 1;
                    fp->mtime = Add(base, getlong(buf + i + 1, j - i - 1));
                    break;
                case 'i':
                    fp->idtype = 1;
                    fp->id = buf + i + 1;
                    fp->idlen = j - i - 1;
                    break;
                default: break;
                }
                i = j + 1;
            }
        }
        return 0;
    }
    case 'b': case 'c': case 'd': case 'l': case 'p': case 's': case '-': {  // UNIX ls
        if (buf[0] == 'd') fp->flagtrycwd = 1;
        if (buf[0] == '-') fp->flagtryretr = 1;
        // A link may lead to a folder or a file, so both flags are set; the other special types
        // get neither.
        if (buf[0] == 'l') fp->flagtrycwd = fp->flagtryretr = 1;
        int state = 1;
        long size = 0, month = 0, mday = 0;
        i = 0;
        for (j = 1; j < len; ++j) {
            // Only the first blank after a field passes, so a run of blanks counts as one
            // separator.
            if (buf[j] != ' ' || buf[j - 1] == ' ') continue;
            switch (state) {
            case 1: state = 2; break;  // permissions
            case 2:                     // link count, or NetPresenz "folder"
                state = 3;
                // The word "folder" stands where no owner follows, so the owner state is skipped.
                if (j - i == 6 && buf[i] == 'f') state = 4;
                break;
            case 3: state = 4; break;  // owner
            case 4:
                size = getlong(buf + i, j - i);
                state = 5;
                break;
            // In "joe staff 512 Jan", "staff" is first read as a size, then "512" is no month and
            // replaces it. Without a group, "Jan" follows the size directly.
            case 5:  // a month, or else the group column came first
                month = getmonth(buf + i, j - i);
                if (month >= 0) state = 6;
                else size = getlong(buf + i, j - i);
                break;
            case 6:
                mday = getlong(buf + i, j - i);
                state = 7;
                break;
            case 7: {
                long hour, minute;
                // The two time forms must be tested before the year, since they too have four or
                // more characters.
                if (j - i == 4 && buf[i + 1] == ':') {
                    hour = getlong(buf + i, 1);
                    minute = getlong(buf + i + 2, 2);
                    fp->mtimetype = 2;
                    fp->mtime = Add(Add(base, guesstai(month, mday)), Add(Mul(hour, 3600), Mul(minute, 60)));
                } else if (j - i == 5 && buf[i + 2] == ':') {
                    hour = getlong(buf + i, 2);
                    minute = getlong(buf + i + 3, 2);
                    fp->mtimetype = 2;
                    fp->mtime = Add(Add(base, guesstai(month, mday)), Add(Mul(hour, 3600), Mul(minute, 60)));
                } else if (j - i >= 4) {
                    fp->mtimetype = 3;
                    fp->mtime = Add(base, totai(getlong(buf + i, j - i), month, mday));
                } else {
                    return 0;
                }
                // The name starts after a single blank and runs to the end of the line, inner
                // blanks included; state 8 ignores the remaining fields.
                fp->name = buf + j + 1;
                fp->namelen = len - j - 1;
                state = 8;
                break;
            }
            default: break;
            }
            i = j + 1;
            while (i < len && buf[i] == ' ') ++i;
        }
        if (state != 8) return 0;
        fp->size = size;
        fp->sizetype = 1;
        if (buf[0] == 'l') {
            // Cuts at the first arrow, so "a -> b" gives the name "a".
            for (i = 0; i + 3 < fp->namelen; ++i) {
                if (std::memcmp(fp->name + i, " -> ", 4) == 0) {
                    fp->namelen = i;
                    break;
                }
            }
        }
        // NetWare pads its names with three blanks.
        if ((buf[1] == ' ' || buf[1] == '[') && fp->namelen > 3 && std::memcmp(fp->name, "   ", 3) == 0) {
            // Limited to lines with a blank or bracket in second place, so other ls names keep
            // their leading blanks.
            fp->name += 3;
            fp->namelen -= 3;
        }
        return 1;
    }
    default: break;
    }

    // MultiNet/VMS: "NAME.EXT;1  size  day-MON-year hh:mm:ss ..."
    const char* semicolon = static_cast<const char*>(std::memchr(buf, ';', len));
    if (semicolon) {
        i = static_cast<int>(semicolon - buf);
        fp->name = buf;
        fp->namelen = i;
        // The version is dropped, and for folders the extension too: "DOCS.DIR;1" becomes "DOCS".
        if (i > 4 && std::memcmp(buf + i - 4, ".DIR", 4) == 0) {
            fp->namelen -= 4;
            fp->flagtrycwd = 1;
        } else {
            fp->flagtryretr = 1;
        }
// Returns 0 from ftpparse when the line ends, so after each use buf[k] is still inside the line.
#define ADVANCE(cond, k) \
    while (cond)         \
        if (++(k) == len) return 0
        // Passes the version and the size column to reach the date; the size stays "not given".
        ADVANCE(buf[i] != ' ', i);
        ADVANCE(buf[i] == ' ', i);
        ADVANCE(buf[i] != ' ', i);
        ADVANCE(buf[i] == ' ', i);
        j = i;
        ADVANCE(buf[j] != '-', j);
        const long mday = getlong(buf + i, j - i);
        ADVANCE(buf[j] == '-', j);
        i = j;
        ADVANCE(buf[j] != '-', j);
        const long month = getmonth(buf + i, j - i);
        if (month < 0) return 0;
        ADVANCE(buf[j] == '-', j);
        i = j;
        ADVANCE(buf[j] != ' ', j);
        const long year = getlong(buf + i, j - i);
        ADVANCE(buf[j] == ' ', j);
        i = j;
        ADVANCE(buf[j] != ':', j);
        const long hour = getlong(buf + i, j - i);
        ADVANCE(buf[j] == ':', j);
        i = j;
        // Seconds are ignored, but a colon or blank must follow the minutes.
        ADVANCE(buf[j] != ':' && buf[j] != ' ', j);
        const long minute = getlong(buf + i, j - i);
        fp->mtimetype = 2;
        fp->mtime = Add(Add(base, totai(year, month, mday)), Add(Mul(hour, 3600), Mul(minute, 60)));
        return 1;
    }

    // MS-DOS: "04-27-00  09:09PM       <DIR>          name"
    if (buf[0] >= '0' && buf[0] <= '9') {
        i = j = 0;
        ADVANCE(buf[j] != '-', j);
        // The line counts months from 1, totai from 0: "04" becomes 3.
        const long month = static_cast<long>(Add(getlong(buf + i, j - i), -1));
        ADVANCE(buf[j] == '-', j);
        i = j;
        ADVANCE(buf[j] != '-', j);
        const long mday = getlong(buf + i, j - i);
        ADVANCE(buf[j] == '-', j);
        i = j;
        ADVANCE(buf[j] != ' ', j);
        long year = getlong(buf + i, j - i);
        // "00" to "49" become 2000 to 2049, "50" to "99" become 1950 to 1999; four-digit years
        // stay.
        if (year < 50) year += 2000;
        if (year < 1000) year += 1900;
        ADVANCE(buf[j] == ' ', j);
        i = j;
        ADVANCE(buf[j] != ':', j);
        long hour = getlong(buf + i, j - i);
        ADVANCE(buf[j] == ':', j);
        i = j;
        ADVANCE(buf[j] != 'A' && buf[j] != 'P', j);
        const long minute = getlong(buf + i, j - i);
        // Must come before the P test: 12:30PM goes to 0 and then 12, 12:30AM stays 0, 09PM
        // becomes 21.
        if (hour == 12) hour = 0;
        if (buf[j] == 'A')
            if (++j == len) return 0;
        if (buf[j] == 'P') {
            hour = Add(hour, 12);
            if (++j == len) return 0;
        }
        if (buf[j] == 'M')
            if (++j == len) return 0;
        ADVANCE(buf[j] == ' ', j);
        // An entry in angle brackets stands in place of the size and marks a folder.
        if (buf[j] == '<') {
            fp->flagtrycwd = 1;
            ADVANCE(buf[j] != ' ', j);
        } else {
            i = j;
            ADVANCE(buf[j] != ' ', j);
            fp->size = getlong(buf + i, j - i);
            fp->sizetype = 1;
            fp->flagtryretr = 1;
        }
        ADVANCE(buf[j] == ' ', j);
        fp->name = buf + j;
        fp->namelen = len - j;
        fp->mtimetype = 2;
        fp->mtime = Add(Add(base, totai(year, month, mday)), Add(Mul(hour, 3600), Mul(minute, 60)));
        return 1;
#undef ADVANCE
    }
    // Lines of no known shape end here, such as the "total 12" heading of ls.
    return 0;
}
