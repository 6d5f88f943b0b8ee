// The free-space floor: a logger's oldest periods give way, oldest first, at a period's
// opening and after a write that failed, on a small file system of the test's own, and
// never what it must keep or what is not its own.
#include <gtest/gtest.h>

#include <string>

#include "gzip_util.h"
#include "logtrace.h"
#include "period_fixture.h"
#include "platform/os.h"
#include "platform/os_testing.h"
#include "test_util.h"

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

namespace logtrace_test {
namespace {

namespace seam = logtrace::os::testing;

class FreeSpace : public PeriodDirectoryTest {
  protected:
    void Put(const fs::path& where, const std::string& name, size_t size) {
        WriteFileBytes(where / name, std::string(size, 'x'));
    }
};

// A floor no disk meets: every old period of the logger's goes, and nothing else.
TEST_F(FreeSpace, AFloorNeverMetRemovesEveryOldPeriodAndNothingElse) {
    for (const char* name :
         {"app_20261201.log", "app_20261202.log.gz", "app_20261203.log", "app_20261203.log.gz",
          "app_20261209.log", "app_20261220.log", "other_20261201.log", "app_20261201.log.1",
          "app_2026120112.log", "app_20261201.xml"}) {
        Put(dir.path(), name, 100);
    }
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetMinFreeSpace(4000000000u);
    ASSERT_TRUE(log.Log("opens 10 December"));
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261201.log.1 app_20261201.xml app_2026120112.log app_20261209.log "
              "app_20261210.log app_20261220.log other_20261201.log");

    CSysLogEx xml;
    xml.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, dir.Join("app_").c_str());
    xml.SetMinFreeSpace(4000000000u);
    ASSERT_TRUE(xml.Log("its own form only"));
    EXPECT_FALSE(fs::exists(dir.path() / "app_20261201.xml"));
    EXPECT_TRUE(fs::exists(dir.path() / "app_20261209.log"));
    ExpectWellFormedXml(dir.path() / "app_20261210.xml");
}

TEST_F(FreeSpace, NoFloorOrAnUnreadableFreeSpaceRemovesNothing) {
    Put(dir.path(), "app_20261201.log", 100);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    ASSERT_TRUE(log.Log("no floor"));
    log.SetMinFreeSpace(4000000000u);
    seam::InjectFault(seam::Call::kFreeSpace, 1, 0);
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    ASSERT_TRUE(log.Log("the free space cannot be read"));
    EXPECT_TRUE(fs::exists(dir.path() / "app_20261201.log"));
    seam::ClearFaults();
    seam::InjectFault(seam::Call::kRemove, 1);
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    ASSERT_TRUE(log.Log("a removal fails"));
    EXPECT_TRUE(fs::exists(dir.path() / "app_20261201.log"));  // tried again at the next opening
    seam::ClearFaults();
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    ASSERT_TRUE(log.Log("it goes"));
    EXPECT_FALSE(fs::exists(dir.path() / "app_20261201.log"));
}

// The floor's own failures after a line was written leave the call's result as it was:
// a listing that fails removes nothing, and a free space that cannot be read again after
// a removal stops the floor there.
TEST_F(FreeSpace, AFloorThatFailsHalfWayLeavesTheCallsResultAndTheRest) {
    for (const char* name : {"app_20261201.log", "app_20261202.log", "app_20261203.log"}) {
        Put(dir.path(), name, 100);
    }
    CSysLog log;
    log.SetMinFreeSpace(4000000000u);
    seam::InjectFault(seam::Call::kListDirectory, 1, 0);
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    EXPECT_TRUE(log.Log("the directory cannot be listed"));
    seam::ClearFaults();
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261201.log app_20261202.log app_20261203.log app_20261210.log");
    seam::InjectFault(seam::Call::kFreeSpace, 2);
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    EXPECT_TRUE(log.Log("the second look fails"));
    seam::ClearFaults();
    EXPECT_EQ(ListFiles(dir.path()), "app_20261202.log app_20261203.log app_20261210.log");
    EXPECT_EQ(ReadFileBytes(dir.path() / "app_20261210.log"),
              "12:00:00:000 |  the directory cannot be listed\r\n"
              "12:00:00:000 |  the second look fails\r\n");
}

// A write that fails brings the floor in: the call says it failed, the old periods go,
// and the next call is written.
TEST_F(FreeSpace, AFailedWriteBringsTheFloorIn) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    ASSERT_TRUE(log.Log("opens 10 December"));
    for (const char* name : {"app_20261201.log", "app_20261202.log.gz", "app_20261209.log"}) {
        Put(dir.path(), name, 100);
    }
    log.SetMinFreeSpace(4000000000u);
    ASSERT_TRUE(log.Log("an ordinary line looks at nothing"));
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261201.log app_20261202.log.gz app_20261209.log app_20261210.log");
    seam::InjectFault(seam::Call::kWrite, 1, 1, 0, seam::Error::kNoSpace);
    EXPECT_FALSE(log.Log("no room"));
    seam::ClearFaults();
    EXPECT_EQ(ListFiles(dir.path()), "app_20261209.log app_20261210.log");
    EXPECT_TRUE(log.Log("room again"));
    EXPECT_EQ(ReadFileBytes(dir.path() / "app_20261210.log"),
              "12:00:00:000 |  opens 10 December\r\n"
              "12:00:00:000 |  an ordinary line looks at nothing\r\n"
              "12:00:00:000 |  room again\r\n");
}

#if !defined(_WIN32)
// A file system of 4 MiB of the test's own (tmpfs), where the test may mount one.
class SmallDisk : public FreeSpace {
  protected:
    void SetUp() override {
        mountPoint = dir.path() / "disk";
        fs::create_directory(mountPoint);
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here (needs CAP_SYS_ADMIN)";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount2(mountPoint.c_str(), MNT_DETACH);  // its files go with it
        }
    }
    unsigned long long FreeBytes() const {
        struct statvfs info;
        return statvfs(mountPoint.c_str(), &info) == 0
                   ? static_cast<unsigned long long>(info.f_bavail) * info.f_frsize
                   : 0;
    }
    std::string Prefix() const { return (mountPoint / "app_").string(); }

    fs::path mountPoint;
    bool mounted = false;
};

TEST_F(SmallDisk, AtAPeriodsOpeningTheOldestGoUntilTheFloorIsMet) {
    // Nine old days of 256 KiB (one compressed) and another program's 1 MiB: 768 KiB free.
    for (int day = 1; day <= 9; ++day) {
        Put(mountPoint, "app_2026120" + std::to_string(day) + (day == 2 ? ".log.gz" : ".log"),
            256 * 1024);
    }
    Put(mountPoint, "database.bin", 1024 * 1024);
    ASSERT_LT(FreeBytes(), 1u << 20);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, Prefix().c_str());
    log.SetMinFreeSpace(1);
    ASSERT_TRUE(log.Log("opens 10 December"));
    EXPECT_GE(FreeBytes(), 1u << 20);
    // 1 and 2 December freed 512 KiB: enough, and no more went.
    EXPECT_EQ(ListFiles(mountPoint),
              "app_20261203.log app_20261204.log app_20261205.log app_20261206.log "
              "app_20261207.log app_20261208.log app_20261209.log app_20261210.log database.bin");
    EXPECT_EQ(fs::file_size(mountPoint / "database.bin"), 1024u * 1024);
}

// Another program fills the disk: a call fails, its failure brings the floor in, and the
// next call is written. What the logger must keep stays even when the floor cannot be met.
TEST_F(SmallDisk, AWriteThatFailsForSpaceMakesRoomForTheNext) {
    for (int day = 1; day <= 6; ++day) {
        Put(mountPoint, "app_2026120" + std::to_string(day) + ".log", 256 * 1024);
    }
    Put(mountPoint, "app_20261209.log", 256 * 1024);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, Prefix().c_str());
    log.SetMinFreeSpace(1);
    ASSERT_TRUE(log.Log("opens 10 December"));
    EXPECT_EQ(ListFiles(mountPoint).find("app_20261201.log "), 0u);  // 2.25 MiB free: none go
    // The other program takes all that is left.
    {
        FILE* filler = fopen((mountPoint / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(64 * 1024, 'f');
        while (fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        fclose(filler);
    }
    const std::string line(512, 'l');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        failed = !log.Log("%s", line.c_str());
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(log.Log("%s", "room again"));
    // Four periods of 256 KiB make the floor of 1 MiB again.
    EXPECT_EQ(ListFiles(mountPoint),
              "app_20261205.log app_20261206.log app_20261209.log app_20261210.log filler");
    // A floor the disk cannot meet takes every old period but never the current one or
    // the one before.
    log.SetMinFreeSpace(64);
    log.SetLogMark(SLM_DAY, 0, Prefix().c_str());
    EXPECT_TRUE(log.Log("%s", "the floor cannot be met"));
    EXPECT_EQ(ListFiles(mountPoint), "app_20261209.log app_20261210.log filler");
    const std::string today = ReadFileBytes(mountPoint / "app_20261210.log");
    EXPECT_NE(today.find("room again"), std::string::npos);
}
#endif

}  // namespace
}  // namespace logtrace_test
