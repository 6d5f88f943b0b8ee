// Splitting the context prefix off a record's message, and decoding escaped messages.
#include "record_context.h"

#include "common/line_escape.h"

namespace logtrace_cat {

namespace {

std::string Decoded(std::string_view text) {
    std::string out(text.size(), '\0');
    out.resize(logtrace::Unescape(text.data(), text.size(), &out[0]));
    return out;
}

// The size of the prefix at the start of `text`, its pairs into `*pairs`; 0 when there is
// none. Keys and values escape the space, '=' and ']', so the first ']' ends the prefix
// and every piece holds exactly one '='.
size_t ContextPrefix(std::string_view text, ContextPairs* pairs) {
    const std::string_view marker = logtrace::kContextMarker;
    if (text.compare(0, marker.size(), marker) != 0) {
        return 0;
    }
    const size_t close = text.find(']', marker.size());
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ' ') {
        return 0;
    }
    ContextPairs found;
    std::string_view rest = text.substr(marker.size(), close - marker.size());
    while (!rest.empty()) {
        if (rest[0] != ' ') {
            return 0;
        }
        rest.remove_prefix(1);
        const std::string_view piece = rest.substr(0, rest.find(' '));
        rest.remove_prefix(piece.size());
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos ||
            piece.find('=', equals + 1) != std::string_view::npos) {
            return 0;
        }
        found.emplace_back(Decoded(piece.substr(0, equals)), Decoded(piece.substr(equals + 1)));
    }
    *pairs = std::move(found);
    return close + 2;
}

}  // namespace

bool SplitContext(std::string* message, ContextPairs* pairs) {
    const size_t size = ContextPrefix(*message, pairs);
    message->erase(0, size);
    return size > 0;
}

std::string ContextText(const ContextPairs& pairs) {
    std::string text = logtrace::kContextMarker;
    const auto append = [&text](const std::string& item) {
        const size_t at = text.size();
        text.resize(at + logtrace::EscapedSize(item.data(), item.size(),
                                               logtrace::EscapeSet::kContextItem));
        logtrace::Escape(item.data(), item.size(), logtrace::EscapeSet::kContextItem, &text[at]);
    };
    for (const auto& pair : pairs) {
        text += ' ';
        append(pair.first);
        text += '=';
        append(pair.second);
    }
    return text + "] ";
}

void ReadEscapedMessage(std::string_view escaped, std::string* message, bool* hasContext,
                        ContextPairs* pairs) {
    const size_t size = ContextPrefix(escaped, pairs);
    *hasContext = size > 0;
    escaped.remove_prefix(size);
    message->resize(escaped.size());
    message->resize(logtrace::Unescape(escaped.data(), escaped.size(), &(*message)[0]));
}

}  // namespace logtrace_cat
