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

bool WriteXmlText(os::FileHandle file, const char* text, size_t size, long long* position) {
    const auto put = [file, position](const char* data, size_t length) {
        if (!os::FileWrite(file, data, length)) {
            return false;
        }
        *position += static_cast<long long>(length);
        return true;
    };
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t plain = 0;
    while (plain < size && Replacement(bytes[plain]) == nullptr) {
        ++plain;
    }
    if (plain == size) {
        return put(text, size);
    }
    char buffer[1024];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        const char* replacement = Replacement(bytes[i]);
        const size_t length = replacement == nullptr ? 1 : strlen(replacement);
        if (used + length > sizeof buffer) {
            if (!put(buffer, used)) {
                return false;
            }
            used = 0;
        }
        if (replacement == nullptr) {
            buffer[used] = text[i];
        } else {
            memcpy(buffer + used, replacement, length);
        }
        used += length;
    }
    return put(buffer, used);
}

}  // namespace logtrace
