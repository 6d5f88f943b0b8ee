// Parsers of the three file forms: lines and records read in place, each byte looked at a
// bounded number of times.
#include "log_reader.h"

#include <limits.h>
#include <string.h>

#include "byte_scan.h"
#include "common/encode.h"
#include "common/fixed_texts.h"
#include "extended/document_format.h"

namespace logtrace_cat {

namespace {

using logtrace::kWeekdayNames;
using logtrace::TextsOf;
namespace os = logtrace::os;

// A plain comparison works for the bytes of GB or UTF-8 characters too, which may be negative as
// `char`: they are simply no digits.
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// "YYYY/MM/DD" at `text` as "YYYY-MM-DD" into `*date`; false (and `*date` empty) when it is
// not a date.
bool DateOf(std::string_view text, size_t at, std::string* date) {
    // Emptied before the checks: the weekday banner and ReadXmlDate ignore the result, and records
    // after an unreadable date must carry none rather than the day before's.
    date->clear();
    // The first comparison keeps the unsigned subtraction from wrapping. In "FRI 2008/03/14" with
    // `at` 4, 14 - 4 leaves exactly the 10 bytes needed.
    if (text.size() < at || text.size() - at < 10 || text[at + 4] != '/' || text[at + 7] != '/') {
        return false;
    }
    // Offsets 4 and 7 are the slashes checked above. Only the shape is tested, not the range of
    // month or day.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (!IsDigit(text[at + i])) {
            return false;
        }
    }
    date->assign(text.data() + at, 10);
    (*date)[4] = '-';
    (*date)[7] = '-';
    return true;
}

// The time at the start of `line` as "HH:MM:SS.mmm" into `*time`; empty when it is none.
void TimeOf(std::string_view line, std::string* time) {
    time->clear();
    // IsTime vouches for 12 bytes, so the copy stays inside `line`. "09:05:07:042" becomes
    // "09:05:07.042"; an empty result is how ParseXml knows a record it must not give out.
    if (IsTime(line)) {
        time->assign(line.data(), 12);
        (*time)[8] = '.';
    }
}

// Decodes `encoded` into `*message`; false when it is no valid encoding.
bool DecodeInto(std::string_view encoded, std::string* message) {
    // Decode writes straight into the string, so it gets room for as many bytes as the encoded
    // text has and is shortened to the real length afterwards.
    message->resize(encoded.size());
    const int length =
        logtrace::Decode(encoded.data(), static_cast<unsigned int>(encoded.size()), &(*message)[0]);
    if (length < 0) {
        message->clear();
        return false;
    }
    message->resize(static_cast<size_t>(length));
    return true;
}

// Appends `text` to `*message`, up to kMessageLimit; `*cut` when some did not fit.
void AppendCapped(std::string_view text, std::string* message, bool* cut) {
    // Once something was left out, nothing later may be added, or the message would go on behind a
    // gap.
    if (*cut) {
        return;
    }
    // Relies on the message not being longer than kMessageLimit, or the subtraction would wrap.
    // With 8388600 bytes held, the room is 8: of a 20-byte text the first 8 go in and `*cut` is
    // set.
    const size_t room = kMessageLimit - message->size();
    if (text.size() > room) {
        text = text.substr(0, room);
        *cut = true;
    }
    message->append(text.data(), text.size());
}

bool IsBlankLine(std::string_view line) {
    // An empty line counts as blank too, since the search finds nothing in it.
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The entities the loggers write; any other '&' stands for itself. An entity is known by
// the bytes right behind its '&', so that no '&' looks further ahead than ";" of "&quot;".
void Unescape(std::string_view text, std::string* out, bool* cut) {
    out->clear();
    // `*cut` is also an input: the caller hands it over as false, or nothing would be read. What
    // is decoded is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    while (!text.empty() && !*cut) {
        const void* amp = memchr(text.data(), '&', text.size());
        const size_t run = amp == nullptr
                               ? text.size()
                               : static_cast<size_t>(static_cast<const char*>(amp) - text.data());
        AppendCapped(text.substr(0, run), out, cut);
        if (run == text.size()) {
            break;
        }
        text.remove_prefix(run);
        static const struct {
            std::string_view entity;
            char character;
        } kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        // The values for an '&' that begins no known entity: it is copied alone, and "nbsp;" of
        // "&nbsp;" follows as ordinary text in the next round.
        size_t taken = 1;
        char character = '&';
        for (const auto& known : kEntities) {
            if (HasAt(text, 0, known.entity)) {
                taken = known.entity.size();
                character = known.character;
                break;
            }
        }
        AppendCapped(std::string_view(&character, 1), out, cut);
        text.remove_prefix(taken);
    }
}

// A number as strtoll reads the element's text (which ends at a NUL byte, as the C string
// it was): blanks, a sign and decimal digits, the value clamped at the limits. True when
// nothing else follows.
bool Number(std::string_view text, long long* value) {
    // An empty element counts as no number, so the entry keeps its default and its "has" flag
    // stays false.
    if (text.empty()) {
        return false;
    }
    const void* nul = memchr(text.data(), '\0', text.size());
    if (nul != nullptr) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t digits = at;
    unsigned long long magnitude = 0;
    bool overflow = false;
    // A negative number may be one larger in magnitude: 9223372036854775808 against
    // 9223372036854775807.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tests magnitude * 10 + digit > limit without computing it. For the positive limit and a
        // magnitude of 922337203685477580, digit 7 still fits, while for 8 the quotient drops to
        // 922337203685477579 and the value overflows. The loop then still runs over the remaining
        // digits, so that the check for trailing text at the end holds.
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (at == digits) {  // no number: strtoll reads none, and stops at the text's start
        *value = 0;
        // Empty here means that the text began with a NUL byte: that reads as 0 and succeeds,
        // while "-" or "abc" fails.
        return text.empty();
    }
    // The negation is done unsigned, because the magnitude of LLONG_MIN has no positive `long
    // long`.
    if (overflow) {
        *value = negative ? LLONG_MIN : LLONG_MAX;
    } else {
        *value =
            negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    }
    // "12abc" sets `*value` to 12 but returns false, so callers must look at the result before
    // they use the value.
    return at == text.size();
}

// Knows a field by its two letters only; WalkRecord has already checked the '>' behind them. The
// result indexes RecordFields, so -1 must be filtered out first.
int FieldOf(char first, char second) {
    switch (first) {
        case 't':
            return second == 'm' ? kTm : -1;
        case 'l':
            return second == 'v' ? kLv : -1;
        case 'c':
            return second == 't' ? kCt : -1;
        case 'u':
            return second == 'd' ? kUd : -1;
        case 'e':
            return second == 'c' ? kEc : -1;
        case 'd':
            return second == 't' ? kDt : -1;
        default:
            return -1;
    }
}

}  // namespace

bool HasAt(std::string_view text, size_t at, std::string_view what) {
    // The order matters: only when `at` lies within the text does `text.size() - at` not wrap.
    // Callers can therefore probe short lines without a length check.
    return text.size() >= at && text.size() - at >= what.size() &&
           memcmp(text.data() + at, what.data(), what.size()) == 0;
}

bool IsTime(std::string_view line) {
    if (line.size() < 12) {
        return false;
    }
    // Colons belong at 2, 5 and 8, digits everywhere else. The ranges of hours, minutes and
    // seconds are not looked at.
    for (size_t i = 0; i < 12; ++i) {
        const bool colon = i == 2 || i == 5 || i == 8;
        if (colon ? line[i] != ':' : !IsDigit(line[i])) {
            return false;
        }
    }
    return true;
}

// LogStream reuses its entry slots, so a field added to Entry must be reset here too, or one
// record would show the value of an earlier one.
void ClearEntry(Entry* entry) {
    entry->day = false;
    entry->date.clear();
    entry->weekday.clear();
    entry->time.clear();
    entry->hasLevel = false;
    entry->level = 1;
    entry->hasColor = false;
    entry->color = 0;
    entry->hasUserData = false;
    entry->userData = 0;
    entry->encoded = false;
    entry->message.clear();
    entry->hasContext = false;
    entry->context.clear();
    entry->cut = false;
    entry->offset = -1;
    entry->origin.clear();
    entry->charset = Entry::Charset::kUtf8OrGb;
}

std::string Origin(const Entry& entry) {
    return entry.date + "T" + entry.time;
}

// A text log may quote a declaration: it starts as a text log does (a title block, a day
// banner or a time), which no XML document of the loggers does.
bool LooksLikeXml(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, logtrace::kDetectionWindow);
    const bool textStart = !bytes.empty() && (bytes[0] == '\r' || bytes[0] == '\t' ||
                                              (bytes[0] >= '0' && bytes[0] <= '9'));
    // A NUL in the head rules XML out; LogStream::Open then takes the text branch, which refuses
    // the file as binary.
    return !textStart && head.find(logtrace::kDeclarationStart) != std::string_view::npos &&
           memchr(head.data(), '\0', head.size()) == nullptr;
}

bool DeclaresUtf8(std::string_view bytes) {
    // The search ends at the first "?>", so the same words inside a record do not count. Only this
    // exact spelling is recognised; anything else is read as GB.
    const size_t declarationEnd = bytes.find("?>");
    return declarationEnd != std::string_view::npos &&
           bytes.substr(0, declarationEnd).find("encoding=\"UTF-8\"") != std::string_view::npos;
}

// The tests run from the most specific to the least: record, day, title, blank, other. A record
// comes first so that its message may quote a title or a banner. `*entry` is meant for use only
// after kRecord and kDay.
LineKind ReadTextLine(std::string_view line, long long offset, std::string* date, Entry* entry,
                      TextForm* form) {
    const bool timed = IsTime(line);
    // The encoded separator " │ " in either character set.
    size_t encodedAt = 0;
    // A text log does not declare its set, so both are tried on each line. `encodedAt` ends as the
    // offset of the encoded text, or 0 when the separator is not there.
    for (os::Charset charset : {os::Charset::kGb, os::Charset::kUtf8}) {
        const logtrace::Text& bar = TextsOf(charset).encodedSeparator;
        if (HasAt(line, 12, std::string_view(bar.data, bar.size))) {
            encodedAt = 12 + bar.size;
        }
    }
    // An escaped message (line escaping) stands behind a separator of its own.
    const bool escaped =
        line.size() >= 16 && (HasAt(line, 12, " |\\ ") || HasAt(line, 12, " \\| "));
    // The unencoded separators are 4 bytes wide behind the 12 of the time, so the message starts
    // at 16 and may be empty. The encoded one has a length of its own and is judged by
    // `encodedAt`.
    if (timed && (encodedAt > 0 || escaped ||
                  (line.size() >= 16 && (HasAt(line, 12, " |  ") || HasAt(line, 12, "  | "))))) {
        ClearEntry(entry);
        entry->offset = offset;
        entry->date = *date;
        TimeOf(line, &entry->time);
        if (encodedAt > 0) {
            entry->encoded = true;
            std::string_view encoded = line.substr(encodedAt);
            // What decodes to more than the limit is decoded from its first part.
            if (encoded.size() > kMessageLimit / 3 * 4) {
                // Four encoded characters hold three bytes. Dividing first keeps the cut on a
                // group of four: 8388608 / 3 is 2796202, times 4 is 11184808 characters, which
                // decode to at most 8388606 bytes.
                encoded = encoded.substr(0, kMessageLimit / 3 * 4);
                entry->cut = true;
            }
            // ParseText turns this into a fault, after giving out the record that was pending
            // before it.
            if (!DecodeInto(encoded, &entry->message)) {
                return LineKind::kBadRecord;
            }
            // The context is part of the encoded text, so it can be split off only after decoding.
            entry->hasContext = SplitContext(&entry->message, &entry->context);
            return LineKind::kRecord;
        }
        // Only these two separators speak for the extended form. Encoded records have returned
        // above and leave the form undecided.
        if (HasAt(line, 12, "  | ") || HasAt(line, 12, " \\| ")) {
            form->sawRecordSeparator = true;
        }
        if (escaped) {
            // Decoded, never longer than what it decodes from.
            std::string_view text = line.substr(16);
            if (text.size() > kMessageLimit) {
                text = text.substr(0, kMessageLimit);
                entry->cut = true;
            }
            // The context comes out of this same call, so there is no SplitContext here as in the
            // other two branches.
            ReadEscapedMessage(text, &entry->message, &entry->hasContext, &entry->context);
            return LineKind::kRecord;
        }
        AppendCapped(line.substr(16), &entry->message, &entry->cut);
        entry->hasContext = SplitContext(&entry->message, &entry->context);
        return LineKind::kRecord;
    }
    // The plain banner's weekday line, "\t\t\t星期X YYYY/MM/DD", in either set.
    for (os::Charset charset : {os::Charset::kGb, os::Charset::kUtf8}) {
        const logtrace::FixedTexts& texts = TextsOf(charset);
        // Offset of the weekday character, which depends on the set: three tabs and two characters
        // make 7 bytes in GB and 9 in UTF-8. With the character itself and a blank, the date
        // starts at 10 or 13.
        const size_t week = 3 + strlen(texts.week);
        if (!HasAt(line, 0, "\t\t\t") || !HasAt(line, 3, texts.week)) {
            continue;
        }
        ClearEntry(entry);
        entry->day = true;
        size_t dateAt = week;
        // When no weekday matches, `weekday` stays empty and the date is looked for right behind
        // `texts.week`.
        for (int d = 0; d < 7; ++d) {
            if (HasAt(line, week, texts.weekdayCharacters[d])) {
                entry->weekday = kWeekdayNames[d];
                dateAt = week + strlen(texts.weekdayCharacters[d]) + 1;
            }
        }
        DateOf(line, dateAt, date);
        entry->date = *date;
        form->sawBanner = true;
        return LineKind::kDay;
    }
    // A local string, because DateOf empties its target even when it fails: an ordinary line that
    // starts with tabs must not wipe the current day.
    std::string bannerDate;
    // "\t\t\tFRI 2008/03/14" is 17 bytes: the weekday at 3, the blank at 6, the date from 7.
    // `sawBanner` is left alone, since this line belongs to a title block.
    if (line.size() >= 17 && HasAt(line, 0, "\t\t\t") && line[6] == ' ' &&
        DateOf(line, 7, &bannerDate)) {
        ClearEntry(entry);
        entry->day = true;
        entry->weekday.assign(line.data() + 3, 3);
        *date = bannerDate;
        entry->date = bannerDate;
        return LineKind::kDay;
    }
    if (line.find("Quorvantis Log Trace") != std::string_view::npos) {
        form->sawTitle = true;
        return LineKind::kTitle;
    }
    if (IsBlankLine(line)) {
        return LineKind::kBlank;
    }
    // Only the start of the line is compared. Without this test ParseText would add such a line to
    // the pending message or, with none pending, report a fault.
    if (HasAt(line, 0, "\xA8\x54") || HasAt(line, 0, "\xE2\x95\x90") ||
        HasAt(line, 0, "\t\t\tCopyright")) {
        return LineKind::kTitle;
    }
    // The line alone cannot tell more: ParseText appends it to a pending record and otherwise
    // reports it as a fault.
    return LineKind::kOther;
}

// A record separator decides by itself. Without one, a title alone means extended text, while a
// title with a weekday banner, or neither, means plain. The answer can change as more lines are
// read.
Format TextFormat(const TextForm& form) {
    return form.sawRecordSeparator || (form.sawTitle && !form.sawBanner) ? Format::kExtendedText
                                                                         : Format::kPlain;
}

void AppendLine(std::string_view line, Entry* entry) {
    // Both calls share `cut`: if the line end no longer fits, the line is dropped as well.
    AppendCapped("\n", &entry->message, &entry->cut);
    AppendCapped(line, &entry->message, &entry->cut);
}

size_t WalkRecord(std::string_view bytes, size_t from, RecordFields* fields) {
    for (int field = 0; field < kFields; ++field) {
        fields->open[field] = fields->close[field] = std::string_view::npos;
    }
    const char* const base = bytes.data();
    const size_t size = bytes.size();
    ByteScan tags(base, from, size, '<');
    for (size_t at; (at = tags.Next()) < size;) {
        const bool closing = at + 1 < size && base[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        // A tag needs two letters and '>' from `name` on. Any later '<' lies nearer the end, so
        // the walk can stop here.
        if (name + 3 > size) {
            break;  // no tag fits before the end
        }
        if (base[name + 2] != '>') {
            continue;
        }
        if (closing && base[name] == 'l' && base[name + 1] == 'n') {
            return at;
        }
        const int field = FieldOf(base[name], base[name + 1]);
        if (field < 0) {
            continue;
        }
        if (!closing) {
            // The first opening tag counts, and a closing tag only after it. So `close` is at
            // least `open` + 4, which ReadRecordFields needs for its subtraction.
            if (fields->open[field] == std::string_view::npos) {
                fields->open[field] = at;
            }
        } else if (fields->open[field] != std::string_view::npos &&
                   fields->close[field] == std::string_view::npos) {
            fields->close[field] = at;
        }
    }
    // The fields found so far stay set; ReadRecordFields uses them for a record that is cut short.
    return std::string_view::npos;
}

bool ReadRecordFields(std::string_view bytes, const RecordFields& fields, bool cutShort, bool utf8,
                      const std::string& date, Entry* entry, std::string* scratch) {
    // Gives a field's text only when both tags were found; 4 is the length of "<xx>". Opened at 10
    // and closed at 26, the text starts at 14 and is 12 bytes long.
    const auto text = [&](int field, std::string_view* found) {
        if (fields.open[field] == std::string_view::npos ||
            fields.close[field] == std::string_view::npos) {
            return false;
        }
        *found = bytes.substr(fields.open[field] + 4, fields.close[field] - fields.open[field] - 4);
        return true;
    };
    ClearEntry(entry);
    entry->date = date;
    entry->charset = utf8 ? Entry::Charset::kUtf8 : Entry::Charset::kGb;
    std::string_view found;
    if (text(kTm, &found)) {
        TimeOf(found, &entry->time);
    }
    long long value = 0;
    if (text(kLv, &found) && Number(found, &value)) {
        entry->hasLevel = true;
        entry->level = value;
    }
    if (text(kCt, &found) && Number(found, &value)) {
        entry->hasColor = true;
        entry->color = value;
    }
    if (text(kUd, &found) && Number(found, &value)) {
        entry->hasUserData = true;
        entry->userData = value;
    }
    // Settled before the message is read, wherever the element stands in the record, because
    // WalkRecord has already located all fields.
    entry->encoded = text(kEc, &found) && found == "1";
    const bool message = text(kDt, &found);
    // A message without its end is accepted only in a record cut short; in a whole one it counts
    // as absent.
    const bool runsOn = !message && cutShort && fields.open[kDt] != std::string_view::npos;
    if (runsOn) {
        found = bytes.substr(fields.open[kDt] + 4);  // runs on past what is read of it
    } else if (!message) {
        // A record without a message is still valid and keeps an empty one.
        return true;
    }
    if (!entry->encoded) {
        Unescape(found, &entry->message, &entry->cut);
    } else {
        // The entities are undone before decoding, as they wrap the encoded text. `*scratch`
        // belongs to the caller, so its storage serves one record after another.
        Unescape(found, scratch, &entry->cut);
        if (!DecodeInto(*scratch, &entry->message)) {
            return false;
        }
    }
    entry->hasContext = SplitContext(&entry->message, &entry->context);
    entry->cut = entry->cut || runsOn;
    return true;
}

bool ReadXmlDate(std::string_view text, std::string* date, Entry* entry) {
    // 14 is three letters, a blank and ten bytes of date. On false, `*date` and `*entry` are
    // untouched and ParseXml ends the document.
    if (text.size() < 14) {
        return false;
    }
    ClearEntry(entry);
    entry->day = true;
    entry->weekday.assign(text.data(), 3);
    // Long enough but no date: the title is still given out, with an empty date that the records
    // after it take over.
    DateOf(text, 4, date);
    entry->date = *date;
    return true;
}

}  // namespace logtrace_cat
