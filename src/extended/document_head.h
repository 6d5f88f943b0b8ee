// The head of an XML log document: declaration, stylesheet and the opening doc tag.
#ifndef LOGTRACE_EXTENDED_DOCUMENT_HEAD_H
#define LOGTRACE_EXTENDED_DOCUMENT_HEAD_H

#include <stddef.h>
#include <string.h>

namespace logtrace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";
constexpr char kStylesheet[] = "<?xml-stylesheet type=\"text/xsl\" href=\"Syslogex.xsl\"?>\r\n";
constexpr char kDocOpen[] = "<doc>\r\n";

// True for a file that holds nothing but the start of a head: a head cut short before
// its declaration was complete.
inline bool IsCutHead(const char* bytes, size_t size) {
    return size > 0 && size < sizeof kDeclaration - 1 && memcmp(bytes, kDeclaration, size) == 0;
}

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_DOCUMENT_HEAD_H
