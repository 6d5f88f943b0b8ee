// Message text inside an XML element: markup characters as entities, and the control
// bytes that XML 1.0 forbids as "?".
#ifndef LOGTRACE_EXTENDED_XML_TEXT_H
#define LOGTRACE_EXTENDED_XML_TEXT_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

// Writes `size` bytes of `text` escaped: with one write when nothing needs escaping,
// else through a fixed buffer in as many writes as it takes. `*position` grows by what
// was written.
bool WriteXmlText(os::FileHandle file, const char* text, size_t size, long long* position);

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_XML_TEXT_H
