// CSysLogEx files: the period names, opening with the inspection of an existing XML
// document, the emptying of a single file and the title block of every opening.
#include <string.h>

#include "common/log_file.h"
#include "common/period.h"
#include "extended/doc_state.h"
#include "extended/document_head.h"
#include "extended/xml_ending.h"
#include "logtrace.h"
#include "platform/os.h"

namespace os = logtrace::os;

bool CSysLogEx::ProcFile(SYSTEMTIME& time) {
    FixLogFileName(&time);
    bool opened = false;
    if (m_File == nullptr) {
        if (!OpenLogFile()) {
            return false;
        }
        opened = true;
    }
    if ((m_Mark & SLX_SINGLE_CLEAR) != 0 && logtrace::GetLogFileSize(m_File) >= m_LogMaxSize) {
        CloseLogFile();
        ClearLogFile();  // on failure the open below takes the file as it is
        if (!OpenLogFile()) {
            return false;
        }
    } else if (!opened) {
        return true;
    }
    if (!WriteTitle(time)) {
        // A title block cut short would leave the records behind it outside any day:
        // the next record opens the file again, and the opening repairs its end.
        DropFile();
        return false;
    }
    m_TitleDay = logtrace::DayKey(time);
    return true;
}

void CSysLogEx::FixLogFileName(SYSTEMTIME* time) {
    const char* extension = IsXml() ? ".xml" : ".log";
    const unsigned int today = logtrace::DayKey(*time);
    switch (m_Mark & 0xff) {
        case SLX_HOUR: {
            const unsigned int hour = logtrace::HourKey(*time);
            if (m_TitleDay == today && m_PeriodKey == hour) {
                return;
            }
            CloseLogFile();
            m_PeriodKey = hour;
            logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%02d%s", m_LogPath, time->wYear,
                                 time->wMonth, time->wDay, time->wHour, extension);
            return;
        }
        case SLX_DAY:
            // The day of the last title block is the key: a failed title block makes the
            // next record open the file and title it again.
            if (m_TitleDay == today) {
                return;
            }
            CloseLogFile();
            logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%s", m_LogPath, time->wYear,
                                 time->wMonth, time->wDay, extension);
            return;
        case SLX_WEEK: {
            const unsigned int week = logtrace::WeekKey(*time);
            if (m_PeriodKey == week) {
                return;
            }
            CloseLogFile();
            m_PeriodKey = week;
            logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%s", m_LogPath, time->wYear,
                                 time->wMonth, logtrace::GetWeekNo(*time), extension);
            return;
        }
        case SLX_MONTH: {
            const unsigned int month = logtrace::MonthKey(*time);
            if (m_PeriodKey == month) {
                return;
            }
            CloseLogFile();
            m_PeriodKey = month;
            logtrace::FormatPath(m_LogFileName, "%s%04d%02d%s", m_LogPath, time->wYear,
                                 time->wMonth, extension);
            return;
        }
        case SLX_SINGLE_CLEAR:
        case SLX_SINGLE:
            if (m_PeriodKey != 0) {
                return;
            }
            CloseLogFile();
            m_PeriodKey = 1;
            logtrace::CopyPathWhole(m_LogFileName, m_LogPath);
            return;
        default:
            return;  // no naming mode: the name stays as it is
    }
}

bool CSysLogEx::OpenLogFile() {
    if (m_File == nullptr) {
        if (m_LogFileName[0] == '\0') {
            return false;
        }
        if (!logtrace::OpenLogFileNamed(m_LogFileName, &m_File)) {
            return false;
        }
    }
    char buffer[logtrace::kInspectBufferSize] = {};
    size_t done = 0;
    if (!os::FileSeek(m_File, 0, os::SeekOrigin::kBegin, nullptr) ||
        !os::FileRead(m_File, buffer, sizeof buffer - 1, &done)) {
        DropFile();
        return false;
    }
    // Content decides, whatever the mark says: a document in the first 4095 bytes is
    // continued; anything else is appended to, a new XML file starts with the head.
    const bool document = os::MbsFind(buffer, "<?xml version=") != nullptr;
    // A head cut short before its declaration was whole is written again from the start.
    const bool cutHead = IsXml() && logtrace::IsCutHead(buffer, done);
    const bool ready =
        document ? InspectXmlDocument(buffer)
                 : Seek(0, cutHead ? os::SeekOrigin::kBegin : os::SeekOrigin::kEnd) && WriteHead();
    if (!ready) {
        DropFile();
        return false;
    }
    return true;
}

bool CSysLogEx::InspectXmlDocument(char* buffer) {
    const long long size = logtrace::GetLogFileSize(m_File);
    logtrace::XmlEnding ending;
    if (!logtrace::FindXmlEnding(m_File, size, buffer, &ending)) {
        return false;
    }
    if (!ending.found && size <= 32 * 1024) {
        // Cut inside its head: the document starts again.
        return logtrace::BlankRange(m_File, 0, size, buffer) && Seek(0, os::SeekOrigin::kBegin) &&
               WriteHead();
    }
    if (ending.blankFrom >= 0 && !logtrace::BlankRange(m_File, ending.blankFrom, size, buffer)) {
        return false;
    }
    if (!Seek(ending.resume, os::SeekOrigin::kBegin)) {
        return false;
    }
    if (!Put(ending.closers, strlen(ending.closers))) {
        return false;
    }
    m_DocState |= logtrace::DS_DOC;
    return true;
}

bool CSysLogEx::ClearLogFile() {
    if (m_File != nullptr) {
        os::FileClose(m_File);  // no document tail: the content goes
        m_File = nullptr;
    }
    if (!os::FileCreateAlways(m_LogFileName, &m_File)) {
        m_File = nullptr;
        return false;
    }
    m_Position = 0;
    if (!WriteHead()) {
        DropFile();
        return false;
    }
    return true;
}

void CSysLogEx::DropFile() {
    os::FileClose(m_File);
    m_File = nullptr;
    m_DocState = 0;
    m_UnfinishedAt = -1;
}
