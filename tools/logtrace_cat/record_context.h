// The thread context a record's message begins with ("[ctx request=42 user=ann] "), split
// off and decoded, and the message of an escaped text line decoded.
#ifndef LOGTRACE_TOOLS_RECORD_CONTEXT_H
#define LOGTRACE_TOOLS_RECORD_CONTEXT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace logtrace_cat {

using ContextPairs = std::vector<std::pair<std::string, std::string>>;

// When `message` begins with a context prefix of the loggers' shape, removes it from the
// message, puts its pairs (decoded) into `*pairs` and returns true. A message that only
// looks like one at its start (no "] " behind it, a piece without '=') stays as it is.
bool SplitContext(std::string* message, ContextPairs* pairs);

// The prefix as the loggers write it, "[ctx request=42 user=ann] ", for the text output.
std::string ContextText(const ContextPairs& pairs);

// The message of an escaped text line, `escaped` as the file holds it: its context prefix
// split off (into `*pairs`, `*hasContext` set) and the rest decoded into `*message`.
void ReadEscapedMessage(std::string_view escaped, std::string* message, bool* hasContext,
                        ContextPairs* pairs);

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_RECORD_CONTEXT_H
