// Fixed texts that both loggers write, as code page 936 bytes: "═" is A8 54.
#ifndef LOGTRACE_COMMON_FIXED_TEXTS_H
#define LOGTRACE_COMMON_FIXED_TEXTS_H

#include <stddef.h>

#define LOGTRACE_RULE_4 "\xA8\x54\xA8\x54\xA8\x54\xA8\x54"
#define LOGTRACE_RULE_12 LOGTRACE_RULE_4 LOGTRACE_RULE_4 LOGTRACE_RULE_4
#define LOGTRACE_RULE_13 LOGTRACE_RULE_12 "\xA8\x54"
#define LOGTRACE_RULE_41 \
    LOGTRACE_RULE_12 LOGTRACE_RULE_12 LOGTRACE_RULE_12 LOGTRACE_RULE_4 "\xA8\x54"

// "════════════ Quorvantis Log Trace ═════════════": 12 and 13 rules around the name.
#define LOGTRACE_TRACE_BANNER LOGTRACE_RULE_12 " Quorvantis Log Trace " LOGTRACE_RULE_13

namespace logtrace {

// An empty line, then a rule of 41 "═": the end of a day banner and of a text title.
constexpr char kRuleLines[] = "\r\n" LOGTRACE_RULE_41 "\r\n";

// Weekday abbreviations of the extended logger's titles, Sunday first.
constexpr const char* kWeekdayNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// The day characters of the plain logger's banner (日 一 二 三 四 五 六), Sunday first.
constexpr const char* kWeekdayCharacters[7] = {"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFD",
                                               "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"};

// "│" (A9 A6), the bar of the encoded time prefixes.
#define LOGTRACE_ENCODED_BAR "\xA9\xA6"
constexpr char kEncodedBar[] = LOGTRACE_ENCODED_BAR;

// What stands between the time and the message: the loggers differ on purpose, and
// both write " │ " before an encoded message.
constexpr char kPlainSeparator[] = " |  ";   // "14:05:09:007 |  Connected"
constexpr char kRecordSeparator[] = "  | ";  // "09:05:08:310  | queue depth 17"
constexpr char kEncodedSeparator[] = " " LOGTRACE_ENCODED_BAR " ";
constexpr size_t kSeparatorSize = 4;
static_assert(sizeof kPlainSeparator - 1 == kSeparatorSize &&
                  sizeof kRecordSeparator - 1 == kSeparatorSize &&
                  sizeof kEncodedSeparator - 1 == kSeparatorSize,
              "every time prefix is 16 bytes");

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_FIXED_TEXTS_H
