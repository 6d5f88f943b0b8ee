// A file's content as a stream: read as it is, or inflated on the way when it is gzip data
// (one member or several, as `cat a.gz b.gz` makes), never more of it in memory than a
// buffer of input and zlib's window.
#ifndef LOGTRACE_TOOLS_FILE_SOURCE_H
#define LOGTRACE_TOOLS_FILE_SOURCE_H

#include <memory>
#include <string>

#include "log_stream.h"

namespace logtrace_cat {

// The file `name` ("-": standard input). Null, with `*error` set, when it cannot be
// opened or read. A stream that is damaged or cut short, or compressed data in a build
// without zlib, fails its reads with the reason.
std::unique_ptr<Source> OpenFileSource(const std::string& name, std::string* error);

// True when `name` ends in ".gz": a period compressed after it was closed.
inline bool IsCompressedName(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_FILE_SOURCE_H
