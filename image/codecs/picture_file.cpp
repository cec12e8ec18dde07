// Picture files on disk: reading a whole file for the decoders, telling the formats apart, and
// writing a PNG through a temporary file so that an existing file is replaced only by a complete one,
// and only as the file it replaces allows.
#include "image/codecs/codecs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Lumidraft::files {

const char* const readableFormats = "PNG or JPEG";

namespace {

constexpr std::uint8_t pngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

std::string systemReason()
{
    return std::strerror(errno);
}

const char* const readOnlyRefusal =
    "the file is read-only; a save replaces a read-only file only when asked (SaveOptions::replaceReadOnly)";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw PictureError("it is a directory, not a picture file");
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw PictureError("the file cannot be opened (" + systemReason() + ")");
    std::vector<std::uint8_t> bytes;
    std::error_code sizeError;
    const auto expected = std::filesystem::file_size(path, sizeError);
    if (!sizeError)
        bytes.reserve(static_cast<std::size_t>(expected) + 1);
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        throw PictureError("the file cannot be read (" + systemReason() + ")");
    return bytes;
}

// Where a save goes, and what it keeps of the file it replaces. A symbolic link is followed to the
// file it leads to, which is replaced while the link stays: the link is how the lab named the
// stimulus, the file is what it shows. The replacing file gets the replaced one's permissions
// (and, where the system lets this process, its owner and group), so that a save never opens a
// private file to others or closes a shared one.
struct Destination {
    std::string path;    // the file to replace or create
    bool exists = false; // a file (not a folder) is there
#ifdef _WIN32
    DWORD attributes = 0;
#else
    struct stat status {};
#endif
};

#ifdef _WIN32

std::string windowsReason(DWORD code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

// The path from the drive's root, with backslashes; the path itself if the system cannot say.
std::string fullPath(const std::string& path)
{
    char buffer[32768];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

// The file a link (a reparse point) leads to, as the system resolves it.
std::string linkTarget(const std::string& path)
{
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw PictureError("the file cannot be replaced (it is a link to a file that cannot be opened: " +
                           windowsReason(GetLastError()) + ")");
    char buffer[32768];
    const DWORD n = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (n == 0 || n >= sizeof buffer)
        throw PictureError("the file cannot be replaced (where its link leads cannot be found: " + windowsReason(code) +
                           ")");
    std::string target(buffer, n);
    if (target.rfind("\\\\?\\UNC\\", 0) == 0)
        target = "\\\\" + target.substr(8);
    else if (target.rfind("\\\\?\\", 0) == 0)
        target = target.substr(4);
    return target;
}

Destination destinationOf(const std::string& path, bool replaceReadOnly)
{
    Destination d;
    d.path = path;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        d.path = linkTarget(path);
        attributes = GetFileAttributesA(d.path.c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return d;
    d.exists = true;
    d.attributes = attributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !replaceReadOnly)
        throw PictureError(readOnlyRefusal);
    return d;
}

#else

Destination destinationOf(const std::string& path, bool replaceReadOnly)
{
    Destination d;
    d.path = path;
    for (int links = 0;; ++links) {
        if (lstat(d.path.c_str(), &d.status) != 0)
            return d; // nothing there (or nothing reachable): creating the file says why if it fails
        if (!S_ISLNK(d.status.st_mode))
            break;
        if (links == 40)
            throw PictureError("the file cannot be replaced (too many levels of symbolic links)");
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(d.path, error);
        if (error)
            throw PictureError("the file cannot be replaced (its link cannot be read: " + error.message() + ")");
        d.path = (std::filesystem::path(d.path).parent_path() / target).string();
    }
    if (S_ISDIR(d.status.st_mode))
        return d;
    d.exists = true;
    // Read-only: no write permission for the owner (chmod a-w), or none for this process; the
    // first also holds for an administrator, whom the system lets write anything.
    const bool readOnly =
        (d.status.st_mode & S_IWUSR) == 0 || faccessat(AT_FDCWD, d.path.c_str(), W_OK, AT_EACCESS) != 0;
    if (readOnly && !replaceReadOnly)
        throw PictureError(readOnlyRefusal);
    return d;
}

#endif

// A new file beside the destination, renamed over it by commit(); removed if never committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const Destination& destination) : destination_(destination)
    {
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            name_ = destination.path + ".partial-" + std::to_string(processId()) + "-" + std::to_string(++counter);
            errno = 0;
            const int fd = openExclusive(name_, destination.exists);
            if (fd >= 0) {
                file_ = fdopenBinary(fd);
                if (!file_) {
                    closeDescriptor(fd);
                    std::remove(name_.c_str());
                }
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!file_)
            throw PictureError("the file cannot be created (" + systemReason() + ")");
    }

    ~TemporaryFile()
    {
        if (file_)
            std::fclose(file_);
        if (!committed_)
            std::remove(name_.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* file() const { return file_; }

    void commit()
    {
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        keepPermissions();
        errno = 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed || !closed)
            throw PictureError("the file could not be written (" + systemReason() + ")");
        replace();
        committed_ = true;
    }

private:
#ifdef _WIN32
    static int processId() { return _getpid(); }
    static int openExclusive(const std::string& name, bool)
    {
        return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    }
    static std::FILE* fdopenBinary(int fd) { return _fdopen(fd, "wb"); }
    static void closeDescriptor(int fd) { _close(fd); }

    // ReplaceFile keeps the replaced file's security (its access list) and creation time; its
    // attributes (read-only, hidden) are put back afterwards, the read-only one having been lifted
    // for the replacement, which the option asked for.
    void keepPermissions() {}
    void replace()
    {
        if (!destination_.exists) {
            moveInto();
            return;
        }
        const DWORD attributes = destination_.attributes;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(destination_.path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        // Whole paths: some implementations find the replaced file's folder by its last backslash
        // and fail on a bare name or one written with slashes ("Directory name invalid").
        if (!ReplaceFileA(fullPath(destination_.path).c_str(), fullPath(name_).c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
            const DWORD code = GetLastError();
            SetFileAttributesA(destination_.path.c_str(), attributes);
            throw PictureError("the file cannot be replaced (" + windowsReason(code) + ")");
        }
        constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        SetFileAttributesA(destination_.path.c_str(), (attributes & kept) ? (attributes & kept) : FILE_ATTRIBUTE_NORMAL);
    }
#else
    static int processId() { return static_cast<int>(getpid()); }
    // Private until its permissions are those of the file it replaces; a new file gets the
    // process's default (0666 less the umask).
    static int openExclusive(const std::string& name, bool replacing)
    {
        return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    }
    static std::FILE* fdopenBinary(int fd) { return fdopen(fd, "wb"); }
    static void closeDescriptor(int fd) { close(fd); }

    void keepPermissions()
    {
        if (!destination_.exists)
            return;
        const int fd = fileno(file_);
        // The owner only an administrator can give away; the group any member of it can.
        if (fchown(fd, destination_.status.st_uid, destination_.status.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), destination_.status.st_gid) != 0) {
            // Neither is this process's to change: the new file is its own, as any new file would be.
        }
        if (fchmod(fd, destination_.status.st_mode & 0777) != 0)
            throw PictureError("the file's permissions cannot be kept (" + systemReason() + ")");
    }
    void replace() { moveInto(); }
#endif

    void moveInto()
    {
        std::error_code error;
        std::filesystem::rename(name_, destination_.path, error);
        if (error)
            throw PictureError("the file cannot be replaced (" + error.message() + ")");
    }

    Destination destination_;
    std::string name_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

} // namespace

void decodePicture(const std::uint8_t* data, std::size_t size, PictureSink& sink, const DecodeOptions& options)
{
    if (size == 0)
        throw PictureError("the file is empty");
    if (std::memcmp(data, pngSignature, size < 8 ? size : 8) == 0) {
        if (size < 8)
            throw PictureError("the PNG file is damaged (it ends inside its signature)");
        detail::decodePng(data, size, sink);
        return;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        detail::decodeJpeg(data, size, sink, options);
        return;
    }
    throw PictureError(std::string("it is not a picture in a format this reads (") + readableFormats + ")");
}

void readPicture(const std::string& path, PictureSink& sink, const DecodeOptions& options)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    decodePicture(bytes.data(), bytes.size(), sink, options);
}

bool namesPng(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".png";
}

void writePng(const std::string& path, const PictureFormat& format, PictureRows& rows, const WriteOptions& options)
{
    TemporaryFile temporary(destinationOf(path, options.replaceReadOnly));
    detail::encodePng(temporary.file(), format, rows);
    temporary.commit();
}

} // namespace Lumidraft::files
