#include "atomicfile.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::uint32_t crc32of(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong sum = crc;
    while (size > 0) {
        const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
        sum = ::crc32(sum, bytes, static_cast<uInt>(piece));
        bytes += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(sum);
}

namespace {

std::string reason(const std::string& what, const std::string& name, int error) {
    return what + " " + name + ": " + std::strerror(error != 0 ? error : EIO);
}

// The contents of the file on the disk, not only in the system's cache.
bool todisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// A name in /dev or /proc (a device, a descriptor the shell holds: /dev/stdout, /dev/fd/3,
// /proc/self/fd/1), or a link through one: a rename would not reach what it writes to. The
// name is enough, and on Windows, which maps these names to files of its own, the only sign.
bool devicename(const fs::path& path) {
    fs::path at = path;
    for (int links = 0; links < 40; ++links) {
        const std::string text = at.generic_string();
        if (text.rfind("/dev/", 0) == 0 || text.rfind("/proc/", 0) == 0) {
            return true;
        }
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error))) {
            return false;
        }
        const fs::path to = fs::read_symlink(at, error);
        if (error) {
            return false;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return false;
}

// Where a chain of links ends: the path of the last link's target, there or not.
fs::path pointedto(const fs::path& path) {
    fs::path at = path;
    std::error_code error;
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++links) {
        const fs::path to = fs::read_symlink(at, error);
        if (error) {
            break;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at;
}

// FILE is not replaced but written directly: a device's name, or a FILE there that is no
// regular file (a terminal, a pipe) and no folder (refused).
bool streamed(const std::string& path, const fs::file_status& status) {
    return devicename(path) ||
           (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status));
}

// The folder of a file, made durable after a rename in it: the new name is on the disk.
void syncfolder(const std::string& file) {
#ifndef _WIN32
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
#else
    (void)file;
#endif
}

// Renames `from` over `to`, replacing it in one step. Windows' rename() refuses an existing
// target; MoveFileEx replaces it.
bool replace(const std::string& from, const std::string& to, int& error) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD why = GetLastError();
    error = why == ERROR_ACCESS_DENIED ? EACCES : why == ERROR_SHARING_VIOLATION ? EBUSY : EIO;
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    error = errno;
    return false;
#endif
}

bool maywrite(const std::string& path) {
#ifdef _WIN32
    return _access(path.c_str(), 2) == 0;
#else
    return access(path.c_str(), W_OK) == 0;
#endif
}

// The CRC-32 of the first `length` bytes of a file, if it has that many.
bool prefixcrc(const std::string& path, std::uint64_t length, std::uint32_t& crc) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<char> room(1 << 16);
    crc = 0;
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t piece = left < room.size() ? static_cast<std::size_t>(left) : room.size();
        if (!in.read(room.data(), static_cast<std::streamsize>(piece))) {
            return false;
        }
        crc = crc32of(crc, room.data(), piece);
        left -= piece;
    }
    return true;
}

// Opens FILE.part for this writer alone, so that a second gas writing the same file (two runs
// given one checkpoint, the ranks of a job that lost its launcher) is refused instead of
// mixing its bytes in: a lock on POSIX (held until the file is renamed), a share mode that
// denies other writers on Windows. `how` is "wb" (emptied once locked) or "ab"; `busy` tells
// that another writer holds it.
std::FILE* openalone(const std::string& part, const char* how, bool& busy) {
    busy = false;
#ifdef _WIN32
    std::FILE* file = _fsopen(part.c_str(), how, _SH_DENYWR);
    busy = file == nullptr && errno == EACCES && fs::exists(part);
    return file;
#else
    const bool append = how[0] == 'a';
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
    if (fd < 0) {
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (!append && ftruncate(fd, 0) != 0)) {
        const int error = errno;
        busy = error == EWOULDBLOCK;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, how);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
#endif
}

// Cuts an open file to its first `length` bytes.
bool cut(std::FILE* file, std::uint64_t length) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<long long>(length)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

// Whether a file is renamed while it is open, keeping its lock to the end: POSIX allows it,
// Windows does not.
#ifdef _WIN32
constexpr bool renameopen = false;
#else
constexpr bool renameopen = true;
#endif

} // namespace

std::string replacedfile(const std::string& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return path;
    }
    if (fs::exists(fs::status(path, error))) {
        const fs::path end = fs::canonical(path, error);
        if (!error) {
            return end.string();
        }
    }
    // a link to a file not there yet: the file is made where it points, the link kept
    return pointedto(path).string();
}

std::string partfile(const std::string& path) {
    std::error_code error;
    return streamed(path, fs::status(path, error)) ? path : replacedfile(path) + ".part";
}

atomicfile::counting::counting() {
    setp(room.data(), room.data() + room.size());
}

void atomicfile::counting::restart(std::FILE* to, std::uint64_t length, std::uint32_t sum) {
    setp(room.data(), room.data() + room.size());
    file = to;
    count = length;
    crc = sum;
    error = 0;
}

bool atomicfile::counting::drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(room.data(), room.data() + room.size());
    if (n == 0) {
        return error == 0;
    }
    if (file == nullptr) {
        error = error != 0 ? error : EBADF;
        return false;
    }
    crc = crc32of(crc, room.data(), n);
    count += n;
    errno = 0;
    if (std::fwrite(room.data(), 1, n, file) != n && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    return error == 0;
}

int atomicfile::counting::overflow(int c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (c != traits_type::eof()) {
        *pptr() = static_cast<char>(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int atomicfile::counting::sync() {
    if (!drain()) {
        return -1;
    }
    errno = 0;
    if (file != nullptr && std::fflush(file) != 0) {
        error = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

atomicfile::atomicfile() : out(&buffer) {}

atomicfile::~atomicfile() {
    discard();
}

std::string atomicfile::locate(const std::string& path) {
    target = path;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    const bool stream = streamed(path, status);
    existed = !stream && fs::exists(status);
    if (existed) {
        if (fs::is_directory(status)) {
            return reason("cannot create", path, EISDIR);
        }
        if (!maywrite(path)) {
            return reason("cannot write", path, errno);
        }
        mode = status.permissions();
    }
    final = stream ? path : replacedfile(path);
    part = stream ? path : final + ".part";
    return "";
}

std::string atomicfile::open(const char* how, std::uint64_t length, std::uint32_t crc) {
    errno = 0;
    bool busy = false;
    file = direct() ? std::fopen(part.c_str(), how) : openalone(part, how, busy);
    if (busy) {
        return "cannot write " + target + ": another program is writing " + part + " now";
    }
    if (file == nullptr) {
        return reason("cannot create", target, errno);
    }
    if (existed) {
        std::error_code error;
        fs::permissions(part, mode, error); // the new file as the old one was
    }
    buffer.restart(file, length, crc);
    out.clear();
    return "";
}

std::string atomicfile::create(const std::string& path) {
    if (std::string why = locate(path); !why.empty()) {
        return why;
    }
    // a stream is appended to: the shell may have opened the file behind it for >>
    return open(direct() ? "ab" : "wb", 0, 0);
}

std::string atomicfile::resume(const std::string& path, std::uint64_t length, std::uint32_t crc) {
    if (std::string why = locate(path); !why.empty()) {
        return why;
    }
    if (direct()) {
        // a stream cannot be taken back: the resumed run writes on after what it has
        return open("ab", length, crc);
    }
    // taken for this writer first, then read, cut back and written on
    std::error_code error;
    const bool there = fs::exists(part, error);
    if (std::string why = open("ab", length, crc); !why.empty()) {
        return why;
    }
    std::uint32_t sum = 0;
    if (prefixcrc(part, length, sum) && sum == crc) {
        if (!cut(file, length)) {
            const int error = errno;
            keep();
            return reason("cannot write", part, error);
        }
        return "";
    }
    // the run had put it in place already: FILE.part is made again from its start
    std::ifstream in(final, std::ios::binary);
    if (prefixcrc(final, length, sum) && sum == crc && in && cut(file, 0)) {
        std::vector<char> room(1 << 16);
        for (std::uint64_t left = length; left > 0;) {
            const std::size_t piece =
                left < room.size() ? static_cast<std::size_t>(left) : room.size();
            if (!in.read(room.data(), static_cast<std::streamsize>(piece)) ||
                std::fwrite(room.data(), 1, piece, file) != piece) {
                const int error = errno;
                keep();
                return reason("cannot write", part, error);
            }
            left -= piece;
        }
        return "";
    }
    if (there) {
        keep(); // not this run's: left as it is
    } else {
        discard();
    }
    if (!there && !existed) {
        return part + " is not there, nor is " + target + ": the checkpoint goes on after the " +
               std::to_string(length) + " bytes written before it";
    }
    return part + " does not begin with the " + std::to_string(length) +
           " bytes written before the checkpoint (nor does " + target + ")";
}

std::string atomicfile::flush(bool durable) {
    if (file == nullptr) {
        return "";
    }
    if (buffer.pubsync() != 0 || (durable && !direct() && !todisk(file))) {
        return reason("cannot write", target, buffer.error != 0 ? buffer.error : errno);
    }
    return "";
}

std::string atomicfile::close() {
    std::string why = flush(!direct());
    errno = 0;
    if (std::fclose(file) != 0 && why.empty()) {
        why = reason("cannot write", target, errno);
    }
    file = nullptr;
    buffer.file = nullptr;
    return why;
}

std::string atomicfile::commit() {
    if (file == nullptr) {
        return "";
    }
    if (direct()) {
        return close();
    }
    if (std::string why = flush(true); !why.empty()) {
        discard();
        return why;
    }
    // renamed while still locked where the system allows it, so that no other writer can
    // take FILE.part between its last byte and the rename
    if (!renameopen) {
        if (std::string why = close(); !why.empty()) {
            std::remove(part.c_str());
            return why;
        }
    }
    int error = 0;
    if (!replace(part, final, error)) {
        // complete, and perhaps hours of work: kept where it is (Windows refuses to replace
        // a file another program holds open)
        keep();
        return reason("cannot replace", target, error) + "; the new one is kept in " + part;
    }
    keep();
    syncfolder(final);
    return "";
}

void atomicfile::keep() {
    if (file != nullptr) {
        close();
    }
}

void atomicfile::discard() {
    if (file == nullptr) {
        return;
    }
    const bool stream = direct();
    if (!stream && renameopen) {
        std::remove(part.c_str()); // while the lock still keeps other writers out
    }
    close();
    if (!stream && !renameopen) {
        std::remove(part.c_str());
    }
}
