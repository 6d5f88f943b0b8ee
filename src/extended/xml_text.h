// Message text inside an XML element: markup characters as entities, and the control
// bytes that XML 1.0 forbids as "?".
#ifndef LOGTRACE_EXTENDED_XML_TEXT_H
#define LOGTRACE_EXTENDED_XML_TEXT_H

#include <stddef.h>

#include "extended/record_buffer.h"

namespace logtrace {

// Appends `size` bytes of `text` to the record, escaped: the runs that need no escaping
// are copied as they stand, and a byte that starts no whole, valid character of
// `charset` becomes "?". False when the escaped text does not fit.
bool WriteXmlText(RecordBuffer* record, const char* text, size_t size, os::Charset charset);

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_XML_TEXT_H
