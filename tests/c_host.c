/* A host in C11 that drives every function of the C interface. Natively it is linked
 * with the shared library; on Windows it finds each function in the DLL with
 * GetProcAddress only. It writes into the directory it is given; the files must be
 * byte for byte what the classes write for the same calls (class_host.cpp), times aside. */
#include <stdio.h>
#include <string.h>

#include "logtrace_c.h"

#if defined(_WIN32)
#include <windows.h>
#endif

/* The interface as a table: the host calls nothing else of the library. */
struct Api {
    /* A field is named like its export without the logtrace_ prefix, because BIND pastes the two
       together. A renamed field would look for another function. */
    const char*(LOGTRACE_CALL* version)(void);
    logtrace_plain*(LOGTRACE_CALL* plain_new)(void);
    void(LOGTRACE_CALL* plain_free)(logtrace_plain*);
    void(LOGTRACE_CALL* plain_set_log_mark)(logtrace_plain*, int, unsigned int, const char*);
    void(LOGTRACE_CALL* plain_set_log_file_path)(logtrace_plain*, const char*, long long);
    void(LOGTRACE_CALL* plain_set_log_max_size)(logtrace_plain*, long long);
    void(LOGTRACE_CALL* plain_set_max_log_size_in_mb)(logtrace_plain*, int);
    void(LOGTRACE_CALL* plain_set_retention)(logtrace_plain*, unsigned int, unsigned int,
                                             unsigned int);
    int(LOGTRACE_CALL* plain_remove_old_files)(logtrace_plain*);
    void(LOGTRACE_CALL* plain_set_durable)(logtrace_plain*, int);
    int(LOGTRACE_CALL* plain_log)(logtrace_plain*, const char*, ...);
    int(LOGTRACE_CALL* plain_vlog)(logtrace_plain*, const char*, va_list);
    void(LOGTRACE_CALL* plain_set_write_context)(logtrace_plain*, int);
    void(LOGTRACE_CALL* plain_set_line_escape)(logtrace_plain*, int);
    int(LOGTRACE_CALL* plain_log_text)(logtrace_plain*, const char*);
    logtrace_ext*(LOGTRACE_CALL* ext_new)(void);
    void(LOGTRACE_CALL* ext_free)(logtrace_ext*);
    logtrace_ext*(LOGTRACE_CALL* ext_instance)(void);
    void(LOGTRACE_CALL* ext_set_log_mark)(logtrace_ext*, unsigned int, unsigned int, const char*);
    void(LOGTRACE_CALL* ext_set_log_file_path)(logtrace_ext*, const char*, long long);
    void(LOGTRACE_CALL* ext_set_log_max_size)(logtrace_ext*, long long);
    void(LOGTRACE_CALL* ext_set_retention)(logtrace_ext*, unsigned int, unsigned int, unsigned int);
    int(LOGTRACE_CALL* ext_remove_old_files)(logtrace_ext*);
    void(LOGTRACE_CALL* ext_set_durable)(logtrace_ext*, int);
    void(LOGTRACE_CALL* ext_enable)(logtrace_ext*, int);
    void(LOGTRACE_CALL* ext_set_level)(logtrace_ext*, unsigned int);
    unsigned int(LOGTRACE_CALL* ext_get_level)(const logtrace_ext*);
    /* Behind the logger come the flags, the level, the colour type and the user data, then the
       format and its arguments. ExtV passes its own arguments on in the same order. */
    int(LOGTRACE_CALL* ext_log)(logtrace_ext*, unsigned long, unsigned long, int, long long,
                                const char*, ...);
    int(LOGTRACE_CALL* ext_vlog)(logtrace_ext*, unsigned long, unsigned long, int, long long,
                                 const char*, va_list);
    void(LOGTRACE_CALL* ext_set_write_context)(logtrace_ext*, int);
    void(LOGTRACE_CALL* ext_set_line_escape)(logtrace_ext*, int);
    int(LOGTRACE_CALL* ext_log_text)(logtrace_ext*, unsigned long, unsigned long, int, long long,
                                     const char*);
    int(LOGTRACE_CALL* context_push)(const char*, const char*);
    void(LOGTRACE_CALL* context_pop)(void);
    void(LOGTRACE_CALL* context_capture)(logtrace_context_snapshot*);
    void(LOGTRACE_CALL* context_restore)(const logtrace_context_snapshot*);
};

#if defined(_WIN32)
/* Loaded once by Bind and not freed, so the addresses in the table stay valid until the process
   ends. */
static HMODULE g_Library;
/* Set by the first name not found and not reset: Bind looks up the whole table before it gives up,
   so one run reports all the missing names. */
static int g_Missing;

/* Returns null for a missing name, and the null is stored in the table. Nothing calls through it,
   since Bind then returns 0 and main ends. */
static FARPROC Find(const char* name) {
    FARPROC found = GetProcAddress(g_Library, name);
    if (found == NULL) {
        fprintf(stderr, "the DLL has no %s\n", name);
        g_Missing = 1;
    }
    return found;
}
/* BIND(version) looks up "logtrace_version" and stores the address in api->version. The address is
   copied as bytes because FARPROC and the field are different function pointer types. The macro
   needs a variable called api in scope. */
#define BIND(field)                                \
    do {                                           \
        FARPROC found = Find("logtrace_" #field);  \
        memcpy(&api->field, &found, sizeof found); \
    } while (0)
#else
/* A plain assignment lets the compiler check each declaration in the header against the field's
   type, and a function the library lacks fails at link time. */
#define BIND(field) api->field = logtrace_##field
#endif

/* Fills the table and returns 0 if the library cannot be loaded or lacks a function. Natively the
   linker has resolved the names already, so the library argument goes unused and the result is 1. */
static int Bind(struct Api* api, const char* library) {
#if defined(_WIN32)
    g_Library = LoadLibraryA(library);
    if (g_Library == NULL) {
        fprintf(stderr, "cannot load %s\n", library);
        return 0;
    }
#else
    (void)library;
#endif
    /* The order of these lines is free, as each names its field. A field added to the table needs
       a line here too: without one it stays null, and the first call through it goes to address
       zero. */
    BIND(version);
    BIND(plain_new);
    BIND(plain_free);
    BIND(plain_set_log_mark);
    BIND(plain_set_log_file_path);
    BIND(plain_set_log_max_size);
    BIND(plain_set_max_log_size_in_mb);
    BIND(plain_set_retention);
    BIND(plain_remove_old_files);
    BIND(plain_set_durable);
    BIND(plain_log);
    BIND(plain_vlog);
    BIND(ext_new);
    BIND(ext_free);
    BIND(ext_instance);
    BIND(ext_set_log_mark);
    BIND(ext_set_log_file_path);
    BIND(ext_set_log_max_size);
    BIND(ext_set_retention);
    BIND(ext_remove_old_files);
    BIND(ext_set_durable);
    BIND(ext_enable);
    BIND(ext_set_level);
    BIND(ext_get_level);
    BIND(ext_log);
    BIND(ext_vlog);
    BIND(plain_set_write_context);
    BIND(plain_set_line_escape);
    BIND(plain_log_text);
    BIND(ext_set_write_context);
    BIND(ext_set_line_escape);
    BIND(ext_log_text);
    BIND(context_push);
    BIND(context_pop);
    BIND(context_capture);
    BIND(context_restore);
#if defined(_WIN32)
    return !g_Missing;
#else
    return 1;
#endif
}

static struct Api g_Api;
static int g_Failures;

/* Counts a failure and goes on, so one run reports several. The steps after a failed check still
   run, with whatever state it left. */
static void Expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++g_Failures;
    }
}

/* A va_list can only be started inside a variadic function, so the va_list form needs this
   wrapper. After the call args is only fit for va_end. */
static int PlainV(logtrace_plain* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = g_Api.plain_vlog(log, format, args);
    va_end(args);
    return result;
}

static int ExtV(logtrace_ext* log, unsigned long flags, unsigned long level, int color,
                long long userData, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = g_Api.ext_vlog(log, flags, level, color, userData, format, args);
    va_end(args);
    return result;
}

int main(int argc, char** argv) {
    /* Both arguments are required on POSIX too, where the first is ignored. Exit code 2 means
       wrong usage, 1 a failed binding or check, 0 success. */
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY DIRECTORY/\n", argv[0]);
        return 2;
    }
    if (!Bind(&g_Api, argv[1])) {
        return 1;
    }
    char path[1024];
    /* Holds 4999 characters and the terminator, more than the 4095 bytes a message has at most. */
    char longMessage[5000];
    memset(longMessage, 'x', sizeof longMessage - 1);
    longMessage[sizeof longMessage - 1] = '\0';
    Expect(strcmp(g_Api.version(), "") != 0, "a version");

    logtrace_plain* plain = g_Api.plain_new();
    Expect(plain != NULL, "a plain logger");
    /* The name is put right behind the argument, so the directory must end in a separator: "out/"
       gives "out/plain.log", but "out" gives "outplain.log". */
    snprintf(path, sizeof path, "%splain.log", argv[2]);
    g_Api.plain_set_log_mark(plain, SLM_SINGLE, 0, path);
    g_Api.plain_set_max_log_size_in_mb(plain, 0);
    g_Api.plain_set_retention(plain, 3, 0, 0);
    g_Api.plain_set_durable(plain, 1);
    Expect(g_Api.plain_log(plain, "plain %d %s", 1, "one"), "a plain line");
    Expect(PlainV(plain, "plain %d %s", 2, "two"), "a plain line through the va_list form");
    Expect(g_Api.plain_log(plain, "%s", longMessage), "a long line");
    /* The context calls take no logger. This pair outlives the plain logger and is popped only
       after the extended logger has written a record with it. */
    Expect(g_Api.context_push("request", "4 2"), "a context pair");
    g_Api.plain_set_write_context(plain, 1);
    g_Api.plain_set_line_escape(plain, 1);
    /* "% a" is a valid printf conversion, so this text would ask for an argument if it were taken
       as a format. The CR LF gives the line escape something to work on. */
    Expect(g_Api.plain_log_text(plain, "100% a\r\nb"), "a text with its context, escaped");
    {
        logtrace_context_snapshot snapshot;
        /* Capture, pop, log, restore: the line between is written while the pair is gone, and the
           restore brings it back for the next line and for the extended logger. */
        g_Api.context_capture(&snapshot);
        g_Api.context_pop();
        Expect(g_Api.plain_log(plain, "none"), "a line without a pair");
        g_Api.context_restore(&snapshot);
    }
    g_Api.plain_set_line_escape(plain, 0);
    Expect(g_Api.plain_log(plain, "restored"), "a line with the context restored");
    g_Api.plain_set_write_context(plain, 0);
    snprintf(path, sizeof path, "%splain_clear.log", argv[2]);
    g_Api.plain_set_log_file_path(plain, path, 1);
    g_Api.plain_set_log_mark(plain, SLM_SINGLE_CLEAR | SLM_ENCODE, 1, path);
    g_Api.plain_set_log_max_size(plain, 200);
    Expect(g_Api.plain_log(plain, "encoded %d", 3), "an encoded line");
    /* 0 is a count of removed files; a refused call returns -1, as the null handle checks at the
       end show. */
    Expect(g_Api.plain_remove_old_files(plain) == 0, "no period files to sweep");
    g_Api.plain_free(plain);

    logtrace_ext* ext = g_Api.ext_new();
    Expect(ext != NULL, "an extended logger");
    snprintf(path, sizeof path, "%sevents.xml", argv[2]);
    g_Api.ext_set_log_mark(ext, SLX_SINGLE | SLX_XML | SLX_FILE, 0, path);
    g_Api.ext_set_log_max_size(ext, 0x500000);
    g_Api.ext_set_retention(ext, 0, 0, 0);
    g_Api.ext_set_durable(ext, 1);
    /* Must be read before the level is set below. */
    Expect(g_Api.ext_get_level(ext) == 16, "the level of a new logger");
    /* From here records of level 5 and up are expected to pass, and the one of level 1 to be
       filtered. */
    g_Api.ext_set_level(ext, 3);
    Expect(g_Api.ext_get_level(ext) == 3, "the level set");
    Expect(g_Api.ext_log(ext, SLX_FILE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "only %s",
                         "a level"),
           "a record with a level");
    Expect(g_Api.ext_log(ext, SLX_FILE, 5, 4, LOGTRACE_NO_USER_DATA, "with a colour"),
           "a record with a colour type");
    Expect(g_Api.ext_log(ext, SLX_FILE, 5, LOGTRACE_NO_COLOR, 504, "with user data"),
           "a record with user data");
    /* Completes the combinations of colour and user data: neither, either one, and now both. The
       user data is negative, and the text holds characters that XML reserves. */
    Expect(ExtV(ext, SLX_FILE, 6, 2, -7, "all <of> it & %d", 8), "a record with everything");
    /* A filtered record still returns nonzero, unlike one sent to a switched-off logger, which
       returns 0. */
    Expect(
        g_Api.ext_log(ext, SLX_FILE, 1, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "filtered out"),
        "a filtered record counts as written");
    Expect(g_Api.ext_log(ext, SLX_FILE, 9, 1, 1, "%s", longMessage), "a long record");
    g_Api.ext_set_write_context(ext, 1);
    g_Api.ext_set_line_escape(ext, 1);
    Expect(g_Api.ext_log_text(ext, SLX_FILE, 5, LOGTRACE_NO_COLOR, 3, "100% <a>\r\nb"),
           "a text record with its context");
    g_Api.ext_set_write_context(ext, 0);
    g_Api.ext_enable(ext, 0);
    /* Level 9 would pass the level set above, so the 0 comes from the switch alone. */
    Expect(!g_Api.ext_log(ext, SLX_FILE, 9, 1, 1, "switched off"), "a switched-off logger");
    g_Api.ext_enable(ext, 1);
    snprintf(path, sizeof path, "%stext.log", argv[2]);
    g_Api.ext_set_log_file_path(ext, path, 0x500000);
    g_Api.ext_set_log_mark(ext, SLX_SINGLE | SLX_FILE | SLX_ENCODE, 0, path);
    Expect(g_Api.ext_log(ext, SLX_FILE, 20, 3, 3, "text %d", 9), "a text record");
    g_Api.ext_set_log_mark(ext, SLX_SINGLE | SLX_FILE, 0, path);
    /* The line escape set for the XML records is still on here, while writing the context has been
       switched off. */
    Expect(g_Api.ext_log(ext, SLX_FILE, 20, 3, 3, "escaped\t%d", 10), "an escaped text record");
    g_Api.context_pop();
    Expect(g_Api.ext_remove_old_files(ext) == 0, "no period files to sweep");
    g_Api.ext_free(ext);

    logtrace_ext* shared = g_Api.ext_instance();
    Expect(shared != NULL && shared == g_Api.ext_instance(), "one shared logger");
    g_Api.ext_free(shared); /* ignored: the shared logger stays */
    /* The same level as a new logger's: the 3 set on the other logger has not reached the shared
       one. */
    Expect(g_Api.ext_get_level(g_Api.ext_instance()) == 16, "the shared logger lives on");

    Expect(!g_Api.plain_log_text(NULL, "x") && !g_Api.ext_log_text(NULL, SLX_FILE, 20, 0, 0, "x"),
           "null handles are refused for texts");
    /* The null results differ by function: 0 from the log calls and the level, -1 from the sweep,
       where 0 would mean that nothing was removed. */
    Expect(!g_Api.plain_log(NULL, "x") && !g_Api.ext_log(NULL, SLX_FILE, 20, 0, 0, "x") &&
               g_Api.plain_remove_old_files(NULL) == -1 && g_Api.ext_get_level(NULL) == 0,
           "null handles are refused");
    /* These return nothing to check; the step passes if the process survives it. */
    g_Api.plain_free(NULL);
    g_Api.ext_free(NULL);
    if (g_Failures == 0) {
        printf("ok\n");
    }
    return g_Failures == 0 ? 0 : 1;
}
