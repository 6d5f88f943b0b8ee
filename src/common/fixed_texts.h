// Fixed texts that both loggers write, once per character set: "═" is A8 54 in the GB
// bytes and E2 95 90 in UTF-8.
#ifndef LOGTRACE_COMMON_FIXED_TEXTS_H
#define LOGTRACE_COMMON_FIXED_TEXTS_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

// A text and its length in bytes.
struct Text {
    const char* data;
    size_t size;
};

template <size_t N>
constexpr Text MakeText(const char (&text)[N]) {
    return Text{text, N - 1};
}

// The texts of one character set.
struct FixedTexts {
    Text ruleLines;         // an empty line, then a rule of 41 "═": ends a banner or title
    Text textTitleOpen;     // the first lines of an extended text title block
    Text xmlTitleOpen;      // "<day>", "<title>" and the "<splite>" banner line
    Text encodedSeparator;  // " │ ", before an encoded message
    Text declaration;       // the XML declaration naming the set
    const char* week;       // 星期, the start of the plain banner's weekday
    const char* weekdayCharacters[7];  // 日 一 二 三 四 五 六, Sunday first
};

const FixedTexts& TextsOf(os::Charset charset);

// Weekday abbreviations of the extended logger's titles, Sunday first.
constexpr const char* kWeekdayNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// What stands between the time and the message: the loggers differ on purpose, and
// both write " │ " (TextsOf) before an encoded message.
constexpr char kPlainSeparator[] = " |  ";   // "14:05:09:007 |  Connected"
constexpr char kRecordSeparator[] = "  | ";  // "09:05:08:310  | queue depth 17"
// Before an escaped message (SetLineEscape): the backslash says that the reader decodes it.
constexpr char kPlainEscapedSeparator[] = " |\\ ";   // "14:05:09:007 |\ a\r\nb"
constexpr char kRecordEscapedSeparator[] = " \\| ";  // "09:05:08:310 \| a\r\nb"
constexpr size_t kSeparatorSize = 4;
static_assert(sizeof kPlainSeparator - 1 == kSeparatorSize &&
                  sizeof kRecordSeparator - 1 == kSeparatorSize &&
                  sizeof kPlainEscapedSeparator - 1 == kSeparatorSize &&
                  sizeof kRecordEscapedSeparator - 1 == kSeparatorSize,
              "a plain time prefix is 16 bytes");
// The longest separator: " │ " in UTF-8.
constexpr size_t kLongestSeparator = 5;

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_FIXED_TEXTS_H
