#include "modules/zip/zipper.h"

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/strconv.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

const size_t kChunk = 256 * 1024;

using FileId = std::pair<dev_t, ino_t>;

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string ToUtf8(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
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

// Copies a whole regular file into the current entry.
bool CopyFileInto(const std::string& path, wxOutputStream& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        out.Write(buffer.data(), size_t(got));
        if (out.LastWrite() != size_t(got)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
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

// Streams the current entry into a sibling temporary file of the target and renames it over the
// target once all of its data has come and passed its check, so that memory stays bounded and
// a short or damaged entry writes nothing. The file gets permissions 0666 (less the umask).
bool UnpackEntry(wxZipInputStream& zip, wxFileOffset size, const std::string& target) {
    std::string temp;
    const int fd = CreateSibling(target, temp);
    if (fd < 0) return false;
    std::vector<char> buffer(kChunk);
    wxFileOffset total = 0;
    bool ok = true;
    while (ok && !zip.Eof()) {
        zip.Read(buffer.data(), buffer.size());
        const size_t got = zip.LastRead();
        if (got == 0) break;
        total += wxFileOffset(got);
        ok = (size < 0 || total <= size) && WriteFully(fd, buffer.data(), got);
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR || (size >= 0 && total != size)) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Opens the archive as a stream, only when it is a regular file: a fifo or a device given as
// the archive would block the command thread or never end.
FILE* OpenArchive(const std::string& path, bool write) {
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, write ? "wb" : "rb");
    if (!file) ::close(fd);
    return file;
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

// Makes the folder and every missing parent (permissions 0777, less the umask).
bool MakeFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0777) == 0 || IsFolder(path);
}

}  // namespace

// The folders on the current path of the walk, and the archive file itself.
struct Zipper::Walk {
    std::set<FileId> open;
    FileId archive{0, 0};
};

namespace {

// An entry marked as made on Unix with the file's permissions: Info-ZIP then takes the UTF-8
// flag at its word instead of reading the name in a DOS code page.
wxZipEntry* UnixEntry(const wxString& name, mode_t mode, bool folder) {
    auto* entry = new wxZipEntry(name, wxDateTime::Now());
    entry->SetSystemMadeBy(wxZIP_SYSTEM_UNIX);
    if (folder) entry->SetIsDir();
    entry->SetMode(mode & 07777);
    return entry;
}

}  // namespace

bool Zipper::Zip(const std::string& archive, const std::string& folder) {
    if (archive.empty() || folder.empty()) return false;
    FILE* file = OpenArchive(archive, true);
    if (!file) return false;
    Walk walk;
    struct stat info;
    if (::fstat(fileno(file), &info) == 0) walk.archive = {info.st_dev, info.st_ino};
    bool packed = false;
    bool written = false;
    {
        // The stream writes through the file but leaves it open: the toolkit's own file keeps a
        // stream whose fclose failed and closes it again when it goes, a second free.
        wxFFile stream(file);
        {
            wxFFileOutputStream out(stream);
            wxZipOutputStream zip(out, -1, wxConvUTF8);
            if (zip.IsOk()) {
                if (::stat(folder.c_str(), &info) == 0) walk.open.insert({info.st_dev, info.st_ino});
                packed = PackDirToZip(folder, std::string(), zip, walk);
                written = zip.Close();
            }
        }
        file = stream.Detach();
    }
    written = ::fflush(file) == 0 && !::ferror(file) && written;
    written = ::fclose(file) == 0 && written;
    if (!written) RemoveArchive(archive, walk.archive);
    return packed && written;
}

bool Zipper::PackDirToZip(const std::string& folder, const std::string& prefix, wxZipOutputStream& zip, Walk& walk) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        const std::string entry = prefix.empty() ? name : prefix + "/" + name;
        const wxString entryName = FromUtf8(entry);
        if (entryName.empty()) return false;  // a name that is not UTF-8 cannot be stored as such
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return false;
        const FileId id{info.st_dev, info.st_ino};
        if (S_ISREG(info.st_mode)) {
            if (id == walk.archive) continue;
            if (!zip.PutNextEntry(UnixEntry(entryName, info.st_mode, false))) return false;
            if (!CopyFileInto(path, zip)) return false;
            if (!zip.IsOk()) return false;
        } else if (S_ISDIR(info.st_mode)) {
            if (walk.open.count(id)) return false;  // a link back to a folder above
            if (!zip.PutNextEntry(UnixEntry(entryName, info.st_mode, true))) return false;
            walk.open.insert(id);
            const bool packed = PackDirToZip(path, entry, zip, walk);
            walk.open.erase(id);
            if (!packed) return false;
        }
        // Fifos, sockets and devices have no content to pack (a device could be read forever).
    }
    return true;
}

bool Zipper::Unzip(const std::string& archive, const std::string& destination) {
    // An empty destination is no folder (it would otherwise name the root).
    if (archive.empty() || destination.empty()) return false;
    FILE* file = OpenArchive(archive, false);
    if (!file) return false;
    wxFFileInputStream in(file);  // takes the file
    if (!in.IsOk()) return false;
    // UTF-8 first; names of older archives that are not UTF-8 still read (as Latin-1) instead of failing.
    wxZipInputStream zip(in, wxConvWhateverWorks);
    if (!zip.IsOk()) return false;
    return UnzipToDir(destination, zip);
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

bool Zipper::UnzipToDir(const std::string& destination, wxZipInputStream& zip) {
    for (;;) {
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry) return zip.Eof();
        std::string relative;
        if (!NormaliseEntryName(ToUtf8(entry->GetName(wxPATH_UNIX)), relative)) return false;
        const std::string target = relative.empty() ? destination : destination + "/" + relative;

        if (entry->IsDir()) {
            if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) return false;
            if (!IsFolder(target)) return false;
            continue;
        }
        if (relative.empty()) return false;
        const size_t slash = target.find_last_of('/');
        if (slash != std::string::npos && !MakeFolders(target.substr(0, slash))) return false;
        if (!UnpackEntry(zip, entry->GetSize(), target)) return false;
    }
}
