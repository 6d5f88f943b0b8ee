// Escaping of message text for the XML document.
#include "extended/xml_text.h"

#include <string.h>

namespace logtrace {

namespace {

// The replacement of a byte, or null when it stands for itself.
const char* Replacement(unsigned char byte) {
    switch (byte) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\t':
        case '\n':
        case '\r':
            return nullptr;
        default:
            return byte < 0x20 ? "?" : nullptr;
    }
}

}  // namespace

bool WriteXmlText(RecordBuffer* record, const char* text, size_t size) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t from = 0;  // start of the run that stands for itself
    for (size_t i = 0; i < size; ++i) {
        const char* replacement = Replacement(bytes[i]);
        if (replacement == nullptr) {
            continue;
        }
        if (!record->Append(text + from, i - from) ||
            !record->Append(replacement, strlen(replacement))) {
            return false;
        }
        from = i + 1;
    }
    return record->Append(text + from, size - from);
}

}  // namespace logtrace
