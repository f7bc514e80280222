// Reads one line of an FTP "LIST" reply: EPLF, UNIX "ls" (with the NetPresenz and NetWare
// variants), MultiNet/VMS and MS-DOS. Pure code; it reads only the bytes it is given.
#pragma once

#include <ctime>

struct ftpparse {
    const char* name;  // inside the given line, not NUL-terminated
    int namelen;
    int flagtrycwd;   // may be a folder
    int flagtryretr;  // may be retrieved as a file
    int sizetype;     // 0 not given, 1 byte count
    long size;
    int mtimetype;  // 0 not given, 1 exact (EPLF), 2 remote minute, 3 remote day
    time_t mtime;   // remote clock time taken as UTC
    int idtype;     // 0 not given, 1 unique id (EPLF)
    const char* id;
    int idlen;
};

// 1 when the line was recognised (the record is filled), 0 otherwise.
int ftpparse(struct ftpparse* fp, const char* buf, int len);

// Month name of exactly three letters, either case: 0 to 11, or -1.
int getmonth(const char* buf, int len);
// Seconds from 1970-01-01 to 00:00 of the day (month from 0, day from 1), proleptic Gregorian.
long totai(long year, long month, long mday);
// A year-less UNIX date: last year when that lies less than 350 days back, else the first
// later year that does (the current one, even in the future).
long guesstai(long month, long mday);

// The clock of the 350-day rule (null restores the system clock); also forgets the year it
// computed on first use.
void ftpparse_setclock(time_t (*clock)());
