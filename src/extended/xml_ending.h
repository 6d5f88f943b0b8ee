// How an existing XML log document begins and ends, and where its next day element goes.
#ifndef LOGTRACE_EXTENDED_XML_ENDING_H
#define LOGTRACE_EXTENDED_XML_ENDING_H

#include <stddef.h>

#include "extended/record_buffer.h"
#include "platform/os.h"

namespace logtrace {

constexpr size_t kInspectBufferSize = 4096;

// How the first bytes of an existing file compare with the head this library writes.
enum class HeadMatch {
    kNone,   // not the start of a document of ours
    kCut,    // the start of our head, then nothing but blanks or NUL bytes: a head cut short
    kWhole,  // our head, whole
};
// `*headSize` is the length of the head and `*charset` the set its declaration names,
// when whole. Documents of older versions, which declared GBK or GB2312, are GB ones.
HeadMatch MatchHead(const char* bytes, size_t size, size_t* headSize, os::Charset* charset);

struct XmlEnding {
    long long resume;     // where the closers, then the next day element, go (the end
                          // when no anchor was found)
    char closers[32];     // closing tags the last day still needs (empty: none)
    long long blankFrom;  // the bytes from here to the end are to be blanked; -1: none
};

// Finds where the next day element of an existing document of ours belongs. The anchor
// is the last complete record, title block or (for a document without days) head,
// searched backwards from `size` in blocks of the buffer's size and no further than the
// repair's search limit, nor before `headEnd`. What follows the anchor is either the
// closing tags that a record leaves behind it, possibly cut short and followed by blanks,
// which stay in use, or anything else: a record or title block cut short, perhaps with
// the remains of an older tail behind it, which is to be blanked out. False when a read
// fails.
bool FindXmlEnding(os::FileHandle file, long long size, long long headEnd, char* buffer,
                   XmlEnding* ending);

// Appends to `record`, which is written at `at`, the spaces (which XML allows between
// elements and after the document) that cover the file's bytes up to `to`; nothing when
// the record reaches that far. False when they do not fit.
bool BlankRange(RecordBuffer* record, long long at, long long to);

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_XML_ENDING_H
