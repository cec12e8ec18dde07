/*
 * Reads RIFF WAVE bytes into Sound::Data and writes 32-bit float WAV files as samples arrive.
 * readWav walks the chunks in order, keeps the fields of the format chunk it last saw, and
 * converts the first data chunk it meets into floats. A WavWriter is opened first: open writes a
 * header with zero sizes, and write appends raw floats and counts their bytes. finish, also run by
 * the destructor, reads the header back for rate and channels and rewrites it with the final
 * sizes.
 */
#include "audio/wav_file.h"

#include "files/raw_file.h"

#include <cerrno>
#include <cstring>

namespace Lumidraft::audio {

namespace {

// Little-endian reads that do not depend on the host's byte order. The top byte is widened to
// unsigned 32 bits before its 24-bit shift, so it cannot land in an int's sign bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Format tags as the fmt chunk stores them. Tag 1 is integer PCM and tag 3 is IEEE float; an
// extensible chunk carries its real tag in its sub-format.
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

} // namespace

bool readWav(std::string_view bytes, Sound::Data& out, std::string& reason)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        reason = "not a WAV file (no RIFF WAVE header)";
        return false;
    }
    bool haveFormat = false;
    std::uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    // Each chunk starts with an 8-byte header: a four-letter id, then its body length.
    while (at + 8 <= size) {
        const std::uint32_t length = le32(p + at + 4);
        const unsigned char* body = p + at + 8;
        // Compared as length > size - at - 8 so that a huge length cannot overflow the sum. The
        // loop condition keeps the subtraction from wrapping below zero.
        if (length > size - at - 8) {
            reason = "the file is cut short (a chunk runs past its end)";
            return false;
        }
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (length < 16) {
                reason = "its format chunk is too short";
                return false;
            }
            tag = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            // blockAlign is at offset 12 of the body and bits at 14; the byte rate at 8 is not
            // read.
            blockAlign = le16(body + 12);
            bits = le16(body + 14);
            if (tag == formatExtensible) {
                if (length < 40) {
                    reason = "its extensible format chunk is too short";
                    return false;
                }
                tag = le16(body + 24); // the sub-format GUID's first two bytes
            }
            haveFormat = true;
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            if (!haveFormat) {
                reason = "its data come before its format";
                return false;
            }
            if (channels < 1 || channels > 2) {
                reason = "it has " + std::to_string(channels) + " channels; a sound has 1 or 2";
                return false;
            }
            // 16-bit PCM and 32-bit float (tag 3) pass, for example, while 12-bit PCM or 64-bit
            // float fail here.
            const bool pcm = tag == formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool real = tag == formatFloat && bits == 32;
            if (!pcm && !real) {
                reason = "its sample format (tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                         " bits) is not PCM of 8, 16, 24 or 32 bits or 32-bit float";
                return false;
            }
            const std::size_t bytesPerSample = bits / 8u;
            // 24-bit stereo needs a blockAlign of 3 × 2 = 6.
            if (rate == 0 || blockAlign != bytesPerSample * channels) {
                reason = "its format chunk is inconsistent";
                return false;
            }
            // With a blockAlign of 6, a 100-byte data chunk leaves 4 bytes over and fails.
            if (length % blockAlign != 0) {
                reason = "its data do not hold whole frames (the file is damaged)";
                return false;
            }
            // A count of interleaved samples, not frames: 12 bytes of 16-bit stereo give 6
            // samples.
            const std::size_t count = length / bytesPerSample;
            out.rate = static_cast<int>(rate);
            out.channels = channels;
            out.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* s = body + i * bytesPerSample;
                float v = 0.0f;
                if (real) {
                    std::uint32_t word = le32(s);
                    std::memcpy(&v, &word, 4);
                } else if (bits == 8) {
                    // 8-bit WAV is unsigned with 128 as silence: 0 maps to -1 and 255 to 127/128.
                    v = (static_cast<int>(s[0]) - 128) / 128.0f;
                } else if (bits == 16) {
                    v = static_cast<float>(static_cast<std::int16_t>(le16(s)) / 32768.0);
                } else if (bits == 24) {
                    // The three bytes go into the top of a 32-bit word, and the right shift brings
                    // them back with the sign extended. Dividing by 2^23 then gives [-1, 1).
                    const std::int32_t word = static_cast<std::int32_t>(s[0] << 8 | s[1] << 16 | static_cast<std::uint32_t>(s[2]) << 24) >> 8;
                    v = static_cast<float>(word / 8388608.0);
                } else {
                    v = static_cast<float>(static_cast<std::int32_t>(le32(s)) / 2147483648.0);
                }
                out.samples[i] = v;
            }
            // Returns at the first data chunk; any chunks after it are not looked at.
            return true;
        }
        // A 3-byte chunk is followed by one pad byte, so the next header starts 12 bytes on.
        at += 8 + length + (length & 1u); // chunks are padded to even lengths
    }
    reason = haveFormat ? "it has no data chunk" : "it has no format chunk";
    return false;
}

namespace {

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Fills the 44-byte header for IEEE float samples. data is clamped so that 36 + data still fits
// the 32-bit RIFF size.
void header(unsigned char h[44], int rate, int channels, std::uint64_t dataBytes)
{
    const auto data = static_cast<std::uint32_t>(dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFull - 36 : dataBytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, formatFloat);
    put16(h + 22, static_cast<std::uint16_t>(channels));
    put32(h + 24, static_cast<std::uint32_t>(rate));
    // Byte rate: frames a second times channels times 4 bytes, for example 384000 for 48000
    // stereo.
    put32(h + 28, static_cast<std::uint32_t>(rate * channels * 4));
    put16(h + 32, static_cast<std::uint16_t>(channels * 4));
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

} // namespace

// Completes and closes a file that is still open, dropping any failure's reason.
WavWriter::~WavWriter()
{
    std::string reason;
    finish(reason);
}

std::string WavWriter::open(const std::string& path, int rate, int channels, std::string& reason)
{
    if (!files::makeParentFolders(path, reason))
        return "";
    files::RawFile claim;
    // The claimed name is closed and then reopened with fopen in r+b. That mode needs an existing
    // file and lets finish read the header back and overwrite it.
    const std::string name = files::createFirstFree(claim, path, [](const std::string& p) { return p; }, reason);
    if (name.empty())
        return "";
    claim.close();
    file_ = std::fopen(name.c_str(), "r+b");
    if (!file_) {
        reason = files::systemErrorText(errno);
        return "";
    }
    unsigned char h[44];
    header(h, rate, channels, 0);
    // After a short header write, write adds no bytes and finish reports the failure.
    failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
    dataBytes_ = 0;
    // The header is completed at finish; rate and channels are kept in it already.
    return name;
}

void WavWriter::write(const float* samples, std::size_t count) noexcept
{
    // count is a number of floats, not frames. With no open file, or after a failure, nothing is
    // written.
    if (!file_ || failed_)
        return;
    // Little-endian IEEE floats, as the machines this runs on hold them.
    if (std::fwrite(samples, sizeof(float), count, file_) != count)
        failed_ = true;
    dataBytes_ += count * sizeof(float);
}

bool WavWriter::finish(std::string& reason) noexcept
{
    // With no file it succeeds, so finishing a second time, or destroying the writer after finish,
    // does nothing.
    if (!file_)
        return true;
    unsigned char h[44];
    // Rate and channels as written at open.
    bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fread(h, 1, sizeof h, file_) == sizeof h;
    if (ok) {
        // Rate and channel count are read back from offsets 24 and 22, where header placed them.
        header(h, static_cast<int>(le32(h + 24)), le16(h + 22), dataBytes_);
        ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    }
    // fclose runs even when the rewrite failed, and file_ is cleared either way.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok)
        reason = "a write failed (the disk may be full)";
    return ok;
}

} // namespace Lumidraft::audio
