// CSysLogEx files: the period names, opening with the inspection of an existing XML
// document, the emptying of a single file and the title block of every opening.
#include <string.h>

#include "common/log_file.h"
#include "common/logger_refusals.h"
#include "common/period.h"
#include "extended/doc_state.h"
#include "extended/document_format.h"
#include "extended/xml_ending.h"
#include "logtrace.h"
#include "platform/os.h"

namespace os = logtrace::os;

bool CSysLogEx::ProcFile(SYSTEMTIME& time) {
    if (!logtrace::NameFile(m_Retired, m_PathRefusal, m_Failure,
                            [this, &time] { FixLogFileName(&time); })) {
        return false;
    }
    // A file opened within this second needs no look.
    const bool look = logtrace::NewSecond(time, &m_CheckedAt);
    if (m_File != nullptr && look) {
        if (!os::FileIsAtPath(m_Dir, m_File, m_LogFileName)) {
            CloseLogFile();  // renamed or removed by another program: the name is opened anew
        } else if (WritesAtPositions() && os::FileShrunkBelow(m_File, m_Position)) {
            DropFile();  // cut short by another program: the name is opened anew
        } else if (WritesAtPositions() && !CloseHole(time)) {
            m_Failure.CallFailed("repairing", m_LogFileName);
            return false;
        }
    }
    bool opened = false;
    if (m_File == nullptr) {
        if (!OpenLogFile()) {
            logtrace::OpeningFailed(m_Failure, m_LogFileName);
            return false;
        }
        opened = true;
    }
    if ((m_Mark & SLX_SINGLE_CLEAR) != 0 && logtrace::GetLogFileSize(m_File) >= m_LogMaxSize) {
        CloseLogFile();
        // On failure the file is opened again as it is.
        if (!ClearLogFile() && !OpenLogFile()) {
            m_Failure.CallFailed("emptying", m_LogFileName);
            return false;
        }
    } else if (!opened) {
        return true;
    }
    if (!WriteTitle(time)) {
        m_Failure.Refused(os::Refusal::kRecordTooLong, "composing: the title block does not fit");
        return false;
    }
    m_TitleDay = logtrace::DayKey(time);
    return true;
}

void CSysLogEx::FixLogFileName(SYSTEMTIME* time) {
    if (InPeriod(*time)) {
        return;  // the name stands for the time's period (or there is no naming mode)
    }
    const char* extension = IsXml() ? ".xml" : ".log";
    CloseLogFile();
    m_SweepDue = true;
    bool fits = true;
    switch (m_Mark & 0xff) {
        case SLX_HOUR:
            m_PeriodKey = logtrace::HourKey(*time);
            fits =
                logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%02d%s", m_LogPath, time->wYear,
                                     time->wMonth, time->wDay, time->wHour, extension);
            break;
        case SLX_DAY:
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%s", m_LogPath, time->wYear,
                                        time->wMonth, time->wDay, extension);
            break;
        case SLX_WEEK:
            m_PeriodKey = logtrace::WeekKey(*time);
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%s", m_LogPath, time->wYear,
                                        time->wMonth, logtrace::GetWeekNo(*time), extension);
            break;
        case SLX_MONTH:
            m_PeriodKey = logtrace::MonthKey(*time);
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%s", m_LogPath, time->wYear,
                                        time->wMonth, extension);
            break;
        case SLX_SINGLE_CLEAR:
        case SLX_SINGLE:
            m_PeriodKey = 1;
            logtrace::CopyPath(m_LogFileName, m_LogPath);
            break;
        default:
            return;  // InPeriod holds for every other mark
    }
    if (!fits) {
        m_PathRefusal = logtrace::kNameTooLong;  // until the path is set again
    }
}

// Whether the file's name stands for the period of `time`. For hours and days the day of
// the last title block is a part of the key: a failed title block makes the next record
// open the file and title it again.
bool CSysLogEx::InPeriod(const SYSTEMTIME& time) const {
    switch (m_Mark & 0xff) {
        case SLX_HOUR:
            return m_TitleDay == logtrace::DayKey(time) && m_PeriodKey == logtrace::HourKey(time);
        case SLX_DAY:
            return m_TitleDay == logtrace::DayKey(time);
        case SLX_WEEK:
            return m_PeriodKey == logtrace::WeekKey(time);
        case SLX_MONTH:
            return m_PeriodKey == logtrace::MonthKey(time);
        case SLX_SINGLE_CLEAR:
        case SLX_SINGLE:
            return m_PeriodKey != 0;
        default:
            return true;
    }
}

bool CSysLogEx::OpenLogFile() {
    if (m_File == nullptr) {
        if (m_LogFileName[0] == '\0') {
            return false;
        }
        if (!logtrace::OpenLogFileNamed(m_LogFileName, &m_Dir, &m_File, m_OpenedHere, m_Durable,
                                        &m_SyncDue, &m_Created)) {
            return false;
        }
        m_OpenedHere = true;
    }
    TakeFile();  // a document of ours goes on in its own character set, found below
    // Damage that cannot be cut away fails the opening: nothing is written behind it.
    bool ready;
    long long size = 0;
    if (m_Stream) {
        ready = WriteHead();  // nothing to read back: every opening starts a document
    } else if (!IsXml()) {
        // Text lines go on at the end; a record that a stopped writer left cut short goes.
        ready = logtrace::CutDamage(m_File, &size) && logtrace::EndCutRecord(m_File);
    } else {
        char buffer[logtrace::kInspectBufferSize] = {};
        size_t done = 0;
        ready = os::FileReadAt(m_File, buffer, logtrace::kDetectionWindow, 0, &done);
        // Only a document of ours (or nothing but NUL bytes) is cut: another program's
        // file keeps every byte.
        size_t headSize = 0;
        os::Charset charset = m_Charset;
        bool cut = false;
        if (ready && (done == 0 || buffer[0] == '\0' ||
                      logtrace::MatchHead(buffer, done, &headSize, &charset) !=
                          logtrace::HeadMatch::kNone)) {
            ready = logtrace::CutDamage(m_File, &size, &cut);
        }
        if (ready && cut) {
            memset(buffer, 0, sizeof buffer);
            ready = os::FileReadAt(m_File, buffer, logtrace::kDetectionWindow, 0, &done);
        }
        ready = ready && InspectXmlDocument(buffer, done);
    }
    if (!ready) {
        DropFile();  // what was damaged stays due for repair
        return false;
    }
    m_RepairDue = false;  // the opening repairs what is damaged
    return true;
}

bool CSysLogEx::InspectXmlDocument(char* buffer, size_t size) {
    size_t headSize = 0;
    switch (logtrace::MatchHead(buffer, size, &headSize, &m_Charset)) {
        case logtrace::HeadMatch::kWhole:
            break;
        case logtrace::HeadMatch::kCut: {
            // A head cut short: the document starts again over it.
            long long fileSize = 0;
            if (!os::FileSize(m_File, &fileSize) || fileSize > logtrace::kRepairSearchLimit) {
                return false;
            }
            m_BlankUntil = fileSize;
            return WriteHead();
        }
        case logtrace::HeadMatch::kNone:
            if (size == 0) {
                return WriteHead();
            }
            // Another program's XML file is never written to. Anything else gets a
            // document appended behind what it holds.
            if (os::MbsFind(buffer, logtrace::kDeclarationStart) != nullptr) {
                m_Failure.Refused(os::Refusal::kNotOurs,
                                  "the file holds another program's XML document");
                return false;
            }
            m_Position = static_cast<long long>(size);
            if (size == logtrace::kDetectionWindow && !os::FileSize(m_File, &m_Position)) {
                return false;
            }
            m_HeadAt = -1;  // behind what the file held: not looked at for a cut
            return WriteHead();
    }
    // Every position below depends on the size: one that cannot be read fails the opening,
    // rather than have the repair write over the document's beginning.
    long long fileSize = 0;
    if (!os::FileSize(m_File, &fileSize)) {
        return false;
    }
    logtrace::XmlEnding ending;
    if (!logtrace::FindXmlEnding(m_File, fileSize, static_cast<long long>(headSize), buffer,
                                 &ending)) {
        return false;
    }
    m_Position = ending.resume;
    if (ending.blankFrom >= 0) {
        m_BlankUntil = fileSize;
    }
    m_DocState |= logtrace::DS_DOC;
    return Put(ending.closers, strlen(ending.closers));
}

bool CSysLogEx::CloseHole(const SYSTEMTIME& time) {
    // Another program cut the document short, and records were written since, at the
    // positions the logger kept: where its head began there is a hole now, and those
    // records lie behind it. They are moved to follow a new head and title block.
    if (m_HeadAt < 0 || !os::FileZeroAt(m_File, m_HeadAt)) {
        return true;
    }
    char buffer[logtrace::kInspectBufferSize];
    long long from = os::FileDataFrom(m_File, m_HeadAt);
    for (size_t done = 0; from < m_Position;) {  // to the first byte written: never a NUL
        if (!os::FileReadAt(m_File, buffer, sizeof buffer, from, &done) || done == 0) {
            DropFile();
            return false;
        }
        size_t at = 0;
        while (at < done && buffer[at] == '\0') {
            ++at;
        }
        from += static_cast<long long>(at);
        if (at < done) {
            break;
        }
    }
    const long long moved = from < m_Position ? m_Position - from : 0;
    m_DocState = 0;
    m_HeadAt = 0;
    WriteHead();
    WriteTitle(time);
    const long long head = static_cast<long long>(m_Record->Size());
    bool ok = head <= from;  // the records never move back over themselves
    for (long long at = 0; ok && at < moved;) {
        size_t done = 0;
        const size_t chunk = moved - at < static_cast<long long>(sizeof buffer)
                                 ? static_cast<size_t>(moved - at)
                                 : sizeof buffer;
        ok = os::FileReadAt(m_File, buffer, chunk, from + at, &done) && done == chunk &&
             os::FileWriteAt(m_File, buffer, chunk, head + at);
        at += static_cast<long long>(chunk);
    }
    if (!ok || !os::FileTruncate(m_File, head + moved) ||
        !os::FileWriteAt(m_File, m_Record->Data(), m_Record->Size(), 0)) {
        DropFile();  // the name is opened anew
        return false;
    }
    m_Record->Clear();
    m_Position = head + moved;
    m_BlankUntil = 0;
    m_TitleDay = logtrace::DayKey(time);
    return true;
}

bool CSysLogEx::ClearLogFile() {
    if (m_File != nullptr) {
        os::FileClose(m_File);  // no document tail: the content goes
        m_File = nullptr;
    }
    if (!logtrace::CreateLogFileAgain(m_LogFileName, m_Dir, &m_File, m_OpenedHere, m_Durable,
                                      &m_SyncDue)) {
        return false;
    }
    TakeFile();
    m_Created = true;
    return WriteHead();
}

void CSysLogEx::TakeFile() {
    m_DocState = 0;
    m_Position = 0;
    m_BlankUntil = 0;
    m_HeadAt = 0;
    m_Stream = !os::FileIsRegular(m_File);
    m_Charset = os::HostCharset();
    if (!WritesAtPositions()) {
        os::FileAppendOnly(&m_File);
    }
}
