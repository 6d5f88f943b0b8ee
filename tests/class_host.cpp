// The calls of c_host.c through the classes, into the directory it is given: the two
// hosts' files must be the same bytes, times aside.
#include <stdio.h>

#include <string>

#include "logtrace.h"
#include "logtrace_c.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY/\n", argv[0]);
        return 2;
    }
    // File names are joined straight onto this, so the argument must end in a separator.
    const std::string dir = argv[1];
    const std::string longMessage(4999, 'x');
    {
        CSysLog plain;
        plain.SetLogMark(SLM_SINGLE, 0, (dir + "plain.log").c_str());
        plain.SetMaxLogSizeInMB(0);
        plain.SetRetention(3, 0, 0);
        plain.SetDurable(true);
        plain.Log("plain %d %s", 1, "one");
        plain.Log("plain %d %s", 2, "two");
        plain.Log("%s", longMessage.c_str());
        // Push and pop are free functions, not members of a logger: "none" is logged with the pair
        // popped while context writing is still on, and "restored" after it is pushed again.
        logtrace_context_push("request", "4 2");
        plain.SetWriteContext(true);
        plain.SetLineEscape(true);
        // Goes through "%s" because "% a" inside the format itself would be read as a conversion.
        plain.Log("%s", "100% a\r\nb");
        logtrace_context_pop();
        plain.Log("none");
        // This pair stays pushed past the end of the block, so it is still there when `ext` logs
        // with the context on; the pop comes near the end of the second block.
        logtrace_context_push("request", "4 2");
        plain.SetLineEscape(false);
        plain.Log("restored");
        plain.SetWriteContext(false);
        const std::string clear = dir + "plain_clear.log";
        plain.SetLogFilePath(clear.c_str(), 1);
        plain.SetLogMark(SLM_SINGLE_CLEAR | SLM_ENCODE, 1, clear.c_str());
        plain.SetLogMaxSize(200);
        plain.Log("encoded %d", 3);
        plain.RemoveOldFiles();
    }
    {
        CSysLogEx ext;
        ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, (dir + "events.xml").c_str());
        ext.SetLogMaxSize(0x500000);
        ext.SetRetention(0, 0, 0);
        ext.SetDurable(true);
        ext.SetLevel(3);
        ext.Log(SLX_FILE, 5UL, "only %s", "a level");
        // The argument's type picks the overload: unsigned char is a colour, long is user data. A
        // bare 4 is an int, which converts equally well to either.
        ext.Log(SLX_FILE, 5UL, static_cast<unsigned char>(4), "with a colour");
        ext.Log(SLX_FILE, 5UL, 504L, "with user data");
        ext.Log(SLX_FILE, 6UL, static_cast<unsigned char>(2), -7L, "all <of> it & %d", 8);
        // Level 1 is below the 3 given to SetLevel; the other calls on `ext` use 5 or more.
        ext.Log(SLX_FILE, 1UL, "filtered out");
        ext.Log(SLX_FILE, 9UL, static_cast<unsigned char>(1), 1L, "%s", longMessage.c_str());
        ext.SetWriteContext(true);
        ext.SetLineEscape(true);
        ext.Log(SLX_FILE, 5UL, 3L, "%s", "100% <a>\r\nb");
        ext.SetWriteContext(false);
        ext.Enable(0);
        ext.Log(SLX_FILE, 9UL, static_cast<unsigned char>(1), 1L, "switched off");
        ext.Enable(1);
        const std::string text = dir + "text.log";
        ext.SetLogFilePath(text.c_str(), 0x500000);
        // One record goes to the text file with SLX_ENCODE and, after the next SetLogMark, one
        // without it.
        ext.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_ENCODE, 0, text.c_str());
        ext.Log(SLX_FILE, 20UL, static_cast<unsigned char>(3), 3L, "text %d", 9);
        ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, text.c_str());
        ext.Log(SLX_FILE, 20UL, static_cast<unsigned char>(3), 3L, "escaped\t%d", 10);
        logtrace_context_pop();
        ext.RemoveOldFiles();
    }
    printf("ok\n");
    return 0;
}
