// The search for the end of the last complete element of an XML log document.
#include "extended/xml_ending.h"

#include <string.h>

namespace logtrace {

namespace {

constexpr long long kSearchLimit = 32 * 1024;

struct Boundary {
    const char* tag;
    bool resumeBefore;    // the document's closing tag: the next day element replaces it
    const char* closers;  // what the open elements behind the tag still need
};

// "<" never occurs inside a double-byte character or in escaped message text, so a plain
// byte search finds only real tags. "<log>" ends a title block, "<doc>" the head.
const Boundary kBoundaries[] = {
    {"</doc>", true, nullptr},
    {"</day>", false, nullptr},
    {"<doc>", false, nullptr},
    {"</log>", false, "</day>\r\n"},
    {"</ln>", false, "</log>\r\n</day>\r\n"},
    {"<log>", false, "</log>\r\n</day>\r\n"},
};
constexpr size_t kLongestTag = 6;

// The bytes from `from` to `to` that one buffer holds.
size_t Chunk(long long from, long long to) {
    const long long left = to - from;
    return left > static_cast<long long>(kInspectBufferSize) ? kInspectBufferSize
                                                             : static_cast<size_t>(left);
}

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t';
}

// The boundary that ends last in the bytes, and where it starts; null when none.
const Boundary* LastBoundary(const char* bytes, size_t size, size_t* at) {
    for (size_t end = size; end > 0; --end) {
        for (const Boundary& b : kBoundaries) {
            const size_t length = strlen(b.tag);
            if (length <= end && memcmp(bytes + end - length, b.tag, length) == 0) {
                *at = end - length;
                return &b;
            }
        }
    }
    return nullptr;
}

bool ReadAt(os::FileHandle file, long long at, char* buffer, size_t size) {
    size_t done = 0;
    return os::FileSeek(file, at, os::SeekOrigin::kBegin, nullptr) &&
           os::FileRead(file, buffer, size, &done) && done == size;
}

}  // namespace

bool FindXmlEnding(os::FileHandle file, long long size, char* buffer, XmlEnding* ending) {
    *ending = XmlEnding{false, size, nullptr, -1};
    const long long floor = size > kSearchLimit ? size - kSearchLimit : 0;
    // Blocks overlap by a tag's length, so that a tag across two blocks is seen whole.
    long long end = size;
    long long tagAt = -1;
    const Boundary* found = nullptr;
    while (found == nullptr && end > floor) {
        const long long start = end - static_cast<long long>(kInspectBufferSize) > floor
                                    ? end - static_cast<long long>(kInspectBufferSize)
                                    : floor;
        const size_t length = static_cast<size_t>(end - start);
        if (!ReadAt(file, start, buffer, length)) {
            return false;
        }
        size_t at = 0;
        found = LastBoundary(buffer, length, &at);
        tagAt = start + static_cast<long long>(at);
        if (start == floor) {
            break;
        }
        end = start + static_cast<long long>(kLongestTag) - 1;
    }
    if (found == nullptr) {
        return true;
    }
    ending->found = true;
    ending->closers = found->closers;
    const long long tagEnd = tagAt + static_cast<long long>(strlen(found->tag));
    long long resume = tagEnd;
    // What follows the tag must be whitespace, or it is blanked out.
    long long check = tagEnd;
    if (!found->resumeBefore) {
        char lineEnd[2];
        if (tagEnd + 2 <= size && ReadAt(file, tagEnd, lineEnd, 2) && lineEnd[0] == '\r' &&
            lineEnd[1] == '\n') {
            resume = tagEnd + 2;
        }
        check = resume;
    } else {
        resume = tagAt;
    }
    while (check < size) {
        const size_t length = Chunk(check, size);
        if (!ReadAt(file, check, buffer, length)) {
            return false;
        }
        for (size_t i = 0; i < length; ++i) {
            if (!IsBlank(buffer[i])) {
                ending->blankFrom = found->resumeBefore ? tagEnd : resume;
                check = size;
                break;
            }
        }
        check += static_cast<long long>(length);
    }
    ending->resume = resume;
    return true;
}

bool BlankRange(os::FileHandle file, long long from, long long to, char* buffer) {
    if (from >= to) {
        return true;
    }
    if (!os::FileSeek(file, from, os::SeekOrigin::kBegin, nullptr)) {
        return false;
    }
    memset(buffer, ' ', kInspectBufferSize);
    for (long long at = from; at < to;) {
        const size_t length = Chunk(at, to);
        if (!os::FileWrite(file, buffer, length)) {
            return false;
        }
        at += static_cast<long long>(length);
    }
    return true;
}

}  // namespace logtrace
