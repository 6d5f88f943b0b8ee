// How an existing XML log document ends, and where its next day element belongs.
#ifndef LOGTRACE_EXTENDED_XML_ENDING_H
#define LOGTRACE_EXTENDED_XML_ENDING_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

constexpr size_t kInspectBufferSize = 4096;

struct XmlEnding {
    bool found;           // false: no record, title block or head end in the bytes searched
    long long resume;     // where the closers, then the next day element, go
    char closers[32];     // closing tags the last day still needs (empty: none)
    long long blankFrom;  // the bytes from here to the end are to be blanked; -1: none
};

// Finds where the next day element of an existing document belongs. The anchor is the
// last complete record, title block or (for a document without days) head, searched
// backwards from `size` in blocks of the buffer's size and no further than 32 KiB. What
// follows the anchor is either the closing tags that a record leaves behind it, possibly
// cut short and followed by blanks, which stay in use, or anything else: a record or
// title block cut short, perhaps with the remains of an older tail behind it, which is
// blanked out. False when a read fails.
bool FindXmlEnding(os::FileHandle file, long long size, char* buffer, XmlEnding* ending);

// Overwrites the bytes from `from` to `to` with spaces, which XML allows between elements
// and after the document. Uses `buffer` (kInspectBufferSize bytes) for the writes.
bool BlankRange(os::FileHandle file, long long from, long long to, char* buffer);

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_XML_ENDING_H
