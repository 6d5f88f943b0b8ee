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

#endif  // LOGTRACE_MARKS_H
