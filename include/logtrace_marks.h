// The marks and call flags of both loggers: the same names and numbers for the classes
// (logtrace.h) and for the C interface (logtrace_c.h), which may be included together.
#ifndef LOGTRACE_MARKS_H
#define LOGTRACE_MARKS_H

// Naming modes of CSysLog (exactly one in the low six bits) and its option bit.
enum {
    SLM_HOUR = 0x01,          // one file per hour: <prefix>YYYYMMDDHH.log
    SLM_DAY = 0x02,           // one file per day: <prefix>YYYYMMDD.log
    SLM_WEEK = 0x04,          // one file per week: <prefix>YYYYMMWW.log
    SLM_MONTH = 0x08,         // one file per month: <prefix>YYYYMM.log
    SLM_SINGLE_CLEAR = 0x10,  // the path itself, emptied when it reaches the emptying size
    SLM_SINGLE = 0x20,        // the path itself
    SLM_ENCODE = 0x40         // option: message text written in the line encoding
};

// Naming modes of CSysLogEx (exactly one in the low byte) and its option bits.
enum {
    SLX_HOUR = 0x01,          // one file per hour: <prefix>YYYYMMDDHH.log / .xml
    SLX_DAY = 0x02,           // one file per day: <prefix>YYYYMMDD
    SLX_WEEK = 0x04,          // one file per week: <prefix>YYYYMMWW
    SLX_MONTH = 0x08,         // one file per month: <prefix>YYYYMM
    SLX_SINGLE_CLEAR = 0x40,  // the path itself, emptied when it reaches the emptying size
    SLX_SINGLE = 0x80,        // the path itself
    SLX_ENCODE = 0x100,       // option: message text written in the line encoding
    SLX_XML = 0x200,          // option: XML documents (.xml) instead of text files (.log)
    SLX_LEVEL_BITS = 0x800,   // option: levels are bit sets, not a threshold
    SLX_CONSOLE = 0x20000,    // option (also a call flag): echo messages on the console
    SLX_FILE = 0x40000        // option (also a call flag): write records to the file
};

// Named levels of CSysLogEx records. A logger's level is a threshold (a record passes when
// its level is at least the logger's), so the names rise with severity: SetLevel(
// LOGTRACE_LEVEL_WARNING) keeps warnings, errors and critical records. A new logger's
// threshold, 16, is LOGTRACE_LEVEL_CRITICAL. Each is one bit, so that under SLX_LEVEL_BITS
// the logger's level is the set of names it keeps (LOGTRACE_LEVEL_ERROR |
// LOGTRACE_LEVEL_CRITICAL). Any other number is still a level: it goes by the name of the
// highest named level at or below it (5 is a warning, 0 a debug record), and a record
// logged without a level has level 1, debug. unsigned long, as the Log overloads take a
// level (an int or an enum would be as near to the colour type's unsigned char).
#define LOGTRACE_LEVEL_DEBUG 1UL
#define LOGTRACE_LEVEL_INFO 2UL
#define LOGTRACE_LEVEL_WARNING 4UL
#define LOGTRACE_LEVEL_ERROR 8UL
#define LOGTRACE_LEVEL_CRITICAL 16UL

// The name of a level, as logtrace-cat, the viewer and the lnav format show it:
// "debug", "info", "warning", "error" or "critical".
static inline const char* logtrace_level_name(unsigned long level) {
    return level >= LOGTRACE_LEVEL_CRITICAL  ? "critical"
           : level >= LOGTRACE_LEVEL_ERROR   ? "error"
           : level >= LOGTRACE_LEVEL_WARNING ? "warning"
           : level >= LOGTRACE_LEVEL_INFO    ? "info"
                                             : "debug";
}

#endif  // LOGTRACE_MARKS_H
