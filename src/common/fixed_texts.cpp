// The fixed texts in the GB bytes (code page 936, which GB18030 extends) and in UTF-8.
#include "common/fixed_texts.h"

namespace logtrace {

namespace {

#define LOGTRACE_RULE_4(R) R R R R
#define LOGTRACE_RULE_12(R) LOGTRACE_RULE_4(R) LOGTRACE_RULE_4(R) LOGTRACE_RULE_4(R)
// Three twelves, a four and one more make 41; adjacent literals join into one.
#define LOGTRACE_RULE_41(R) \
    LOGTRACE_RULE_12(R) LOGTRACE_RULE_12(R) LOGTRACE_RULE_12(R) LOGTRACE_RULE_4(R) R
// "════════════ Quorvantis Log Trace ═════════════": 12 and 13 rules around the name.
#define LOGTRACE_TRACE_BANNER(R) LOGTRACE_RULE_12(R) " Quorvantis Log Trace " LOGTRACE_RULE_12(R) R
// Fills the first six fields of FixedTexts by position, so the order here must follow the struct.
// The pieces must be literals, since MakeText takes the length from the array size; WEEK stays a
// bare pointer.
#define LOGTRACE_FIXED_TEXTS(RULE, BAR, WEEK, ENCODING)                                           \
    MakeText("\r\n" LOGTRACE_RULE_41(RULE) "\r\n"),                                               \
        MakeText("\r\n\r\n" LOGTRACE_TRACE_BANNER(RULE) "\r\n\r\n"),                              \
        MakeText("<day>\r\n<title>\r\n<splite>" LOGTRACE_TRACE_BANNER(RULE) "</splite>\r\n"),     \
        MakeText(" " BAR " "), MakeText("<?xml version=\"1.0\" encoding=\"" ENCODING "\"?>\r\n"), \
        WEEK

// Hex escapes keep the bytes independent of the source file's encoding. BAR is two bytes here, so
// the encoded separator has four.
const FixedTexts kGbTexts = {
    LOGTRACE_FIXED_TEXTS("\xA8\x54", "\xA9\xA6", "\xD0\xC7\xC6\xDA", "GB18030"),
    {"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFD", "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"}};

// BAR takes three bytes here, which gives the five of kLongestSeparator.
const FixedTexts kUtf8Texts = {
    LOGTRACE_FIXED_TEXTS("\xE2\x95\x90", "\xE2\x94\x82", "\xE6\x98\x9F\xE6\x9C\x9F", "UTF-8"),
    {"\xE6\x97\xA5", "\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89", "\xE5\x9B\x9B", "\xE4\xBA\x94",
     "\xE5\x85\xAD"}};

}  // namespace

// Any set other than UTF-8 gets the GB texts. The reference stays valid for the whole program.
const FixedTexts& TextsOf(os::Charset charset) {
    return charset == os::Charset::kUtf8 ? kUtf8Texts : kGbTexts;
}

}  // namespace logtrace
