// Files written aside and put in place whole: an old file survives every run that does not
// finish, the rows can be read while the run goes on.
#include "atomicfile.hpp"

#include "program.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The base puts the running test's name into the path, so a folder can be made only inside a test
// body, and its destructor removes whatever the test left in it.
struct folder : scratch {
    folder() : scratch("gas_atomic_") {}
};

void put(const std::string& path, const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk when put returns. Binary mode keeps "\n" one byte on every platform, which
    // the byte counts below rely on.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AtomicFile, ReplacesTheOldFileOnlyWhenCommitted) {
    const folder f;
    const std::string name = f.file("r.csv");
    put(name, "old\n");
    {
        atomicfile file;
        // The calls on atomicfile report failure as text, and an empty string is success.
        ASSERT_EQ(file.create(name), "");
        file.stream() << "row 1\n";
        // Without the flush the row could still sit in the stream's buffer, and the .part file
        // would read as empty.
        ASSERT_EQ(file.flush(false), "");
        EXPECT_EQ(program::slurp(name + ".part"), "row 1\n"); // readable while running
        EXPECT_EQ(program::slurp(name), "old\n");
        file.stream() << "row 2\n";
        ASSERT_EQ(file.commit(), "");
    }
    EXPECT_EQ(program::slurp(name), "row 1\nrow 2\n");
    EXPECT_FALSE(fs::exists(name + ".part"));
}

TEST(AtomicFile, AFileNotCommittedLeavesTheOldOneAsItWas) {
    const folder f;
    const std::string name = f.file("r.txt");
    put(name, "old\n");
    {
        // Neither commit() nor keep() follows, so leaving this block must remove the .part file;
        // the checks come after the brace because the destructor does the work.
        atomicfile failed;
        ASSERT_EQ(failed.create(name), "");
        failed.stream() << "half a report";
    }
    EXPECT_EQ(program::slurp(name), "old\n");
    EXPECT_FALSE(fs::exists(name + ".part"));
    {
        atomicfile interrupted;
        ASSERT_EQ(interrupted.create(name), "");
        interrupted.stream() << "row 1\n";
        // keep() makes the destructor leave the .part file, as an interrupted run needs if it is
        // to be resumed.
        interrupted.keep();
    }
    EXPECT_EQ(program::slurp(name), "old\n");
    EXPECT_EQ(program::slurp(name + ".part"), "row 1\n");
}

TEST(AtomicFile, AWholeFileThatCannotBePutInPlaceIsKeptBeside) {
    const folder f;
    const std::string name = f.file("r.csv");
    atomicfile file;
    ASSERT_EQ(file.create(name), "");
    file.stream() << "every row\n";
    fs::create_directories(name); // taken while the run went on: no file replaces a folder
    const std::string why = file.commit();
    // rfind with position 0 matches only at the start of the text, so this is a test for a prefix.
    // The system's own reason follows and is not compared, as its wording differs between
    // platforms.
    EXPECT_EQ(why.rfind("cannot replace " + name + ": ", 0), 0u) << why;
    EXPECT_NE(why.find("; the new one is kept in " + name + ".part"), std::string::npos) << why;
    EXPECT_EQ(program::slurp(name + ".part"), "every row\n");
}

TEST(AtomicFile, RefusesAtOnceWhatItCouldNotPutInPlace) {
    const folder f;
    fs::create_directories(f.file("adir"));
    struct Case {
        std::string path;
        const char* says;
    };
    // One path is itself a folder, the other lies in a folder that does not exist: both must fail
    // in create(), before a run has spent any work.
    const Case cases[] = {
        {f.file("adir"), "cannot create"},
        {f.file("no/such/folder/r.txt"), "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        atomicfile file;
        const std::string why = file.create(c.path);
        EXPECT_EQ(why.rfind(std::string(c.says) + " " + c.path + ": ", 0), 0u) << why;
        EXPECT_FALSE(file.isopen());
    }
}

TEST(AtomicFile, CountsAndSumsTheBytesAndGoesOnAfterThem) {
    const folder f;
    const std::string name = f.file("t.xyz");
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    {
        atomicfile file;
        ASSERT_EQ(file.create(name), "");
        file.stream() << "frame 1\n";
        ASSERT_EQ(file.flush(true), "");
        // Length and checksum are taken right after the flush, as a checkpoint would record them:
        // "frame 1\n" is 7 characters and a line end, 8 bytes.
        length = file.length();
        crc = file.crc();
        // These 27 bytes lie beyond the recorded length; the resume below must cut them off, or
        // they would stand between the two frames.
        file.stream() << "frame 2, lost with the run\n";
        file.keep();
    }
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(crc, crc32of(0, "frame 1\n", 8));
    {
        atomicfile file;
        ASSERT_EQ(file.resume(name, length, crc), "");
        file.stream() << "frame 2\n";
        ASSERT_EQ(file.commit(), "");
    }
    EXPECT_EQ(program::slurp(name), "frame 1\nframe 2\n");
    {
        // put in place already: made again from the file itself
        atomicfile file;
        // The commit above left no .part file, only the finished 16 bytes under the final name.
        // The first 8 are carried over and the second frame is written anew, so it does not appear
        // twice.
        ASSERT_EQ(file.resume(name, length, crc), "");
        file.stream() << "frame 2\n";
        ASSERT_EQ(file.commit(), "");
    }
    EXPECT_EQ(program::slurp(name), "frame 1\nframe 2\n");
    // Same length, but one digit within the first 8 bytes differs, so only the checksum can tell.
    put(name, "frame 9\nframe 2\n");
    atomicfile other;
    EXPECT_NE(other.resume(name, length, crc).find("does not begin with the 8 bytes"),
              std::string::npos);
    fs::remove(name);
    atomicfile gone;
    EXPECT_EQ(gone.resume(name, length, crc), name + ".part is not there, nor is " + name +
                                                  ": the checkpoint goes on after the 8 bytes "
                                                  "written before it");
    EXPECT_FALSE(fs::exists(name + ".part"));
}

TEST(AtomicFile, ASecondWriterOfTheSameFileIsRefusedNotMixedIn) {
    const folder f;
    const std::string name = f.file("c.ckpt");
    put(name, "the last checkpoint\n");
    atomicfile first;
    ASSERT_EQ(first.create(name), "");
    first.stream() << "the next checkpoint\n";
    {
        // The inner block destroys the refused writer before the first one commits: its destructor
        // must not take away the .part file it never owned.
        atomicfile second;
        const std::string why = second.create(name);
        EXPECT_NE(why, "");
#ifndef _WIN32
        EXPECT_EQ(why,
                  "cannot write " + name + ": another program is writing " + name + ".part now");
        // Length 0 asks for no earlier bytes, so the refusal cannot be due to missing ones.
        EXPECT_NE(second.resume(name, 0, 0), "");
#endif
    }
    ASSERT_EQ(first.commit(), "");
    EXPECT_EQ(program::slurp(name), "the next checkpoint\n");
    atomicfile after; // the file is free again once put in place
    EXPECT_EQ(after.create(name), "");
}

TEST(AtomicFile, AResumeFromNothingLeavesNothing) {
    const folder f;
    const std::string name = f.file("t.xyz");
    atomicfile file;
    EXPECT_NE(file.resume(name, 5, 0), "");
    // The object is still alive here, so resume() itself must leave no .part file behind, not the
    // destructor.
    EXPECT_FALSE(fs::exists(name + ".part"));
}

#ifndef _WIN32
TEST(AtomicFile, WritesAStreamOrADeviceDirectlyAndALinkKeepsBeingALink) {
    const folder f;
    {
        atomicfile null;
        ASSERT_EQ(null.create("/dev/null"), "");
        // A device has no .part file beside it: putting one in its place would replace the device
        // by a plain file.
        EXPECT_TRUE(null.direct());
        null.stream() << "gone\n";
        EXPECT_EQ(null.commit(), "");
    }
    const std::string target = f.file("target.csv"), link = f.file("link.csv");
    put(target, "old\n");
    fs::create_symlink(target, link);
    {
        atomicfile file;
        ASSERT_EQ(file.create(link), "");
        EXPECT_FALSE(file.direct());
        file.stream() << "new\n";
        ASSERT_EQ(file.commit(), "");
    }
    // Renaming onto the link's own name would have turned it into a plain file and left the target
    // old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(program::slurp(target), "new\n");
    // a link to a file not there yet, through a second link, relative to its folder
    const std::string later = f.file("later.csv"), first = f.file("first.csv");
    // A link may be made before what it names exists, so the order of these two does not matter.
    fs::create_symlink("second.csv", first);
    fs::create_symlink("later.csv", f.file("second.csv"));
    {
        atomicfile file;
        ASSERT_EQ(file.create(first), "");
        file.stream() << "made\n";
        ASSERT_EQ(file.commit(), "");
    }
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_EQ(program::slurp(later), "made\n");
}

// partfile() names, before anything is opened, the file atomicfile writes in until it is
// complete: beside the end of a chain of links, there or not, and a device itself.
TEST(AtomicFile, ThePartFileNamedAheadIsTheOneWritten) {
    const folder f;
    put(f.file("there.csv"), "old\n");
    fs::create_symlink("there.csv", f.file("tothere"));
    fs::create_symlink("nowhere.csv", f.file("tonowhere"));
    fs::create_symlink("tonowhere", f.file("chain"));
    // The longest way is longchain, chain, tonowhere, nowhere.csv, and the last of these does not
    // exist.
    fs::create_symlink("chain", f.file("longchain"));
    // Where the chain ends in an existing file, the expected name goes through canonical(), which
    // also resolves links in the path of the temporary folder itself.
    const struct {
        std::string name;
        std::string part;
    } cases[] = {
        {f.file("there.csv"), f.file("there.csv.part")},
        {f.file("new.csv"), f.file("new.csv.part")},
        {f.file("tothere"), fs::canonical(f.file("there.csv")).string() + ".part"},
        {f.file("tonowhere"), f.file("nowhere.csv.part")},
        {f.file("chain"), f.file("nowhere.csv.part")},
        {f.file("longchain"), f.file("nowhere.csv.part")},
        {"/dev/null", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked before create(), so the name cannot come from a file already opened.
        EXPECT_EQ(partfile(c.name), c.part);
        atomicfile file;
        ASSERT_EQ(file.create(c.name), "");
        EXPECT_EQ(file.partname(), c.part);
        EXPECT_TRUE(fs::exists(c.part));
        // Three cases share nowhere.csv.part, so each must give it up before the next; for
        // /dev/null the device itself must stay.
        file.discard();
    }
    EXPECT_EQ(replacedfile(f.file("chain")), f.file("nowhere.csv"));
}

TEST(AtomicFile, AFileThatMayNotBeWrittenIsRefusedNotReplaced) {
    const folder f;
    const std::string name = f.file("locked.txt");
    put(name, "old\n");
    // Renaming over a file needs write permission on its folder, not on the file, so create() has
    // to check the file's own permission.
    fs::permissions(name, fs::perms::owner_read);
    atomicfile file;
    const std::string why = file.create(name);
    // A superuser is not bound by permission bits: create() then succeeds and the test could show
    // nothing.
    if (why.empty()) {
        GTEST_SKIP() << "running as a user who may write any file";
    }
    EXPECT_EQ(why, "cannot write " + name + ": Permission denied");
    EXPECT_EQ(program::slurp(name), "old\n");
}
#endif

} // namespace
