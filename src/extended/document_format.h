// The bytes of the extended logger's documents, and the sizes around them, that the
// writers, the repair of an existing document and the reader share.
#ifndef LOGTRACE_EXTENDED_DOCUMENT_FORMAT_H
#define LOGTRACE_EXTENDED_DOCUMENT_FORMAT_H

#include <stddef.h>
#include <string.h>

#include "common/fixed_texts.h"
#include "common/log_file.h"
#include "extended/doc_state.h"

namespace logtrace {

// The first bytes of an existing file in which an XML declaration marks a document.
constexpr size_t kDetectionWindow = 4095;
// How far back from its end the repair looks for the last complete part of a document.
constexpr long long kRepairSearchLimit = 32 * 1024;

// The head: the declaration of the document's character set (TextsOf), the stylesheet
// and the opening doc tag.
constexpr char kDeclarationStart[] = "<?xml version=";
constexpr char kStylesheet[] = "<?xml-stylesheet type=\"text/xsl\" href=\"Syslogex.xsl\"?>\r\n";
constexpr char kDocOpen[] = "<doc>\r\n";

// A title block opens a day element (its first lines: TextsOf).
constexpr char kXmlTitleClose[] =
    "<copyright>Copyright (C) Quorvantis.</copyright>\r\n</title>\r\n<log>\r\n";
constexpr char kTextCopyright[] = "\t\t\tCopyright (C) Quorvantis.\r\n";

// A record's pieces and the closing tags.
constexpr char kLineOpen[] = "<ln>\r\n";
constexpr char kLineCloseOpen[] = "</ln>\r\n<ln>\r\n";
constexpr char kLineClose[] = "</ln>\r\n";
constexpr char kEncodedMark[] = "<ec>1</ec>\r\n";
constexpr char kDataOpen[] = "<dt>";
constexpr char kDataClose[] = "</dt>\r\n";
constexpr char kLogClose[] = "</log>\r\n";
constexpr char kDayClose[] = "</day>\r\n";
constexpr char kDocClose[] = "</doc>\r\n";
constexpr char kLineEnd[] = "\r\n";

// The length of a text constant, without its terminator.
template <size_t N>
constexpr size_t TextLength(const char (&)[N]) {
    return N - 1;
}

// The bytes of the document tail that closes the elements open in `docState`.
inline int ExpectedDocTail(unsigned int docState, bool xml) {
    if (!xml) {
        return 0;
    }
    return static_cast<int>(((docState & DS_LOG) != 0 ? TextLength(kLogClose) : 0) +
                            ((docState & DS_DAY) != 0 ? TextLength(kDayClose) : 0) +
                            ((docState & DS_DOC) != 0 ? TextLength(kDocClose) : 0));
}

// The anchors the repair looks for: "</ln>" ends a record, "<log>" a title block and
// "<doc>" the head. "<" never occurs inside a double-byte character or in escaped message
// text, so a byte search finds only real tags.
constexpr char kRecordEnd[] = "</ln>";
constexpr char kTitleEnd[] = "<log>";
constexpr char kHeadEnd[] = "<doc>";

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_DOCUMENT_FORMAT_H
