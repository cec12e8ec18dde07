// Sound files. Off Windows libsndfile reads them (WAV, FLAC, OGG Vorbis and the other formats it
// knows); the Windows build reads WAV itself (wav_file.cpp), so that a program needs nothing beside
// it.
#include "audio/sound_data.h"
#include "audio/wav_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#if defined(LUMIDRAFT_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace Lumidraft::audio {

#if defined(LUMIDRAFT_HAVE_SNDFILE)

namespace {

struct Closer {
    SNDFILE* file;
    ~Closer()
    {
        if (file)
            sf_close(file);
    }
};

// libsndfile reads on past some damage, noting it only in its log: a data chunk longer than the
// file (cut short) is read as far as it goes.
bool damagedPerLog(SNDFILE* file, std::string& reason)
{
    char log[4096] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string text = log;
    for (const char* sign : {"should be", "truncated", "Truncated", "*** "}) {
        const std::size_t at = text.find(sign);
        if (at == std::string::npos)
            continue;
        std::size_t begin = text.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        while (!line.empty() && (line.front() == ' ' || line.front() == '*'))
            line.erase(line.begin());
        reason = "the file is damaged (" + line + ")";
        return true;
    }
    // A data chunk that ends inside a frame: the library drops the partial frame without a word.
    const std::size_t align = text.find("Block Align");
    const std::size_t data = text.find("\ndata");
    if (align != std::string::npos && data != std::string::npos) {
        const long block = std::strtol(text.c_str() + text.find(':', align) + 1, nullptr, 10);
        const long long bytes = std::strtoll(text.c_str() + text.find(':', data) + 1, nullptr, 10);
        if (block > 0 && bytes % block != 0) {
            reason = "its data do not hold whole frames (the file is damaged)";
            return true;
        }
    }
    return false;
}

} // namespace

bool decodeSoundFile(const std::string& path, Sound::Data& out, std::string& reason)
{
    SF_INFO info{};
    Closer file{sf_open(path.c_str(), SFM_READ, &info)};
    if (!file.file) {
        reason = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        reason = "it has " + std::to_string(info.channels) + " channels; a sound has 1 or 2";
        return false;
    }
    if (info.samplerate <= 0 || info.frames < 0) {
        reason = "its header is inconsistent";
        return false;
    }
    if (damagedPerLog(file.file, reason))
        return false;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0f);
    sf_command(file.file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const sf_count_t read = info.frames > 0 ? sf_readf_float(file.file, out.samples.data(), info.frames) : 0;
    if (sf_error(file.file) != SF_ERR_NO_ERROR) {
        reason = std::string("the file is damaged (") + sf_strerror(file.file) + ")";
        return false;
    }
    if (read != info.frames) {
        reason = "the file is cut short (" + std::to_string(read) + " of " + std::to_string(info.frames) +
                 " frames could be read)";
        return false;
    }
    if (damagedPerLog(file.file, reason))
        return false;
    return true;
}

#else

bool decodeSoundFile(const std::string& path, Sound::Data& out, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "the file cannot be opened";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = "the file cannot be read";
        return false;
    }
    if (bytes.size() >= 4 && (bytes.compare(0, 4, "fLaC") == 0 || bytes.compare(0, 4, "OggS") == 0)) {
        reason = "FLAC and OGG files are read by the Linux and macOS builds; the Windows build reads WAV";
        return false;
    }
    return readWav(bytes, out, reason);
}

#endif

} // namespace Lumidraft::audio
