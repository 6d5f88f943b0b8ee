// The search for the end of the last complete part of an XML log document.
#include "extended/xml_ending.h"

#include <string.h>

#include "common/fixed_texts.h"
#include "extended/document_format.h"

namespace logtrace {

namespace {

const char* const kAnchors[] = {kRecordEnd, kTitleEnd, kHeadEnd};
constexpr size_t kLongestAnchor = TextLength(kRecordEnd);
static_assert(TextLength(kTitleEnd) <= kLongestAnchor && TextLength(kHeadEnd) <= kLongestAnchor,
              "the blocks of the search overlap by the longest anchor");

// The pieces that follow an anchor in a complete document, in order. The last one, the
// document's closing tag, is never written back: the next day element takes its place.
const char* const kAfterDayContent[] = {kLineEnd, kLogClose, kDayClose, kDocClose};
const char* const kAfterHead[] = {kLineEnd, kDocClose};

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t';
}

// The bytes from `from` to `to` that one buffer holds.
size_t Chunk(long long from, long long to) {
    const long long left = to - from;
    return left > static_cast<long long>(kInspectBufferSize) ? kInspectBufferSize
                                                             : static_cast<size_t>(left);
}

bool ReadAt(os::FileHandle file, long long at, char* buffer, size_t size) {
    size_t done = 0;
    return os::FileReadAt(file, buffer, size, at, &done) && done == size;
}

bool IsBlankOrNul(char ch) {
    return ch == '\0' || IsBlank(ch);
}

// The anchor that ends last in the bytes: its index in kAnchors and its end; -1: none.
int LastAnchor(const char* bytes, size_t size, size_t* end) {
    for (size_t at = size; at > 0; --at) {
        for (int i = 0; i < 3; ++i) {
            const size_t length = strlen(kAnchors[i]);
            if (length <= at && memcmp(bytes + at - length, kAnchors[i], length) == 0) {
                *end = at;
                return i;
            }
        }
    }
    return -1;
}

}  // namespace

HeadMatch MatchHead(const char* bytes, size_t size, size_t* headSize, os::Charset* charset) {
    struct Declaration {
        const char* text;
        os::Charset charset;
    };
    static const Declaration declarations[] = {
        {TextsOf(os::Charset::kGb).declaration.data, os::Charset::kGb},
        {TextsOf(os::Charset::kUtf8).declaration.data, os::Charset::kUtf8},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n", os::Charset::kGb},
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n", os::Charset::kGb}};
    for (const Declaration& known : declarations) {
        const char* declaration = known.text;
        const char* pieces[] = {declaration, kStylesheet, kDocOpen};
        size_t at = 0;  // bytes that match the head so far
        bool whole = true;
        for (const char* piece : pieces) {
            const size_t length = strlen(piece);
            size_t same = 0;
            while (same < length && at + same < size && bytes[at + same] == piece[same]) {
                ++same;
            }
            at += same;
            if (same < length) {
                whole = false;
                break;
            }
        }
        if (whole) {
            *headSize = at;
            *charset = known.charset;
            return HeadMatch::kWhole;
        }
        // The start of the head, and nothing after it that any writer put there.
        bool rest = at > 0;
        for (size_t i = at; i < size && rest; ++i) {
            rest = IsBlankOrNul(bytes[i]);
        }
        if (rest) {
            return HeadMatch::kCut;
        }
    }
    return HeadMatch::kNone;
}

bool FindXmlEnding(os::FileHandle file, long long size, long long headEnd, char* buffer,
                   XmlEnding* ending) {
    memset(ending, 0, sizeof *ending);
    ending->resume = size;
    ending->blankFrom = -1;

    // The last anchor; blocks overlap so that an anchor across two blocks is seen whole.
    // The search never goes into the head, whose end is the first anchor it may find.
    long long floor = size > kRepairSearchLimit ? size - kRepairSearchLimit : 0;
    if (floor < headEnd - static_cast<long long>(TextLength(kHeadEnd)) - 2) {
        floor = headEnd - static_cast<long long>(TextLength(kHeadEnd)) - 2;
    }
    long long end = size;
    long long anchorEnd = -1;
    int anchor = -1;
    while (anchor < 0 && end > floor) {
        const long long start = end - static_cast<long long>(kInspectBufferSize) > floor
                                    ? end - static_cast<long long>(kInspectBufferSize)
                                    : floor;
        const size_t length = static_cast<size_t>(end - start);
        if (!ReadAt(file, start, buffer, length)) {
            return false;
        }
        size_t at = 0;
        anchor = LastAnchor(buffer, length, &at);
        anchorEnd = start + static_cast<long long>(at);
        if (start == floor) {
            break;
        }
        end = start + static_cast<long long>(kLongestAnchor) - 1;
    }
    if (anchor < 0) {
        return true;  // nothing to anchor on: the next day goes at the end
    }

    // Match what follows against the pieces a complete document has there: whole pieces
    // are kept, a piece cut short is written again, anything else is blanked.
    const char* const* pieces = anchor == 2 ? kAfterHead : kAfterDayContent;
    const size_t pieceCount = anchor == 2 ? 2 : 4;
    const size_t wanted = Chunk(anchorEnd, size);
    if (!ReadAt(file, anchorEnd, buffer, wanted)) {
        return false;
    }
    size_t matched = 0;      // bytes of the expected pieces present
    size_t wholePieces = 0;  // pieces present whole
    for (size_t piece = 0; piece < pieceCount; ++piece) {
        const size_t length = strlen(pieces[piece]);
        size_t same = 0;
        while (same < length && matched + same < wanted &&
               buffer[matched + same] == pieces[piece][same]) {
            ++same;
        }
        matched += same;
        if (same < length) {
            break;
        }
        ++wholePieces;
    }
    bool junk = false;
    for (long long at = anchorEnd + static_cast<long long>(matched); at < size && !junk;) {
        const size_t length = Chunk(at, size);
        if (!ReadAt(file, at, buffer, length)) {
            return false;
        }
        for (size_t i = 0; i < length && !junk; ++i) {
            junk = !IsBlank(buffer[i]);
        }
        at += static_cast<long long>(length);
    }
    // The pieces kept; the next day element starts at the document's closing tag at the
    // latest.
    size_t kept = wholePieces < pieceCount - 1 ? wholePieces : pieceCount - 1;
    if (junk) {
        ending->blankFrom = anchorEnd;
        kept = 0;
    }
    ending->resume = anchorEnd;
    for (size_t i = 0; i < kept; ++i) {
        ending->resume += static_cast<long long>(strlen(pieces[i]));
    }
    for (size_t i = kept; i + 1 < pieceCount; ++i) {
        strcat(ending->closers, pieces[i]);
    }
    return true;
}

bool BlankRange(RecordBuffer* record, long long at, long long to) {
    const long long end = at + static_cast<long long>(record->Size());
    return end >= to || record->Fill(' ', static_cast<size_t>(to - end));
}

}  // namespace logtrace
