// The failure sweep: a short scenario (records, a reopening, a new day's file) runs once
// for every OS-layer call it makes, with that call failing on its turn, once for each error
// the seam reports (and a write also after storing part or all of its bytes). After each
// run no call returned true for a record that is not in the files whole and once, none
// returned false for one that is, and the next record succeeds once the fault is gone.
// The call kinds and errors are the seam's own enumerations: a new kind of call is swept
// as soon as the layer has it.
#include <string>
#include <utility>
#include <vector>

#include "common/encode.h"
#include "ext_fixture.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
namespace seam = logtrace::os::testing;
using seam::Call;
using seam::Error;

enum class Form { kPlain, kPlainBatch, kText, kXml };

struct Sweep {
    Form form;
    bool durable;
    const char* name;
};

std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) {
    return info.param.name;
}

// Each call's record and result.
using Results = std::vector<std::pair<std::string, bool>>;

class FailureSweep : public logtrace_test::ExtLoggerTest,
                     public ::testing::WithParamInterface<Sweep> {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();
    }

    // Loggers of the form, writing daily files under `prefix`.
    struct Loggers {
        CSysLog plain;
        CSysLogEx ext;
    };
    void Mark(Loggers* loggers, const std::string& names) const {
        switch (GetParam().form) {
            case Form::kPlain:
                loggers->plain.SetLogMark(SLM_DAY, 0, names.c_str());
                break;
            case Form::kPlainBatch:  // an encoded line always goes out as a batch
                loggers->plain.SetLogMark(SLM_DAY | SLM_ENCODE, 0, names.c_str());
                break;
            case Form::kText:
                loggers->ext.SetLogMark(SLX_DAY | SLX_FILE, 5, names.c_str());
                break;
            case Form::kXml:
                loggers->ext.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, names.c_str());
                break;
        }
        loggers->plain.SetDurable(GetParam().durable);
        loggers->ext.SetDurable(GetParam().durable);
    }
    bool Log(Loggers* loggers, const std::string& message, Results* results) const {
        const bool plain = GetParam().form == Form::kPlain || GetParam().form == Form::kPlainBatch;
        const bool result = plain ? loggers->plain.Log("%s", message.c_str())
                                  : loggers->ext.Log("%s", message.c_str());
        results->emplace_back(message, result);
        return result;
    }

    // Two records, a reopening (which inspects the file) and a record, a new day's file
    // and its record.
    void Scenario(Loggers* loggers, const std::string& names, Results* results) {
        clock.Set(2008, 3, 14, 9, 5, 7, 42);
        Mark(loggers, names);
        Log(loggers, "r0;", results);
        Log(loggers, "r1;", results);
        Mark(loggers, names);
        Log(loggers, "r2;", results);
        clock.Set(2008, 3, 15, 9, 5, 7, 42);
        Log(loggers, "r3;", results);
    }

    // How often the record appears whole in the file's bytes.
    size_t WholeIn(const std::string& bytes, const std::string& message) const {
        std::string whole;
        switch (GetParam().form) {
            case Form::kPlain:
                whole = "09:05:07:042 |  " + message + "\r\n";
                break;
            case Form::kPlainBatch: {
                std::string encoded(logtrace::EncodedLength(static_cast<unsigned>(message.size())),
                                    '\0');
                logtrace::Encode(message.data(), static_cast<unsigned>(message.size()),
                                 &encoded[0]);
                whole = "09:05:07:042 \xA9\xA6 " + encoded + "\r\n";
                break;
            }
            case Form::kText:
                whole = "09:05:07:042  | " + message + "\r\n";
                break;
            case Form::kXml:
                whole = "<ln>\r\n<tm>09:05:07:042</tm>\r\n<lv>1</lv>\r\n<dt>" + message +
                        "</dt>\r\n</ln>\r\n";
                break;
        }
        size_t count = 0;
        for (size_t at = bytes.find(whole); at != std::string::npos;
             at = bytes.find(whole, at + 1)) {
            // A text line begins a line; a document's record begins one too.
            count += at == 0 || bytes[at - 1] == '\n' ? 1u : 0u;
        }
        return count;
    }

    // One run with the fault (none for the count), checked; the calls of each kind that the
    // scenario made.
    std::vector<unsigned> RunOnce(const std::string& name, bool inject, Call call, unsigned nth,
                                  Error error, size_t partial) {
        const fs::path runDir = dir.path() / name;
        fs::create_directories(runDir);
        const std::string names = (runDir / "app_").string();
        Results results;
        std::vector<unsigned> counts;
        {
            Loggers loggers;
            if (inject) {
                seam::InjectFault(call, nth, 1, partial, error);
            } else {
                seam::CountCalls();
            }
            Scenario(&loggers, names, &results);
            for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
                counts.push_back(seam::CallCount(static_cast<Call>(kind)));
            }
            seam::ClearFaults();
            EXPECT_TRUE(Log(&loggers, "after;", &results)) << "the fault is gone";
        }
        std::string all;
        for (const auto& entry : fs::directory_iterator(runDir)) {
            const std::string bytes = logtrace_test::ReadFileBytes(entry.path());
            EXPECT_EQ(bytes.find('\0'), std::string::npos) << entry.path();
            all += bytes;
        }
        for (const auto& result : results) {
            EXPECT_EQ(WholeIn(all, result.first), result.second ? 1u : 0u)
                << result.first << (result.second ? " returned true" : " returned false");
        }
        return counts;
    }
};

TEST_P(FailureSweep, EveryCallFailingInTurnAcknowledgesOnlyWholeRecords) {
    const std::vector<unsigned> counts = RunOnce("count", false, Call::kOpen, 0, Error::kIo, 0);
    unsigned runs = 0;
    for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
        const Call call = static_cast<Call>(kind);
        // A write also fails after storing a part of its bytes, or all of them.
        std::vector<size_t> partials = {0};
        if (call == Call::kWrite) {
            partials = {0, 10, static_cast<size_t>(-1)};
        }
        for (unsigned nth = 1; nth <= counts[static_cast<size_t>(kind)]; ++nth) {
            for (int error = 0; error < static_cast<int>(Error::kCount); ++error) {
                for (size_t p = 0; p < partials.size(); ++p) {
                    const std::string name = "call" + std::to_string(kind) + "-" +
                                             std::to_string(nth) + "-error" +
                                             std::to_string(error) + "-stored" + std::to_string(p);
                    SCOPED_TRACE(name);
                    RunOnce(name, true, call, nth, static_cast<Error>(error), partials[p]);
                    ++runs;
                }
            }
        }
    }
    EXPECT_GT(runs, 10u);  // the scenario made calls of several kinds to fail
}

INSTANTIATE_TEST_SUITE_P(EachForm, FailureSweep,
                         ::testing::Values(Sweep{Form::kPlain, false, "Plain"},
                                           Sweep{Form::kPlain, true, "PlainDurable"},
                                           Sweep{Form::kPlainBatch, false, "PlainBatch"},
                                           Sweep{Form::kPlainBatch, true, "PlainBatchDurable"},
                                           Sweep{Form::kText, false, "Text"},
                                           Sweep{Form::kText, true, "TextDurable"},
                                           Sweep{Form::kXml, false, "Xml"},
                                           Sweep{Form::kXml, true, "XmlDurable"}),
                         SweepName);

}  // namespace
