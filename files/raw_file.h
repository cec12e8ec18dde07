// RawFile: a file written straight through to the operating system, one system write per call,
// so that whatever a call wrote survives the process being killed. Also the folder and
// whole-file helpers that the data and timing files share.
#pragma once

#include <string>
#include <string_view>

namespace Lumidraft::files {

class RawFile {
public:
    enum class Mode {
        replace,   // create, or empty an existing file
        createNew, // fail when the file exists already
    };

    RawFile() = default;
    ~RawFile();
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // false on failure, with the system's reason in `reason`; `exists` tells a createNew refused
    // because the file was there.
    bool open(const std::string& path, Mode mode, std::string& reason, bool* exists = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    // Hands the whole text to the system; a partial write is continued. On failure the file is
    // cut back to where it was before the call, so no half line is left for the next write to be
    // glued onto, and false is returned.
    bool write(std::string_view text, std::string& reason);
    // The same, returning 0 or the system's error number: no text is made unless it fails.
    int writeAll(std::string_view text) noexcept;
    // Bytes written since the file was opened (it is opened empty).
    long long size() const { return size_; }
    // Asks the system to put the file's data on the disk.
    bool sync(std::string& reason);
    void close() noexcept;

private:
    int fd_ = -1;
    long long size_ = 0;
};

// Opens a new file at the first of `path`, `path` numbered -2, -3, ... up to -9999 (s01.csv,
// s01-2.csv) that is free, together with the companion file that will be written beside it (a
// data file's sidecar, a timing log's picture): neither may exist, so no earlier run's file is
// ever written over. Returns the name opened, or "" with the reason.
std::string createFirstFree(RawFile& file, const std::string& path,
                            std::string (*companion)(const std::string& path), std::string& reason);
// s01.csv -> s01-2.csv (n = 2), keeping the folder and the extension.
std::string numberedName(const std::string& path, int n);
// The path with its extension (if any) replaced: ("run.csv", ".svg") -> "run.svg".
std::string withExtension(const std::string& path, const char* extension);
// Whether two names may stand for one file: the same, or (as on Windows and macOS) the same but
// for case.
bool sameFileName(const std::string& a, const std::string& b);

// Creates the folder that will hold `path` (and the folders above it) when missing.
bool makeParentFolders(const std::string& path, std::string& reason);
bool pathExists(const std::string& path);
// Writes the text to a temporary file beside `path`, syncs it and renames it over `path`, so the
// file is either the old one or the new one, never a half-written one.
bool replaceWholeFile(const std::string& path, std::string_view text, std::string& reason);
// The system's text for an error number.
std::string systemErrorText(int error);

} // namespace Lumidraft::files
