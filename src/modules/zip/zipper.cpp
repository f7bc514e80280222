#include "modules/zip/zipper.h"

#include "core/utf8.h"

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

const size_t kChunk = 256 * 1024;            // streamed data: one read or write
const size_t kReadAhead = 1024 * 1024;       // unpacking: header and data of an entry in one read up to this
const uint64_t kWholeFile = 8 << 20;         // packing: files up to this size are deflated whole by a worker
const uint64_t kAheadBytes = 64 << 20;       // packing: file bytes taken by workers ahead of the writer
const uint64_t kZip64Planned = 1ull << 31;   // packing: streamed files from this size get ZIP64 local fields
const uint32_t kMax32 = 0xffffffff;
const uint16_t kMax16 = 0xffff;
const uint16_t kUtf8Flag = 0x0800;

using FileId = std::pair<dev_t, ino_t>;

// A buffer that is not cleared when it grows: every byte used is written first.
class Bytes {
public:
    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    void resize(size_t size) {
        if (size > m_capacity) {
            std::unique_ptr<char[]> grown(new char[size]);
            if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
            m_data = std::move(grown);
            m_capacity = size;
        }
        m_size = size;
    }
    void swap(Bytes& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

void Put16(std::string& out, uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}
void Put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xff);
}
uint16_t Get16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t Get32(const char* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }
uint64_t Get64(const char* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

uint32_t Crc(uint32_t crc, const char* data, size_t length) {
    return uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), length));
}

bool WriteFully(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= size_t(put);
    }
    return true;
}

// Reads up to length bytes at offset; fewer only at the end of the file. -1 on an error.
ssize_t ReadAt(int fd, char* data, size_t length, uint64_t offset) {
    size_t total = 0;
    while (total < length) {
        const ssize_t got = ::pread(fd, data + total, length - total, off_t(offset + total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        total += size_t(got);
    }
    return ssize_t(total);
}

// Reads from fd into buffer[at..] until the end of the file, growing the buffer as needed.
bool ReadToEnd(int fd, Bytes& buffer, size_t at) {
    for (;;) {
        if (at == buffer.size()) buffer.resize(std::max(buffer.size() * 2, at + kChunk));
        const ssize_t got = ::read(fd, buffer.data() + at, buffer.size() - at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        at += size_t(got);
    }
    buffer.resize(at);
    return true;
}

// The toolkit's UTF-8 reading decides, as it did for the names of the toolkit's zip streams.
// The names archives have always taken as UTF-8: the toolkit decoder's byte pattern.
bool ValidUtf8(const std::string& text) { return IsUtf8(text.data(), text.size(), Utf8Rule::BytePattern); }

std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The date and time of now in the archive's form (local time, two-second steps): time in
// the low half, date in the high half.
uint32_t DosNow() {
    const time_t now = ::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || local.tm_year < 80) return 0x00210000;  // 1980-01-01
    const uint32_t date = uint32_t(local.tm_year - 80) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    const uint32_t clock = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return date << 16 | clock;
}

// Creates a new file beside path, exclusively, with permissions 0666 less the umask.
int CreateSibling(const std::string& path, std::string& made) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = path + ".qelzip" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Opens the archive, only when it is a regular file: a fifo or a device given as the archive
// would block the command thread or never end.
int OpenArchive(const std::string& path, bool write) {
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes away an archive that could not be written whole: the file itself, or the contents of
// the file a link at the path leads to. Nothing when the path names another file by now.
void RemoveArchive(const std::string& path, const FileId& archive) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && FileId{info.st_dev, info.st_ino} == archive) {
        ::unlink(path.c_str());
    } else if (::stat(path.c_str(), &info) == 0 && FileId{info.st_dev, info.st_ino} == archive) {
        [[maybe_unused]] const int ignored = ::truncate(path.c_str(), 0);
    }
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder and every missing parent (permissions 0777, less the umask), adding the
// folders it made to made, outermost first.
bool MakeFolders(const std::string& path, std::vector<std::string>& made) {
    if (path.empty() || IsFolder(path)) return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), made)) return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
        made.push_back(path);
        return true;
    }
    return IsFolder(path);
}

// Workers of one job, joined when it goes. Starts as many as the system gives, up to count:
// the caller does the work of those it could not start.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { Join(); }
    void Start(unsigned count, const std::function<void()>& work) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                m_threads.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    void Join() {
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

// ---- packing -------------------------------------------------------------------------------

// One entry of the archive to write, in the order of the walk.
struct PackItem {
    std::string name;  // the entry name, "/" after a folder's
    std::string path;
    mode_t mode = 0;
    bool folder = false;
    uint64_t size = 0;  // of the file when the walk met it
    // A file deflated (or stored) whole by a worker.
    bool taken = false, done = false, ok = false;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t length = 0;  // of the file's data
    Bytes data;           // as it goes into the archive
};

// What the central directory says of an entry written.
struct Written {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed, length, offset;
    mode_t mode;
    bool folder;
    bool zip64;  // the local header has the ZIP64 sizes
};

// The folders on the current path of the walk, and the archive file itself.
struct Walk {
    std::set<FileId> open;
    FileId archive{0, 0};
};

// Lists the folder's entries depth first in the order the folder gives them; false where the
// walk must end (the items before stay).
bool WalkFolder(const std::string& folder, const std::string& prefix, Walk& walk, std::deque<PackItem>& items) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        const std::string entry = prefix.empty() ? name : prefix + "/" + name;
        if (!ValidUtf8(entry)) return false;  // a name that is not UTF-8 cannot be stored as such
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return false;
        const FileId id{info.st_dev, info.st_ino};
        if (S_ISREG(info.st_mode)) {
            if (id == walk.archive) continue;
            items.emplace_back();
            PackItem& file = items.back();
            file.name = entry;
            file.path = path;
            file.mode = info.st_mode;
            file.size = uint64_t(info.st_size);
        } else if (S_ISDIR(info.st_mode)) {
            if (walk.open.count(id)) return false;  // a link back to a folder above
            items.emplace_back();
            PackItem& sub = items.back();
            sub.name = entry + "/";
            sub.mode = info.st_mode;
            sub.folder = true;
            walk.open.insert(id);
            const bool walked = WalkFolder(path, entry, walk, items);
            walk.open.erase(id);
            if (!walked) return false;
        }
        // Fifos, sockets and devices have no content to pack (a device could be read forever).
    }
    return true;
}

int OpenToRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// One deflate stream, kept for the entries of one thread.
class Deflater {
public:
    Deflater() { m_ok = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (m_ok) deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return m_ok; }
    z_stream& stream() { return m_stream; }
    void Reset() { deflateReset(&m_stream); }

    // Reads the whole file and deflates it into item.data, or stores it when deflate does not
    // make it shorter.
    bool PackWhole(PackItem& item) {
        if (!m_ok) return false;
        const int fd = OpenToRead(item.path);
        if (fd < 0) return false;
        m_input.resize(0);
        m_input.resize(size_t(item.size) + 1);  // one more: a file that grew reads on
        const bool read = ReadToEnd(fd, m_input, 0);
        ::close(fd);
        if (!read) return false;
        item.length = m_input.size();
        item.crc = Crc(0, m_input.data(), m_input.size());
        Reset();
        item.data.resize(deflateBound(&m_stream, uLong(m_input.size())));
        m_stream.next_in = reinterpret_cast<Bytef*>(m_input.data());
        m_stream.next_out = reinterpret_cast<Bytef*>(item.data.data());
        size_t left = m_input.size();
        int result = Z_OK;
        while (result == Z_OK) {
            // Pieces of at most 1 GiB for zlib's counts (a file may have grown past its size).
            const size_t piece = std::min<size_t>(left, 1u << 30);
            m_stream.avail_in = uInt(piece);
            const size_t room = item.data.size() - size_t(reinterpret_cast<char*>(m_stream.next_out) - item.data.data());
            if (room == 0) break;
            m_stream.avail_out = uInt(std::min<size_t>(room, 1u << 30));
            result = deflate(&m_stream, piece == left ? Z_FINISH : Z_NO_FLUSH);
            left -= piece - m_stream.avail_in;
        }
        const size_t compressed = size_t(reinterpret_cast<char*>(m_stream.next_out) - item.data.data());
        if (result == Z_STREAM_END && compressed < m_input.size()) {
            item.method = Z_DEFLATED;
            item.data.resize(compressed);
        } else {
            item.method = 0;
            item.data.swap(m_input);
        }
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
    Bytes m_input;
};

// The archive file, written through a buffer.
class ArchiveOut {
public:
    explicit ArchiveOut(int fd) : m_fd(fd) { m_buffer.reserve(2 * kReadAhead); }
    uint64_t offset() const { return m_offset; }
    bool ok() const { return m_ok; }
    void Put(const char* data, size_t length) {
        if (!m_ok) return;
        m_offset += length;
        if (m_buffer.size() + length <= kReadAhead) {
            m_buffer.append(data, length);
            return;
        }
        m_ok = Flush() && WriteFully(m_fd, data, length);
    }
    void Put(const std::string& data) { Put(data.data(), data.size()); }
    bool Flush() {
        if (m_ok && !m_buffer.empty()) m_ok = WriteFully(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return m_ok;
    }
    // Rewrites bytes already written (a local header once its sizes are known).
    void PutAt(uint64_t offset, const std::string& data) {
        if (!Flush()) return;
        m_ok = ::pwrite(m_fd, data.data(), data.size(), off_t(offset)) == ssize_t(data.size());
    }
    // Takes back what was written from offset on (an entry that could not be packed whole).
    void TruncateTo(uint64_t offset) {
        if (Flush()) m_ok = ::ftruncate(m_fd, off_t(offset)) == 0 && ::lseek(m_fd, off_t(offset), SEEK_SET) == off_t(offset);
        m_offset = offset;
    }

private:
    int m_fd;
    uint64_t m_offset = 0;
    std::string m_buffer;
    bool m_ok = true;
};

// The UTF-8 flag on names beyond ASCII.
uint16_t Flags(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; }) ? kUtf8Flag : 0;
}

std::string LocalHeader(const Written& e, uint32_t dos) {
    std::string h;
    Put32(h, 0x04034b50);
    Put16(h, e.zip64 ? 45 : 20);
    Put16(h, Flags(e.name));
    Put16(h, e.method);
    Put32(h, dos);
    Put32(h, e.crc);
    Put32(h, e.zip64 ? kMax32 : uint32_t(e.compressed));
    Put32(h, e.zip64 ? kMax32 : uint32_t(e.length));
    Put16(h, uint16_t(e.name.size()));
    Put16(h, e.zip64 ? 20 : 0);
    h += e.name;
    if (e.zip64) {
        Put16(h, 0x0001);
        Put16(h, 16);
        Put64(h, e.length);
        Put64(h, e.compressed);
    }
    return h;
}

std::string CentralHeader(const Written& e, uint32_t dos) {
    // ZIP64 fields for the values that do not fit, and for both sizes where the local header has them.
    const bool bigLength = e.zip64 || e.length >= kMax32;
    const bool bigCompressed = e.zip64 || e.compressed >= kMax32;
    const bool bigOffset = e.offset >= kMax32;
    std::string extra;
    if (bigLength) Put64(extra, e.length);
    if (bigCompressed) Put64(extra, e.compressed);
    if (bigOffset) Put64(extra, e.offset);
    const bool zip64 = !extra.empty();
    std::string h;
    Put32(h, 0x02014b50);
    Put16(h, 3 << 8 | (zip64 ? 45 : 32));  // made on Unix: readers take the UTF-8 flag at its word
    Put16(h, zip64 ? 45 : 20);
    Put16(h, Flags(e.name));
    Put16(h, e.method);
    Put32(h, dos);
    Put32(h, e.crc);
    Put32(h, bigCompressed ? kMax32 : uint32_t(e.compressed));
    Put32(h, bigLength ? kMax32 : uint32_t(e.length));
    Put16(h, uint16_t(e.name.size()));
    Put16(h, uint16_t(zip64 ? extra.size() + 4 : 0));
    Put16(h, 0);  // comment
    Put16(h, 0);  // disk
    Put16(h, 0);  // internal attributes
    const uint32_t type = e.folder ? S_IFDIR : S_IFREG;
    uint32_t attributes = (type | (e.mode & 07777)) << 16;
    if (e.folder) attributes |= 0x10;
    if (!(e.mode & 0222)) attributes |= 0x01;  // read-only
    Put32(h, attributes);
    Put32(h, bigOffset ? kMax32 : uint32_t(e.offset));
    h += e.name;
    if (zip64) {
        Put16(h, 0x0001);
        Put16(h, uint16_t(extra.size()));
        h += extra;
    }
    return h;
}

std::string EndRecords(uint64_t count, uint64_t centralOffset, uint64_t centralSize) {
    std::string h;
    const bool zip64 = count >= kMax16 || centralOffset >= kMax32 || centralSize >= kMax32;
    if (zip64) {
        const uint64_t at = centralOffset + centralSize;
        Put32(h, 0x06064b50);
        Put64(h, 44);
        Put16(h, 3 << 8 | 45);
        Put16(h, 45);
        Put32(h, 0);
        Put32(h, 0);
        Put64(h, count);
        Put64(h, count);
        Put64(h, centralSize);
        Put64(h, centralOffset);
        Put32(h, 0x07064b50);
        Put32(h, 0);
        Put64(h, at);
        Put32(h, 1);
    }
    Put32(h, 0x06054b50);
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, zip64 ? kMax16 : uint16_t(count));
    Put16(h, zip64 ? kMax16 : uint16_t(count));
    Put32(h, zip64 ? kMax32 : uint32_t(centralSize));
    Put32(h, zip64 ? kMax32 : uint32_t(centralOffset));
    Put16(h, 0);
    return h;
}

// Streams a large file through the writer's deflate stream into the archive, then writes its
// sizes and check sum into its local header.
bool StreamFile(const PackItem& item, Deflater& deflater, ArchiveOut& out, Written& entry, uint32_t dos, Bytes& in,
                Bytes& packed) {
    if (!deflater.ok()) return false;
    const int fd = OpenToRead(item.path);
    if (fd < 0) return false;
    const FileCloser closer{fd};
    entry.method = Z_DEFLATED;
    entry.zip64 = item.size >= kZip64Planned;
    out.Put(LocalHeader(entry, dos));
    const uint64_t dataStart = out.offset();
    in.resize(kChunk);
    packed.resize(kChunk);
    z_stream& z = deflater.stream();
    deflater.Reset();
    uint32_t crc = 0;
    uint64_t length = 0;
    bool end = false;
    int result = Z_OK;
    while (result != Z_STREAM_END && out.ok()) {
        if (!end && z.avail_in == 0) {
            const ssize_t got = ::read(fd, in.data(), in.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            end = got == 0;
            crc = Crc(crc, in.data(), size_t(got));
            length += uint64_t(got);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(got);
        }
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = uInt(packed.size());
        result = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) return false;
        out.Put(packed.data(), packed.size() - z.avail_out);
    }
    entry.crc = crc;
    entry.length = length;
    entry.compressed = out.offset() - dataStart;
    // A file that grew past 4 GiB while it was read has no room for its sizes.
    if (!entry.zip64 && (entry.length >= kMax32 || entry.compressed >= kMax32)) return false;
    out.PutAt(entry.offset, LocalHeader(entry, dos));
    return out.ok();
}

// ---- unpacking -----------------------------------------------------------------------------

// An entry of the central directory.
struct UnpackItem {
    std::string name;  // UTF-8
    bool folder = false;
    uint16_t flags = 0, method = 0, nameLength = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0, length = 0, offset = 0;
};

// Reads the central directory; false when the archive has none that holds together.
bool ReadDirectory(int fd, std::vector<UnpackItem>& items) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return false;
    const uint64_t fileSize = uint64_t(info.st_size);
    if (fileSize < 22) return false;
    const size_t tailSize = size_t(std::min<uint64_t>(fileSize, 22 + 65535 + 20 + 56));
    std::vector<char> tail(tailSize);
    const uint64_t tailStart = fileSize - tailSize;
    if (ReadAt(fd, tail.data(), tailSize, tailStart) != ssize_t(tailSize)) return false;
    size_t end = std::string::npos;
    for (size_t i = tailSize - 22 + 1; i-- > 0;) {
        if (Get32(&tail[i]) == 0x06054b50 && i + 22 + Get16(&tail[i + 20]) <= tailSize) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return false;
    uint64_t count = Get16(&tail[end + 10]);
    uint64_t centralSize = Get32(&tail[end + 12]);
    uint64_t centralOffset = Get32(&tail[end + 16]);
    uint64_t centralEnd = tailStart + end;
    if (end >= 20 && Get32(&tail[end - 20]) == 0x07064b50) {
        const uint64_t at = Get64(&tail[end - 20 + 8]);
        char record[56];
        if (at + 56 <= tailStart + end - 20 && ReadAt(fd, record, 56, at) == 56 && Get32(record) == 0x06064b50) {
            count = Get64(record + 32);
            centralSize = Get64(record + 40);
            centralOffset = Get64(record + 48);
            centralEnd = at;
        }
    }
    if (centralSize > centralEnd || count > centralSize / 46) return false;
    // Data before the archive (a self-extractor's program) moves every offset by its length.
    const uint64_t centralStart = centralEnd - centralSize;
    if (centralStart < centralOffset) return false;
    const uint64_t shift = centralStart - centralOffset;

    std::vector<char> central(size_t(centralSize) + 1);
    if (ReadAt(fd, central.data(), size_t(centralSize), centralStart) != ssize_t(centralSize)) return false;
    items.reserve(size_t(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + 46 > centralSize || Get32(&central[at]) != 0x02014b50) return false;
        const char* h = &central[at];
        const uint16_t madeBy = Get16(h + 4);
        UnpackItem item;
        item.flags = Get16(h + 8);
        item.method = Get16(h + 10);
        item.crc = Get32(h + 16);
        item.compressed = Get32(h + 20);
        item.length = Get32(h + 24);
        item.nameLength = Get16(h + 28);
        const size_t extraLength = Get16(h + 30), commentLength = Get16(h + 32);
        const uint32_t attributes = Get32(h + 38);
        item.offset = Get32(h + 42);
        if (at + 46 + item.nameLength + extraLength + commentLength > centralSize) return false;
        const std::string name(h + 46, item.nameLength);
        // ZIP64 fields, in their order, for the values that do not fit.
        for (size_t x = 46 + item.nameLength, xEnd = x + extraLength; x + 4 <= xEnd;) {
            const uint16_t id = Get16(h + x), size = Get16(h + x + 2);
            if (x + 4 + size > xEnd) break;
            if (id == 0x0001) {
                const char* field = h + x + 4;
                const char* fieldEnd = field + size;
                for (uint64_t* value : {&item.length, &item.compressed, &item.offset}) {
                    if (*value != kMax32) continue;
                    if (fieldEnd - field < 8) break;
                    *value = Get64(field);
                    field += 8;
                }
            }
            x += 4 + size;
        }
        if (item.offset > std::numeric_limits<uint64_t>::max() - shift) return false;
        item.offset += shift;
        // UTF-8 first; names of older archives that are not UTF-8 still read, as Latin-1.
        item.name = ValidUtf8(name) ? name : Latin1ToUtf8(name);
        item.folder = (!name.empty() && name.back() == '/') || (attributes & 0x10) ||
                      (madeBy >> 8 == 3 && S_ISDIR(attributes >> 16));
        at += 46 + item.nameLength + extraLength + commentLength;
        items.push_back(std::move(item));
    }
    return true;
}

// One inflate stream and the buffers of one thread's entries.
class Inflater {
public:
    Inflater() { m_ok = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (m_ok) inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Writes the entry's data to out; true when all of it has come and passed its check.
    bool Unpack(int archive, const UnpackItem& item, int out, const std::atomic<bool>& stop) {
        if (!m_ok || (item.flags & 1) || (item.method != 0 && item.method != Z_DEFLATED)) return false;
        if (item.method == 0 && item.compressed != item.length) return false;
        // The local header and, in the same read, the data.
        const uint64_t guess = 30 + uint64_t(item.nameLength) + 64 + item.compressed;
        m_read.resize(size_t(std::min<uint64_t>(guess, kReadAhead)));
        const ssize_t got = ReadAt(archive, m_read.data(), m_read.size(), item.offset);
        if (got < 30 || Get32(m_read.data()) != 0x04034b50) return false;
        const uint64_t dataStart = 30 + uint64_t(Get16(m_read.data() + 26)) + Get16(m_read.data() + 28);
        uint64_t position = item.offset + dataStart;  // of the next byte to read
        const char* in = m_read.data() + std::min<uint64_t>(dataStart, uint64_t(got));
        size_t inLength = size_t(std::min<uint64_t>(uint64_t(got) - (in - m_read.data()), item.compressed));
        position += inLength;
        uint64_t left = item.compressed - inLength;  // compressed bytes still to read

        m_out.resize(kChunk);
        inflateReset(&m_stream);
        uint32_t crc = 0;
        uint64_t total = 0;
        bool finished = false;
        for (;;) {
            if (stop) return false;
            if (item.method == 0) {
                if (!WriteFully(out, in, inLength)) return false;
                crc = Crc(crc, in, inLength);
                total += inLength;
                inLength = 0;
                finished = left == 0;
            } else {
                m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
                m_stream.avail_in = uInt(inLength);
                do {
                    m_stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
                    m_stream.avail_out = uInt(m_out.size());
                    const int result = inflate(&m_stream, Z_NO_FLUSH);
                    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
                    const size_t produced = m_out.size() - m_stream.avail_out;
                    total += produced;
                    if (total > item.length) return false;
                    if (!WriteFully(out, m_out.data(), produced)) return false;
                    crc = Crc(crc, m_out.data(), produced);
                    if (result == Z_STREAM_END) {
                        finished = true;
                        break;
                    }
                    if (result == Z_BUF_ERROR) break;  // all input taken
                } while (m_stream.avail_in > 0 || m_stream.avail_out == 0);
                inLength = 0;
            }
            if (finished || left == 0) break;
            m_read.resize(size_t(std::min<uint64_t>(left, kReadAhead)));
            const ssize_t more = ReadAt(archive, m_read.data(), m_read.size(), position);
            if (more <= 0) return false;  // the archive ends inside the entry
            in = m_read.data();
            inLength = size_t(more);
            position += uint64_t(more);
            left -= uint64_t(more);
        }
        return finished && total == item.length && crc == item.crc;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
    Bytes m_read, m_out;
};

// A file entry on its way: its data goes to the temporary file, which the unpacker renames over
// the target in the archive's order.
struct UnpackJob {
    const UnpackItem* item = nullptr;
    size_t index = 0;
    std::string target;
    std::string temp;  // made by the job's thread
    bool taken = false, done = false, ok = false;
};

// Unpacks the entries in order: folders and the files' temporary files are made here, the
// files' data is inflated by the workers, and the files are put in place here in order.
class Unpacker {
public:
    Unpacker(int archive, const std::string& destination, unsigned threads)
        : m_archive(archive), m_destination(destination), m_threads(threads) {}
    ~Unpacker() { Stop(); }

    bool Run(const std::vector<UnpackItem>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!Step(items[i], i)) return Finish(false);
        }
        return Finish(true);
    }

private:
    bool Step(const UnpackItem& item, size_t index) {
        if (m_pending.size() >= Window() && !CommitOldest()) return false;
        if (item.name.find('\0') != std::string::npos) return false;
        std::string relative;
        if (!Zipper::NormaliseEntryName(item.name, relative)) return false;
        const std::string target = relative.empty() ? m_destination : m_destination + "/" + relative;
        // An entry on the way to the same file, or to a folder above this one, goes first.
        if (Conflicts(target) && !CommitAll()) return false;
        if (item.folder) {
            if (::mkdir(target.c_str(), 0777) == 0) {
                m_made.push_back({index, target});
            } else if (errno != EEXIST) {
                return false;
            }
            return IsFolder(target);
        }
        if (relative.empty()) return false;
        const size_t slash = target.find_last_of('/');
        // The folder of the entry before is there already (archives hold a folder's files together).
        if (slash != std::string::npos && target.compare(0, slash + 1, m_folder) != 0) {
            std::vector<std::string> made;
            const bool folders = MakeFolders(target.substr(0, slash), made);
            for (std::string& folder : made) m_made.push_back({index, std::move(folder)});
            if (!folders) return false;
            m_folder = target.substr(0, slash + 1);
        }
        auto job = std::make_unique<UnpackJob>();
        job->item = &item;
        job->index = index;
        job->target = target;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(std::move(job));
            m_targets.insert(target);
        }
        m_wake.notify_one();
        if (!m_started && m_threads > 1) {
            m_started = true;
            m_crew.Start(m_threads - 1, [this] { Work(); });
        }
        return true;
    }

    size_t Window() const { return std::min<size_t>(4 * size_t(m_threads), 256); }

    bool Conflicts(const std::string& target) const {
        if (m_targets.empty()) return false;
        for (size_t slash = m_destination.size(); slash != std::string::npos; slash = target.find('/', slash + 1)) {
            if (m_targets.count(target.substr(0, slash))) return true;
        }
        return m_targets.count(target) != 0;
    }

    // The next job nobody has taken, taken; nullptr when there is none.
    UnpackJob* Take() {
        while (m_next < m_pending.size() && m_pending[m_next]->taken) ++m_next;
        if (m_next >= m_pending.size()) return nullptr;
        UnpackJob* job = m_pending[m_next++].get();
        job->taken = true;
        return job;
    }

    void Run(UnpackJob& job, Inflater& inflater) {
        const int fd = CreateSibling(job.target, job.temp);
        bool ok = fd >= 0 && inflater.Unpack(m_archive, *job.item, fd, m_stop);
        if (fd >= 0 && ::close(fd) != 0) ok = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        job.ok = ok;
        job.done = true;
    }

    void Work() {
        Inflater inflater;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_next < m_pending.size(); });
            UnpackJob* job = Take();
            if (!job) {
                if (m_quit) return;
                continue;
            }
            lock.unlock();
            Run(*job, inflater);
            m_done.notify_all();
            lock.lock();
        }
    }

    // Waits for the oldest job (doing it here when nobody has taken it) and puts its file in
    // place; false when it failed.
    bool CommitOldest() {
        std::unique_lock<std::mutex> lock(m_mutex);
        UnpackJob& job = *m_pending.front();
        if (!job.taken) {
            Take();
            lock.unlock();
            Run(job, m_inflater);
            lock.lock();
        }
        m_done.wait(lock, [&job] { return job.done; });
        lock.unlock();
        const bool ok = job.ok && ::rename(job.temp.c_str(), job.target.c_str()) == 0;
        if (!ok) {
            ::unlink(job.temp.c_str());
            Abandon(job.index + 1);
            return false;
        }
        // Folders of entries up to this one stay whatever comes after.
        while (!m_made.empty() && m_made.front().first <= job.index) m_made.pop_front();
        lock.lock();
        m_targets.erase(m_targets.find(job.target));
        m_pending.pop_front();
        if (m_next > 0) --m_next;
        return true;
    }

    bool CommitAll() {
        while (!m_pending.empty()) {
            if (!CommitOldest()) return false;
        }
        return true;
    }

    // The entries before a failure stay: the pending ones are put in place.
    bool Finish(bool ok) {
        const bool committed = CommitAll();
        Stop();
        return ok && committed;
    }

    // Takes away what the entries from index on made: their temporary files and the folders
    // made for them (innermost first).
    void Abandon(size_t index) {
        m_stop = true;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (auto& job : m_pending) {
                if (!job->taken) {
                    job->taken = true;
                    job->done = true;
                }
            }
            for (auto& job : m_pending) m_done.wait(lock, [&job] { return job->done; });
            for (auto& job : m_pending) {
                if (!job->temp.empty()) ::unlink(job->temp.c_str());
            }
            m_pending.clear();
            m_targets.clear();
            m_next = 0;
        }
        m_folder.clear();
        while (!m_made.empty() && m_made.back().first >= index) {
            ::rmdir(m_made.back().second.c_str());
            m_made.pop_back();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_crew.Join();
    }

    int m_archive;
    std::string m_destination;
    unsigned m_threads;
    Inflater m_inflater;  // for the jobs this thread does itself
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::unique_ptr<UnpackJob>> m_pending;  // in the archive's order
    size_t m_next = 0;                                  // of m_pending: the first job perhaps not taken
    std::multiset<std::string> m_targets;               // of the pending jobs
    std::deque<std::pair<size_t, std::string>> m_made;  // folders made, with their entry's index
    std::string m_folder;                               // of the last file entry, "/" after it
    std::atomic<bool> m_stop{false};
    bool m_quit = false, m_started = false;
    Crew m_crew;
};

}  // namespace

unsigned Zipper::Threads() const {
    if (m_threads > 0) return m_threads;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0) return unsigned(CPU_COUNT(&cpus));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool Zipper::Zip(const std::string& archive, const std::string& folder) {
    if (archive.empty() || folder.empty()) return false;
    const int fd = OpenArchive(archive, true);
    if (fd < 0) return false;
    Walk walk;
    struct stat info;
    if (::fstat(fd, &info) == 0) walk.archive = {info.st_dev, info.st_ino};
    std::deque<PackItem> items;
    if (::stat(folder.c_str(), &info) == 0) walk.open.insert({info.st_dev, info.st_ino});
    bool packed = WalkFolder(folder, std::string(), walk, items);
    const uint32_t dos = DosNow();

    // The files deflated whole, in order: the workers take them while the writer below goes
    // through every item in order, doing the others itself.
    std::vector<PackItem*> jobs;
    for (PackItem& item : items) {
        if (!item.folder && item.size <= kWholeFile) jobs.push_back(&item);
    }
    std::mutex mutex;
    std::condition_variable wake, done;
    size_t next = 0;         // of jobs: the first not taken
    size_t writerAt = 0;     // of jobs: the first the writer has not written
    uint64_t ahead = 0;      // bytes of the jobs taken and not written
    bool quit = false;
    const unsigned threads = Threads();
    const size_t window = 4 * size_t(threads);
    // Takes the next job when the writer is at it, or when it is not too far ahead of it.
    auto take = [&]() -> PackItem* {
        if (next >= jobs.size() || (next != writerAt && (next - writerAt >= window || ahead >= kAheadBytes))) return nullptr;
        PackItem* job = jobs[next++];
        job->taken = true;
        ahead += job->size;
        return job;
    };
    auto run = [&](PackItem& job, Deflater& deflater) {
        const bool ok = deflater.PackWhole(job);
        std::lock_guard<std::mutex> lock(mutex);
        job.ok = ok;
        job.done = true;
    };
    Crew crew;
    if (threads > 1 && jobs.size() > 1) {
        crew.Start(unsigned(std::min<size_t>(threads - 1, jobs.size())), [&] {
            Deflater deflater;
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                PackItem* job = nullptr;
                wake.wait(lock, [&] { return quit || (job = take()) != nullptr; });
                if (!job) return;
                lock.unlock();
                run(*job, deflater);
                done.notify_all();
                lock.lock();
            }
        });
    }

    ArchiveOut out(fd);
    Deflater deflater;
    Bytes in, buffer;
    std::vector<Written> written;
    for (PackItem& item : items) {
        Written entry{item.name, 0, 0, 0, 0, out.offset(), item.mode, item.folder, false};
        if (item.folder) {
            out.Put(LocalHeader(entry, dos));
        } else if (item.size > kWholeFile) {
            if (!StreamFile(item, deflater, out, entry, dos, in, buffer)) {
                out.TruncateTo(entry.offset);
                break;
            }
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            if (!item.taken) {
                take();
                lock.unlock();
                run(item, deflater);
                lock.lock();
            }
            done.wait(lock, [&item] { return item.done; });
            ahead -= item.size;
            ++writerAt;
            lock.unlock();
            wake.notify_all();
            if (!item.ok) break;
            entry.method = item.method;
            entry.crc = item.crc;
            entry.length = item.length;
            entry.compressed = item.data.size();
            entry.zip64 = entry.length >= kMax32 || entry.compressed >= kMax32;
            out.Put(LocalHeader(entry, dos));
            out.Put(item.data.data(), item.data.size());
            Bytes().swap(item.data);
        }
        if (!out.ok()) break;
        written.push_back(std::move(entry));
    }
    // A file that could not be read ends the packing as a walk that fails does.
    if (written.size() < items.size()) packed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    crew.Join();

    const uint64_t centralOffset = out.offset();
    for (const Written& entry : written) out.Put(CentralHeader(entry, dos));
    out.Put(EndRecords(written.size(), centralOffset, out.offset() - centralOffset));
    bool complete = out.Flush();
    complete = ::close(fd) == 0 && complete;
    if (!complete) RemoveArchive(archive, walk.archive);
    return packed && complete;
}

bool Zipper::Unzip(const std::string& archive, const std::string& destination) {
    // An empty destination is no folder (it would otherwise name the root).
    if (archive.empty() || destination.empty()) return false;
    const int fd = OpenArchive(archive, false);
    if (fd < 0) return false;
    const FileCloser closer{fd};
    std::vector<UnpackItem> items;
    if (!ReadDirectory(fd, items)) return false;
    size_t files = 0;
    for (const UnpackItem& item : items) files += item.folder ? 0 : 1;
    Unpacker unpacker(fd, destination, unsigned(std::max<size_t>(1, std::min<size_t>(Threads(), files))));
    return unpacker.Run(items);
}

bool Zipper::NormaliseEntryName(const std::string& name, std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    relative.clear();
    for (const std::string& part : parts) relative += (relative.empty() ? "" : "/") + part;
    return true;
}
