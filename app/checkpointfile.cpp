/*
 * Turns a checkpoint into one string of bytes and back, and moves that string to and from a file.
 * encode puts down a fixed head, the sections that the kind calls for and a checksum of it all;
 * decode checks the head and the checksum before it takes the sections in the same order. Writing
 * goes through atomicfile, while reading hands the bytes to decode, whose failures come out as
 * thrown `damaged`.
 */
#include "checkpointfile.hpp"

#include "atomicfile.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace {

const char magic[] = "GAS-CKPT";
// Leaves out the zero that ends the literal: `magic` itself has nine bytes, and only eight go into
// the file.
constexpr std::size_t magicsize = 8;
// Each section has a version of its own beside checkpointversion. The readers here ask for an
// exact match, so raising one of these refuses the files written before.
constexpr std::uint32_t argsversion = 1;
constexpr std::uint32_t trajectoryversion = 1;
constexpr std::uint32_t indexversion = 1;

void writeargs(bytewriter& out, const checkpoint& c) {
    bytewriter s;
    s.text(c.folder);
    s.u64(c.args.size());
    for (const std::string& a : c.args) {
        s.text(a);
    }
    out.section("ARGS", argsversion, s);
}

void readargs(bytesection& sec, checkpoint& c) {
    if (sec.tag != "ARGS" || sec.version != argsversion) {
        throw damaged("section \"" + sec.tag + "\" where the command line belongs");
    }
    bytereader& in = sec.contents;
    c.folder = in.text("the folder");
    const std::uint64_t count = in.u64("the number of arguments");
    // each argument takes at least its 4-byte length: no more can be in what is left
    if (count > in.remaining() / 4) {
        // Dividing what is left, where multiplying the count could overflow, keeps a huge count
        // out: with 20 bytes left, 5 arguments pass and 6 are refused before the loop starts.
        throw damaged(std::to_string(count) + " arguments in " + std::to_string(in.remaining()) +
                      " bytes");
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        c.args.push_back(in.text("an argument"));
    }
    in.finish("the command line");
}

void writestate(bytewriter& out, const checkpoint& c) {
    writesettings(out, c.gas);
    writeprogress(out, c.progress);
    writegas(out, c.particles);
}

// The settings must be read first, because readprogress and readgas are both given them.
void readstate(bytereader& in, checkpoint& c) {
    bytesection s = in.next();
    c.gas = readsettings(s);
    bytesection p = in.next();
    c.progress = readprogress(p, c.gas);
    bytesection g = in.next();
    c.particles = readgas(g, c.gas);
    // The progress and the particles each carry a count of steps; a file in which the two differ
    // is refused.
    if (c.particles.stepsdone != c.progress.stepsdone) {
        throw damaged("a gas of " + std::to_string(c.particles.stepsdone) + " steps in a run of " +
                      std::to_string(c.progress.stepsdone));
    }
}

} // namespace

std::string encode(const checkpoint& c) {
    bytewriter out;
    out.raw(std::string(magic, magicsize));
    out.u32(checkpointversion);
    out.u32(static_cast<std::uint32_t>(c.what));
    // The kind decides what follows: a run has ARGS, its state and TRAJ, a sweep only ARGS, a
    // sweep's run its state and INDX. decode tests the same conditions in the same order, so the
    // two must change together.
    if (c.what != checkpoint::kind::sweeprun) {
        writeargs(out, c);
    }
    if (c.what != checkpoint::kind::sweep) {
        writestate(out, c);
    }
    if (c.what == checkpoint::kind::run) {
        bytewriter t;
        t.u64(c.trajectorybytes);
        t.u32(c.trajectorycrc);
        out.section("TRAJ", trajectoryversion, t);
    }
    if (c.what == checkpoint::kind::sweeprun) {
        bytewriter i;
        i.i64(c.index);
        out.section("INDX", indexversion, i);
    }
    std::string bytes = out.bytes();
    bytewriter crc;
    crc.u32(crc32of(0, bytes.data(), bytes.size()));
    return bytes + crc.bytes();
}

checkpoint decode(const unsigned char* data, std::size_t size) {
    if (size < magicsize || std::memcmp(data, magic, magicsize) != 0) {
        throw damaged("not a checkpoint of gas");
    }
    bytereader head(data + magicsize, size - magicsize);
    // Looked at before the checksum, so that a file of another version is reported as that and not
    // as damaged.
    const std::uint32_t version = head.u32("the format version");
    if (version != checkpointversion) {
        throw damaged("a checkpoint of format version " + std::to_string(version) +
                      "; this gas reads version " + std::to_string(checkpointversion));
    }
    // Version, kind and checksum take 4 bytes each after the magic, so 20 bytes is the least.
    // Without this check, a size of 12 would make the subtraction for `in` below wrap around.
    if (size < magicsize + 12) {
        throw damaged("cut short");
    }
    bytereader tail(data + size - 4, 4);
    if (tail.u32("the checksum") != crc32of(0, data, size - 4)) {
        throw damaged("damaged: its checksum does not match its contents (cut short or changed)");
    }
    // Starts after the magic and the version and stops before the checksum: of a 100-byte file it
    // covers the 84 bytes from offset 12.
    bytereader in(data + magicsize + 4, size - magicsize - 8);
    checkpoint c;
    const std::uint32_t what = in.u32("the kind");
    // Checked while still a plain number, so that the cast below gives one of the named kinds.
    if (what < 1 || what > 3) {
        throw damaged("a checkpoint of an unknown kind " + std::to_string(what));
    }
    c.what = static_cast<checkpoint::kind>(what);
    if (c.what != checkpoint::kind::sweeprun) {
        bytesection a = in.next();
        readargs(a, c);
    }
    if (c.what != checkpoint::kind::sweep) {
        readstate(in, c);
    }
    if (c.what == checkpoint::kind::run) {
        bytesection t = in.next();
        if (t.tag != "TRAJ" || t.version != trajectoryversion) {
            throw damaged("section \"" + t.tag + "\" where the trajectory's length belongs");
        }
        c.trajectorybytes = t.contents.u64("the trajectory's length");
        c.trajectorycrc = t.contents.u32("the trajectory's checksum");
        t.contents.finish("the trajectory's length");
    }
    if (c.what == checkpoint::kind::sweeprun) {
        bytesection i = in.next();
        if (i.tag != "INDX" || i.version != indexversion) {
            throw damaged("section \"" + i.tag + "\" where the run's place belongs");
        }
        c.index = i.contents.i64("the run's place");
        i.contents.finish("the run's place");
    }
    in.finish("the last section");
    return c;
}

std::string writecheckpoint(const std::string& path, const checkpoint& c) {
    atomicfile file;
    if (std::string why = file.create(path); !why.empty()) {
        return why;
    }
    const std::string bytes = encode(c);
    // The result is not tested here: atomicfile's buffer remembers the first error, and commit
    // then returns it and leaves the older file in place.
    file.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.commit();
}

checkpoint readcheckpoint(const std::string& path) {
    const auto unread = [](int error) {
        return damaged(std::string("cannot be read: ") + std::strerror(error != 0 ? error : EIO));
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw unread(errno);
    }
    // its head first: a file that is no checkpoint (a trajectory of gigabytes, a device without
    // end) is refused from its first bytes rather than read whole
    std::string bytes(magicsize, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(magicsize));
    if (in.bad()) {
        throw unread(errno);
    }
    // A file shorter than the magic is no read error: the string shrinks to what came, 5 bytes for
    // a 5-byte file, and fails the comparison below.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes != std::string(magic, magicsize)) {
        // This call does not return: decode throws for bytes that do not begin with the magic.
        return decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    try {
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            throw unread(errno);
        }
        return decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const std::bad_alloc&) {
        // Covers decode as well as the reading, so running out of memory reaches the caller as
        // `damaged` too.
        throw unread(ENOMEM);
    }
}

bool sweepfilename(const std::string& name) {
    // At least one digit must follow the dash: "run-12" passes, "run-" and "run-1a" do not.
    return name == "sweep" || (name.size() > 4 && name.rfind("run-", 0) == 0 &&
                               name.find_first_not_of("0123456789", 4) == std::string::npos);
}

bool ischeckpoint(const std::string& path, checkpoint::kind what) {
    std::ifstream in(path, std::ios::binary);
    // Room for the magic, the version and the kind; a file under 16 bytes gives false. The
    // checksum is not looked at, so a damaged checkpoint still counts as one.
    char head[magicsize + 8];
    if (!in.read(head, sizeof head) || std::string(head, magicsize) != magic) {
        return false;
    }
    bytereader kind(reinterpret_cast<const unsigned char*>(head) + magicsize + 4, 4);
    return kind.u32("the kind") == static_cast<std::uint32_t>(what);
}
