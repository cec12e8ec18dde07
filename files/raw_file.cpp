// POSIX file calls, with the C runtime's equivalents on Windows.
#include "files/raw_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Lumidraft::files {

namespace {

#if defined(_WIN32)
// _O_BINARY stops the runtime from translating line ends, so the bytes on disk are the bytes
// passed in and size_ stays exact. The permission arguments only take effect when the file is
// created.
int openFile(const char* path, int flags) { return ::_open(path, flags | _O_BINARY, _S_IREAD | _S_IWRITE); }
constexpr int createFlags = _O_WRONLY | _O_CREAT;
constexpr int truncateFlag = _O_TRUNC;
constexpr int exclusiveFlag = _O_EXCL;
long writeSome(int fd, const char* data, std::size_t size)
{
    // Each call is capped at 2^30 bytes, so the count fits _write's unsigned parameter and the int
    // it returns stays positive. writeAll loops for the rest.
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return ::_write(fd, data, chunk);
}
int syncFile(int fd) { return ::_commit(fd); }
int closeFile(int fd) { return ::_close(fd); }
// Truncates to the given length and moves the write position there, so the next write follows
// straight on from the last complete text. It is true only when both steps succeed.
bool cutBack(int fd, long long size) { return ::_chsize_s(fd, size) == 0 && ::_lseeki64(fd, size, SEEK_SET) == size; }
#else
// O_CLOEXEC keeps the descriptor out of child processes. The 0666 mode is further narrowed by the
// process umask.
int openFile(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC, 0666); }
constexpr int createFlags = O_WRONLY | O_CREAT;
constexpr int truncateFlag = O_TRUNC;
constexpr int exclusiveFlag = O_EXCL;
long writeSome(int fd, const char* data, std::size_t size) { return static_cast<long>(::write(fd, data, size)); }
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
bool cutBack(int fd, long long size)
{
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == size;
}
#endif

} // namespace

// generic_category turns an errno value into its portable message.
std::string systemErrorText(int error)
{
    return std::generic_category().message(error);
}

RawFile::~RawFile()
{
    close();
}

// The moved-from object is left with fd_ at -1, so its destructor closes nothing.
RawFile::RawFile(RawFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0))
{
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    // Without the self-move check, close() would shut the very descriptor that is then taken back.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool RawFile::open(const std::string& path, Mode mode, std::string& reason, bool* exists)
{
    // Any file already open is closed first, so one RawFile holds at most one descriptor.
    close();
    if (exists)
        *exists = false;
    // Both modes create the file. createNew adds the exclusive flag, so an existing file fails
    // with EEXIST. replace adds truncation, so an existing file is emptied, which is why size_ can
    // start at 0.
    const int flags = createFlags | (mode == Mode::createNew ? exclusiveFlag : truncateFlag);
    fd_ = openFile(path.c_str(), flags);
    size_ = 0;
    if (fd_ < 0) {
        // errno is saved at once, before systemErrorText can change it.
        const int error = errno;
        if (exists)
            *exists = error == EEXIST;
        reason = systemErrorText(error);
        return false;
    }
    return true;
}

int RawFile::writeAll(std::string_view text) noexcept
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A call may take fewer bytes than asked; data and left advance by what was taken until
        // nothing is left.
        const long written = writeSome(fd_, data, left);
        if (written < 0) {
            // An interrupted call that wrote nothing is simply retried.
            if (errno == EINTR)
                continue;
            // size_ is only advanced after full success, so it still marks where this call began
            // and is the length cutBack restores. When no byte of this text was written yet, there
            // is nothing to cut.
            const int error = errno;
            // A full disk or a size limit can take part of the text first.
            if (left != text.size())
                cutBack(fd_, size_);
            return error;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The text is counted only once all of it is in, so a failed call leaves size_ unchanged.
    size_ += static_cast<long long>(text.size());
    return 0;
}

bool RawFile::write(std::string_view text, std::string& reason)
{
    if (const int error = writeAll(text)) {
        reason = systemErrorText(error);
        return false;
    }
    return true;
}

bool RawFile::sync(std::string& reason)
{
    if (syncFile(fd_) != 0) {
        reason = systemErrorText(errno);
        return false;
    }
    return true;
}

void RawFile::close() noexcept
{
    if (fd_ >= 0)
        closeFile(fd_);
    // The reset happens even when nothing was open, so close() may run repeatedly, as open and the
    // destructor both call it.
    fd_ = -1;
    size_ = 0;
}

std::string numberedName(const std::string& path, int n)
{
    // Number 1 is the plain path, so the first candidate carries no suffix.
    if (n == 1)
        return path;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot counts as an extension only if it lies after the last slash, and not directly after
    // it. So "out/s01.csv" with n = 3 gives "out/s01-3.csv", while "v1.2/run" gives "v1.2/run-3".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string suffix = "-" + std::to_string(n);
    return extension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

std::string withExtension(const std::string& path, const char* extension)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    // ("logs/run", ".svg") gives "logs/run.svg", since no dot follows the slash.
    return (has ? path.substr(0, dot) : path) + extension;
}

bool sameFileName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Two bytes may differ only in case, and only when both are ASCII. Bytes of 128 and over
        // must match exactly.
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

std::string createFirstFree(RawFile& file, const std::string& path,
                            std::string (*companion)(const std::string& path), std::string& reason)
{
    // Opening with "create new" makes the choice safe against another program creating the file
    // meanwhile; a name whose companion exists is passed over as taken.
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate = numberedName(path, n);
        // A name whose companion exists but which does not exist itself is skipped here. A name
        // that exists itself makes the open below fail with exists set, and the loop moves on.
        if (companion && pathExists(companion(candidate)) && !pathExists(candidate))
            continue;
        bool exists = false;
        // exists separates a taken name, which moves on to the next number, from any other
        // failure, which ends the search with the system's reason.
        if (file.open(candidate, RawFile::Mode::createNew, reason, &exists))
            return candidate;
        if (!exists)
            return std::string();
    }
    // All 9999 names are taken; the reason names the last one tried.
    reason = "up to " + numberedName(path, 9999) + " exist";
    return std::string();
}

bool makeParentFolders(const std::string& path, std::string& reason)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, which is the current folder, so nothing needs making.
    if (parent.empty())
        return true;
    std::error_code error;
    // create_directories reports no error when the folders already exist.
    std::filesystem::create_directories(parent, error);
    if (error) {
        reason = error.message();
        return false;
    }
    return true;
}

bool pathExists(const std::string& path)
{
    std::error_code error;
    // The error_code overload turns any failure to check into false instead of an exception.
    return std::filesystem::exists(std::filesystem::path(path), error);
}

bool replaceWholeFile(const std::string& path, std::string_view text, std::string& reason)
{
    // The temporary sits in the target's folder, so the rename stays within one file system.
    const std::string temporary = path + ".part";
    RawFile file;
    if (!file.open(temporary, RawFile::Mode::replace, reason))
        return false;
    // The sync comes before the rename, so the new bytes are on disk before the name points at
    // them. On failure, the partial temporary is removed and path is left as it was.
    if (!file.write(text, reason) || !file.sync(reason)) {
        file.close();
        std::remove(temporary.c_str());
        return false;
    }
    file.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing target. If it fails, the temporary is removed
    // and the old file stays.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        reason = error.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Lumidraft::files
