// Following log files as the loggers write them: only the bytes added since the last
// read are read, the follower sleeps until the directory tells of a change (inotify), and
// it goes on across an emptied or replaced file and, given a pattern of period names, into
// the next period's file.
#ifndef LOGTRACE_TOOLS_FOLLOWER_H
#define LOGTRACE_TOOLS_FOLLOWER_H

#include <functional>
#include <string>
#include <vector>

#include "log_reader.h"

namespace logtrace_cat {

struct FollowOptions {
    // Files, or patterns of a logger's period names ("logs/events_*.xml"): a pattern is
    // followed in its newest file, and in each newer one as soon as it appears.
    std::vector<std::string> sources;
    bool fromEnd = false;   // start at the end: only records added from now on
    std::string stateFile;  // where to keep and resume each source's position; empty: none
    // Where the records go instead of standard output (appended); reopened when it is
    // renamed or removed (looked at once a second) and on SIGHUP. Empty: standard output.
    std::string output;
};

// Prints each record (and day entry) with the file it is in; the follower flushes and
// saves its state after each batch. Runs until the process is stopped; 1 when a source
// cannot be followed at the start, or when the output cannot be written.
int Follow(const FollowOptions& options,
           const std::function<void(const Entry&, const std::string&)>& print);

// True for an argument that names files by a pattern rather than one file.
bool IsPattern(const std::string& argument);

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_FOLLOWER_H
