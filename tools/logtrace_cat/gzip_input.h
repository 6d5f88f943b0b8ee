// Compressed input: an old period's file that a timer compressed reads like the file.
#ifndef LOGTRACE_TOOLS_GZIP_INPUT_H
#define LOGTRACE_TOOLS_GZIP_INPUT_H

#include <string>

namespace logtrace_cat {

// True when the bytes begin as a gzip stream does.
bool IsGzip(const std::string& bytes);

// Replaces gzip bytes (one member or several, as `cat a.gz b.gz` makes) by what they hold.
// False, with `*error` set, for a stream that is damaged, cut short, or cannot be read in
// this build.
bool Gunzip(std::string* bytes, std::string* error);

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_GZIP_INPUT_H
