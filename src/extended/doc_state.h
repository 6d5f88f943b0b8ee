// The XML elements that CSysLogEx keeps track of while they are open in its file.
#ifndef LOGTRACE_EXTENDED_DOC_STATE_H
#define LOGTRACE_EXTENDED_DOC_STATE_H

namespace logtrace {

enum : unsigned int {
    DS_DAY = 0x01,
    DS_TITLE = 0x02,
    DS_LOG = 0x04,
    DS_DOC = 0x08,
    DS_LINE = 0x10,
};

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_DOC_STATE_H
