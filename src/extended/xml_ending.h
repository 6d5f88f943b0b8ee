// How an existing XML log document ends, and where its next day element belongs.
#ifndef LOGTRACE_EXTENDED_XML_ENDING_H
#define LOGTRACE_EXTENDED_XML_ENDING_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

constexpr size_t kInspectBufferSize = 4096;

struct XmlEnding {
    bool found;           // false: no element boundary in the bytes searched
    long long resume;     // where the closers, then the next day element, go
    const char* closers;  // closing tags the last day still needs, or null
    long long blankFrom;  // bytes from here to the end are not whitespace; -1: none
};

// Reads the document backwards from `size`, in blocks of the buffer's size and no further
// than 32 KiB, for the last element boundary this library writes: the end of a record, of
// a title block, of a log or day element or of the head, or the document's closing tag.
// A record, title block or tag that the end of the file cut short lies behind that
// boundary and is given up. False when a read fails.
bool FindXmlEnding(os::FileHandle file, long long size, char* buffer, XmlEnding* ending);

// Overwrites the bytes from `from` to `to` with spaces, which XML allows between elements
// and after the document. Uses `buffer` (kInspectBufferSize bytes) for the writes.
bool BlankRange(os::FileHandle file, long long from, long long to, char* buffer);

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_XML_ENDING_H
