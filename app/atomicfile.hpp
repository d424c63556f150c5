// A file the program writes: complete or untouched.
//
// - FILE is written as FILE.part in the same folder; the finished rows can be read there while
//   the run goes on. commit() flushes it to the disk (fsync) and renames it over FILE, which
//   the file system does in one step: FILE is the old file or the complete new one, never a
//   mix, whenever the process or the machine stops.
// - A file that is not committed is removed when the object goes (a refused or failed run)
//   unless keep() was called (an interrupted run: its finished rows stay in FILE.part).
// - An existing FILE that is not a regular file (a terminal, a pipe, /dev/null, /dev/stdout)
//   cannot be replaced by a rename: it is written directly, as a stream, appended to. So is
//   any name under /dev/ or /proc/ (which a shell hands out for descriptors it has opened).
// - A symbolic link to a regular file keeps being a link: its target is replaced.
// - The bytes written are counted and summed into a CRC-32 (zlib) as they go, so that a
//   checkpoint can name exactly what the file held when it was written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class atomicfile {
  public:
    atomicfile();
    ~atomicfile();
    atomicfile(const atomicfile&) = delete;
    atomicfile& operator=(const atomicfile&) = delete;

    // Creates FILE.part (or opens FILE itself, see above). Returns "" or the reason, one line
    // that names FILE: a folder that is not there, a FILE that is a folder or may not be
    // written.
    std::string create(const std::string& path);
    // Goes on writing FILE.part after its first `length` bytes, which must be the ones that
    // summed to `crc`; they are taken from FILE.part, or from FILE when a run already put it
    // in place. Returns "" or the reason.
    std::string resume(const std::string& path, std::uint64_t length, std::uint32_t crc);

    std::ostream& stream() { return out; }
    const std::string& name() const { return target; }   // FILE, as the user named it
    const std::string& partname() const { return part; } // where the bytes go now
    bool direct() const { return part == target; }
    bool isopen() const { return file != nullptr; }

    std::uint64_t length() const { return buffer.count; } // bytes written so far
    std::uint32_t crc() const { return buffer.crc; }      // their CRC-32

    // Hands what is written to the system, and with `durable` to the disk: "" or the reason.
    std::string flush(bool durable);
    // Flushes to the disk and renames FILE.part over FILE: "" or the reason (FILE untouched;
    // a complete FILE.part that cannot be renamed stays, and the reason says so).
    std::string commit();
    // Leaves FILE.part where it is, flushed, and closes it.
    void keep();
    // Closes and removes FILE.part.
    void discard();

  private:
    // Collects what the stream writes, sums it and hands it to the C file in large pieces.
    struct counting : std::streambuf {
        std::FILE* file = nullptr;
        std::vector<char> room = std::vector<char>(1 << 16);
        std::uint64_t count = 0;
        std::uint32_t crc = 0;
        int error = 0; // errno of the first write that failed

        counting();
        void restart(std::FILE* to, std::uint64_t length, std::uint32_t sum);
        bool drain();
        int overflow(int c) override;
        int sync() override;
    };

    std::string locate(const std::string& path);
    std::string open(const char* how, std::uint64_t length, std::uint32_t crc);
    std::string close();

    counting buffer;
    std::ostream out;
    std::FILE* file = nullptr;
    std::string target;            // FILE as named
    std::string final;             // the file the rename replaces: FILE, or the target of its link
    std::string part;              // FILE.part, or FILE when written directly
    bool existed = false;          // FILE was a regular file before
    std::filesystem::perms mode{}; // and had these permissions
};

// Where the bytes written to FILE go until it is complete: FILE.part beside the file that its
// rename replaces (FILE, or where its chain of symbolic links ends, there or not), or FILE
// itself when it is written directly. atomicfile writes there, and the command line checks
// with it that no output is written into another's FILE.part.
std::string partfile(const std::string& path);
// The file that the rename of FILE.part replaces: FILE, or where its chain of links ends.
std::string replacedfile(const std::string& path);

// The CRC-32 of `size` bytes at `data` after `crc`, the one of what came before (zlib's).
std::uint32_t crc32of(std::uint32_t crc, const void* data, std::size_t size);
