// What a power loss leaves of the writes not yet synced, in each form: zeros after the last
// record, a zero block inside the last write, a block torn at a 4 KiB boundary, a first
// write that landed as zeros, a size grown past the data. The next opening keeps every
// record that lay whole before the damage, and the file is a well-formed log again after
// the next record (the fixture reads every file and checks every document with xmllint).
#include <string>
#include <vector>

#include "ext_fixture.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
namespace seam = logtrace::os::testing;
using logtrace_test::FileMark;
using logtrace_test::Form;
using logtrace_test::FormLogger;
using logtrace_test::ReadFileBytes;
using logtrace_test::WriteFileBytes;

struct FormCase {
    Form form;
    const char* name;
};

// A file as the logger wrote it, and where each record (and each write) ends in it.
struct Written {
    std::string bytes;
    std::vector<size_t> recordEnds;  // the end of record i's own bytes
    std::vector<size_t> sizes;       // the file's size after record i: its write's end
    std::vector<std::string> messages;
};

// A damaged image: its bytes and the offset where the damage begins.
struct Image {
    std::string name;
    std::string bytes;
    size_t damage;
};

std::string FormName(const ::testing::TestParamInfo<FormCase>& info) {
    return info.param.name;
}

class DamageRepair : public logtrace_test::ExtLoggerTest,
                     public ::testing::WithParamInterface<FormCase> {
  protected:
    Form GetForm() const { return GetParam().form; }
    std::string Name(const std::string& base) const {
        return dir.Join(base + (GetForm() == Form::kXml ? ".xml" : ".log"));
    }

    // Six records, the last one long enough that its write crosses a 4 KiB boundary.
    Written WriteOriginal() const {
        const std::string name = Name("original");
        Written written;
        FormLogger logger(GetForm());
        logger.SetMark(name);
        logger.SetDurable(false);
        const size_t tail = GetForm() == Form::kXml ? logtrace_test::XmlTail().size() : 0;
        for (int i = 0; i < 6; ++i) {
            std::string message = "record " + std::to_string(i) + ";";
            message += std::string(i == 5 ? 3900u : 40u * static_cast<unsigned>(i),
                                   static_cast<char>('a' + i));
            EXPECT_TRUE(logger.Log(message));
            written.sizes.push_back(ReadFileBytes(name).size());
            written.recordEnds.push_back(written.sizes.back() - tail);
            written.messages.push_back(message);
        }
        written.bytes = ReadFileBytes(name);
        return written;
    }

    static std::vector<Image> Images(const Written& w) {
        const std::string& b = w.bytes;
        const size_t before = w.sizes[w.sizes.size() - 2];  // the file before the last write
        const size_t lastStart = w.recordEnds[w.recordEnds.size() - 2];  // where it began
        const size_t middle = (lastStart + b.size()) / 2;
        size_t boundary = (lastStart / 4096 + 1) * 4096;
        EXPECT_LT(boundary, b.size()) << "the last write crosses a 4 KiB boundary";
        std::vector<Image> images;
        images.push_back({"ZerosAfterTheLastRecord", b + std::string(3000, '\0'), b.size()});
        images.push_back({"SizeGrownPastTheData",
                          b.substr(0, before) + std::string(b.size() - before, '\0'), before});
        std::string hole = b;
        hole.replace(middle - 512, 1024, 1024, '\0');
        images.push_back({"ZeroBlockInsideTheLastWrite", hole, middle - 512});
        images.push_back({"TornAt4KiB",
                          b.substr(0, boundary) + std::string(b.size() - boundary, '\0'),
                          boundary});
        images.push_back({"CutAt4KiB", b.substr(0, boundary), boundary});
        images.push_back({"FirstWriteAsZeros", std::string(w.sizes[0], '\0'), 0});
        images.push_back({"FirstWriteAsZerosPastABlock", std::string(8192, '\0'), 0});
        return images;
    }
};

TEST_P(DamageRepair, EveryWholeRecordBeforeTheDamageStays) {
    const Written original = WriteOriginal();
    for (const bool durable : {false, true}) {
        for (const Image& image : Images(original)) {
            SCOPED_TRACE(image.name + (durable ? " durable" : ""));
            const std::string name = Name(image.name + (durable ? "-durable" : ""));
            WriteFileBytes(name, image.bytes);
            {
                FormLogger logger(GetForm());
                logger.SetMark(name);
                logger.SetDurable(durable);
                ASSERT_TRUE(logger.Log("after the damage;"));
            }
            const std::string repaired = ReadFileBytes(name);
            EXPECT_EQ(repaired.find('\0'), std::string::npos);
            size_t from = 0;
            for (size_t i = 0; i < original.messages.size(); ++i) {
                if (original.recordEnds[i] > image.damage) {
                    break;
                }
                from = repaired.find(original.messages[i], from);
                ASSERT_NE(from, std::string::npos) << "record " << i << " lost";
            }
            const size_t after = repaired.find("after the damage;", from);
            ASSERT_NE(after, std::string::npos) << repaired;
            EXPECT_EQ(repaired.find("after the damage;", after + 1), std::string::npos);
        }
    }
}

// Another program's data at the path, with NUL bytes of its own, is no damage: every byte
// stays (a text logger appends behind it, an XML logger writes a document behind it).
TEST_P(DamageRepair, AnotherProgramsDataKeepsItsNulBytes) {
    checkXml = false;  // a document behind binary data is no XML document
    const std::string data(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
        20);
    const std::vector<std::string> files = {
        data, "text first, then a\x01\x02 binary tail" + std::string(10, '\0') + "\x05more"};
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = Name("foreign" + std::to_string(i));
        WriteFileBytes(name, files[i]);
        {
            FormLogger logger(GetForm());
            logger.SetMark(name);
            logger.SetDurable(false);
            logger.Log("after the data;");
        }
        EXPECT_EQ(ReadFileBytes(name).substr(0, files[i].size()), files[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EachForm, DamageRepair,
                         ::testing::Values(FormCase{Form::kPlain, "Plain"},
                                           FormCase{Form::kText, "Text"},
                                           FormCase{Form::kXml, "Xml"}),
                         FormName);

// A file created while the disk was full, to which no write ever got: at its close it is
// removed (or, a document whose close finds room, completed), never left empty for the
// readers (here hourly files, as a service writes them).
class CreatedUnwritten : public logtrace_test::ExtLoggerTest,
                         public ::testing::WithParamInterface<FormCase> {};

TEST_P(CreatedUnwritten, IsRemovedAtItsClose) {
    const Form form = GetParam().form;
    FormLogger logger(form);
    logger.SetMark(prefix, FileMark::kHourly);
    seam::InjectFault(seam::Call::kWrite, 1, 0, 0, seam::Error::kNoSpace);  // every write
    EXPECT_FALSE(logger.Log("lost at nine"));
    EXPECT_FALSE(logger.Log("lost at nine, again"));
    clock.Set(2008, 3, 14, 10, 0, 0, 0);
    EXPECT_FALSE(logger.Log("lost at ten"));
    seam::ClearFaults();
    clock.Set(2008, 3, 14, 11, 0, 0, 0);
    EXPECT_TRUE(logger.Log("at eleven"));
    const std::string extension = form == Form::kXml ? ".xml" : ".log";
    EXPECT_NE(File("2008031411" + extension).find("at eleven"), std::string::npos);
    // Removed, or (a document whose close found room again) completed.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
    }
}

// The removal of such a file fails at its close (another account took the directory's
// write permission): the close goes on, and the next period's records are written and
// acknowledged as ever.
TEST_P(CreatedUnwritten, AFailedRemovalAtItsCloseLeavesTheNextFileWritten) {
    const Form form = GetParam().form;
    FormLogger logger(form);
    logger.SetMark(prefix, FileMark::kHourly);
    seam::InjectFault(seam::Call::kWrite, 1, 0, 0, seam::Error::kNoSpace);
    EXPECT_FALSE(logger.Log("lost at nine"));
    seam::ClearFaults();
    seam::InjectFault(seam::Call::kRemove, 1, 0);  // every removal
    clock.Set(2008, 3, 14, 10, 0, 0, 0);
    EXPECT_TRUE(logger.Log("ten one"));
    EXPECT_TRUE(logger.Log("ten two"));
    seam::ClearFaults();
    const std::string extension = form == Form::kXml ? ".xml" : ".log";
    const std::string ten = File("2008031410" + extension);
    EXPECT_NE(ten.find("ten one"), std::string::npos) << ten;
    EXPECT_NE(ten.find("ten two"), std::string::npos) << ten;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(ReadFileBytes(entry.path()).find("lost at nine"), std::string::npos)
            << entry.path();
    }
}

#if !defined(_WIN32)
// A forked child shares the open file: only the parent, which created it, removes it
// empty at its close. The child's close leaves it for the parent's records.
TEST_P(CreatedUnwritten, IsNeverRemovedByAForkedChild) {
    const Form form = GetParam().form;
    FormLogger logger(form);
    logger.SetMark(dir.Join(form == Form::kXml ? "app.xml" : "app.log"));
    seam::InjectFault(seam::Call::kWrite, 1, 0, 0, seam::Error::kNoSpace);
    EXPECT_FALSE(logger.Log("lost"));
    seam::ClearFaults();
    ASSERT_NE(logtrace_test::RunInChild([&logger] {
                  logger.Close();  // the child closes what it inherited
                  return 0;
              }),
              logtrace_test::kHung);
    EXPECT_TRUE(logger.Log("after the fork"));
    EXPECT_NE(File(form == Form::kXml ? "app.xml" : "app.log").find("after the fork"),
              std::string::npos);
}
#endif

INSTANTIATE_TEST_SUITE_P(EachForm, CreatedUnwritten,
                         ::testing::Values(FormCase{Form::kPlain, "Plain"},
                                           FormCase{Form::kText, "Text"},
                                           FormCase{Form::kXml, "Xml"}),
                         FormName);

}  // namespace
