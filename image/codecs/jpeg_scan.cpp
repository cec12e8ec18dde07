// The warnings libjpeg gives for a JPEG, found without decoding a pixel: the markers are walked as
// libjpeg reads them and the entropy-coded data Huffman-decoded far enough to know where every
// block, restart interval and scan ends. Where the decoder itself reports no warnings (the Windows
// Imaging Component) this is what lets the loader refuse the same damaged files as libjpeg does.
//
// Whether libjpeg notices stray bytes before a marker depends on how far its bit reader has read
// ahead (bytes it has taken in at the end of a scan are dropped unseen, those taken in before a
// restart marker counted), so the reading is done as libjpeg-turbo 2.1 does it: its bit buffer of
// 57 bits and more, filled when fewer than 8 bits remain before a Huffman code, and, in sequential
// scans without restart markers far enough from the end of the file, its faster path that reads
// six bytes at a time and does not warn of a bad Huffman code.
//
// Covered: Huffman-coded baseline, extended and progressive JPEGs of 8-bit samples. Files this
// cannot follow (arithmetic coding, lossless, 12-bit samples, a scan using a table never defined,
// a header libjpeg would refuse outright) are left to the decoder, which then has the last word.
#include "image/codecs/codecs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace Lumidraft::files::detail {

namespace {

// The first warning, in libjpeg's words; once there is one, nothing further is looked at.
struct Found {
    std::string text;
};

// The walk stops without a verdict: something libjpeg treats as an error, or a kind of file this
// does not follow.
struct GiveUp {};

struct HuffmanTable {
    bool defined = false;
    bool valid = false; // libjpeg refuses the table when a scan uses it
    // Canonical decoding: for each length, the largest code (-1: none) and where its symbols start.
    std::array<int, 17> maxCode{};
    std::array<int, 17> firstCode{};
    std::array<int, 17> firstIndex{};
    std::vector<std::uint8_t> symbols;
};

// The tables the JPEG standard gives as typical (its annex K), which libjpeg puts in for any of the
// first two table slots a file leaves empty by its first scan, as motion-JPEG camera frames do.
struct StandardTable {
    int kind, id;
    std::array<std::uint8_t, 16> counts;
    std::array<std::uint8_t, 162> symbols;
};

const StandardTable standardTables[] = {
    // dcLuminance
    {0, 0, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {
         0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b}},
    // acLuminance
    {1, 0, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125}, {
         0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06,
         0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08,
         0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
         0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
         0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
         0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
         0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
         0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
         0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
         0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
         0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
         0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
         0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4,
         0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
    // dcChrominance
    {0, 1, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {
         0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b}},
    // acChrominance
    {1, 1, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119}, {
         0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41,
         0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91,
         0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
         0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
         0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
         0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
         0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
         0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
         0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
         0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
         0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7,
         0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
         0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4,
         0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
};

HuffmanTable makeTable(const std::uint8_t* counts, const std::uint8_t* symbols)
{
    HuffmanTable table;
    table.defined = true;
    table.valid = true;
    std::size_t count = 0;
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        table.firstCode[length] = code;
        table.firstIndex[length] = static_cast<int>(count);
        code += n;
        table.maxCode[length] = n ? code - 1 : -1;
        count += static_cast<std::size_t>(n);
        if (code >= (1 << length))
            table.valid = false; // an all-ones code, or more codes than fit: refused when used
        code <<= 1;
    }
    table.symbols.assign(symbols, symbols + count);
    return table;
}

struct Component {
    int id = 0, h = 1, v = 1;
    int blocksWide = 0, blocksHigh = 0; // in a scan of this component alone
    std::vector<std::uint64_t> nonzero;  // progressive: which coefficients (zigzag) are known non-zero
    std::array<int, 64> coefBits{};      // progressive: the last Al each coefficient was scanned with
};

class Walk {
public:
    Walk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The first warning, or an empty string.
    std::string run()
    {
        try {
            markers();
        } catch (const Found& found) {
            return found.text;
        } catch (const GiveUp&) {
        }
        return {};
    }

private:
    [[noreturn]] static void warn(const char* format, int a = 0, int b = 0)
    {
        char text[200];
        std::snprintf(text, sizeof text, format, a, b);
        throw Found{text};
    }

    // ---- Markers, as libjpeg's marker reader takes them ----

    int byteAt(std::size_t at) const
    {
        if (at >= size_)
            warn("Premature end of JPEG file");
        return data_[at];
    }

    // The next marker from pos_ on, bytes before it counted as libjpeg counts them (any byte that
    // is not 0xFF, and 0xFF 0x00 as two, fill bytes 0xFF not at all) together with those its bit
    // reader took in before a restart marker and dropped.
    int nextMarker()
    {
        for (;;) {
            int c = byteAt(pos_++);
            while (c != 0xFF) {
                ++discarded_;
                c = byteAt(pos_++);
            }
            do
                c = byteAt(pos_++);
            while (c == 0xFF);
            if (c != 0)
                break;
            discarded_ += 2;
        }
        const int marker = data_[pos_ - 1];
        if (discarded_ != 0)
            warn("Corrupt JPEG data: %u extraneous bytes before marker 0x%02x", static_cast<int>(discarded_), marker);
        return marker;
    }

    // The marker the bit reader stopped at, or the next one.
    int markerAfterData()
    {
        if (unreadMarker_ == 0)
            return nextMarker();
        const int marker = unreadMarker_;
        unreadMarker_ = 0;
        return marker;
    }

    // A segment's payload: [begin, end) after its two-byte length. libjpeg skips application
    // data, comments and DNL whatever their length says (below 2: nothing); elsewhere such a
    // length is an error.
    std::pair<std::size_t, std::size_t> segment(bool skipped)
    {
        std::size_t length = (static_cast<std::size_t>(byteAt(pos_)) << 8) | byteAt(pos_ + 1);
        if (length < 2) {
            if (!skipped)
                throw GiveUp{};
            length = 2;
        }
        if (pos_ + length > size_)
            warn("Premature end of JPEG file");
        const std::size_t begin = pos_ + 2, end = pos_ + length;
        pos_ = end;
        return {begin, end};
    }

    void markers()
    {
        if (size_ < 2 || data_[0] != 0xFF || data_[1] != 0xD8)
            throw GiveUp{};
        pos_ = 2;
        for (int marker = nextMarker();; marker = markerAfterData()) {
            if (marker == 0xD9)
                return; // the end: nothing after it is read
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
                continue; // a stray restart marker between segments is passed over
            // Only the frames of baseline, extended and progressive Huffman coding are followed; a
            // second start and a marker libjpeg does not know are errors there.
            const bool skipped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC;
            const bool followed = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC4 ||
                                  marker == 0xDA || marker == 0xDB || marker == 0xDD;
            if (!skipped && !followed)
                throw GiveUp{};
            const auto [begin, end] = segment(skipped);
            switch (marker) {
            case 0xC0:
            case 0xC1:
            case 0xC2:
                frame(begin, end, marker == 0xC2);
                break;
            case 0xC4:
                huffmanTables(begin, end);
                break;
            case 0xDB:
                quantisationTables(begin, end);
                break;
            case 0xDD:
                if (end - begin != 2)
                    throw GiveUp{};
                restartInterval_ = (data_[begin] << 8) | data_[begin + 1];
                break;
            case 0xDA:
                scan(begin, end);
                break;
            case 0xE0:
                jfif(begin, end);
                break;
            case 0xEE:
                adobe(begin, end);
                break;
            default:
                break; // comments, other application data
            }
        }
    }

    // Only what libjpeg refuses in them: a table number past the four.
    void quantisationTables(std::size_t at, std::size_t end)
    {
        while (at < end) {
            const int precision = data_[at] >> 4, id = data_[at] & 15;
            if (id > 3)
                throw GiveUp{};
            at += 1 + std::min<std::size_t>(end - at - 1, precision ? 128 : 64);
        }
    }

    void jfif(std::size_t begin, std::size_t end)
    {
        static const std::uint8_t name[5] = {'J', 'F', 'I', 'F', 0};
        if (end - begin < 14 || !std::equal(name, name + 5, data_ + begin))
            return;
        sawJfif_ = true;
        const int major = data_[begin + 5], minor = data_[begin + 6];
        if (major != 1 && major != 2)
            warn("Warning: unknown JFIF revision number %d.%02d", major, minor);
    }

    void adobe(std::size_t begin, std::size_t end)
    {
        static const std::uint8_t name[5] = {'A', 'd', 'o', 'b', 'e'};
        if (end - begin < 12 || !std::equal(name, name + 5, data_ + begin))
            return;
        sawAdobe_ = true;
        adobeTransform_ = data_[begin + 11];
    }

    void frame(std::size_t begin, std::size_t end, bool progressive)
    {
        if (frameSeen_ || end - begin < 6)
            throw GiveUp{};
        frameSeen_ = true;
        progressive_ = progressive;
        const int precision = data_[begin];
        height_ = (data_[begin + 1] << 8) | data_[begin + 2];
        width_ = (data_[begin + 3] << 8) | data_[begin + 4];
        const int count = data_[begin + 5];
        if (precision != 8 || height_ == 0 || width_ == 0 || count < 1 || count > 4 ||
            end - begin != 6 + 3 * static_cast<std::size_t>(count))
            throw GiveUp{};
        for (int i = 0; i < count; ++i) {
            Component c;
            c.id = data_[begin + 6 + 3 * i];
            c.h = data_[begin + 7 + 3 * i] >> 4;
            c.v = data_[begin + 7 + 3 * i] & 15;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
                throw GiveUp{};
            components_.push_back(c);
            hMax_ = std::max(hMax_, c.h);
            vMax_ = std::max(vMax_, c.v);
        }
        for (Component& c : components_) {
            c.blocksWide = ceilDiv(ceilDiv(width_ * c.h, hMax_), 8);
            c.blocksHigh = ceilDiv(ceilDiv(height_ * c.v, vMax_), 8);
            c.coefBits.fill(-1);
        }
    }

    static int ceilDiv(int a, int b) { return (a + b - 1) / b; }

    void huffmanTables(std::size_t at, std::size_t end)
    {
        while (at < end) {
            if (end - at < 17)
                throw GiveUp{};
            const int kind = data_[at] >> 4, id = data_[at] & 15;
            if (kind > 1 || id > 3)
                throw GiveUp{};
            std::size_t count = 0;
            for (int length = 1; length <= 16; ++length)
                count += data_[at + length];
            if (count > 256 || end - at - 17 < count)
                throw GiveUp{};
            HuffmanTable table = makeTable(data_ + at + 1, data_ + at + 17);
            (kind == 0 ? dcTables_ : acTables_)[id] = std::move(table);
            at += 17 + count;
        }
    }

    // ---- Entropy-coded data, read as libjpeg-turbo's bit reader reads it ----

    static constexpr int minGetBits = 57; // what a fill tops the buffer up to

    int sourceByte() { return byteAt(pos_++); }

    // jpeg_fill_bit_buffer: up to minGetBits unless a marker stops it; bits asked for past the
    // marker are zeros after a warning.
    void fill(int wanted)
    {
        if (unreadMarker_ == 0) {
            while (bitsLeft_ < minGetBits) {
                int c = sourceByte();
                if (c == 0xFF) {
                    do
                        c = sourceByte();
                    while (c == 0xFF);
                    if (c != 0) {
                        unreadMarker_ = c;
                        break;
                    }
                    c = 0xFF;
                }
                buffer_ = (buffer_ << 8) | static_cast<std::uint64_t>(c);
                bitsLeft_ += 8;
            }
            if (unreadMarker_ == 0)
                return;
        }
        if (wanted > bitsLeft_) {
            warn("Corrupt JPEG data: premature end of data segment");
        }
    }

    int getBits(int n)
    {
        if (n == 0)
            return 0;
        if (bitsLeft_ < n)
            fill(n);
        bitsLeft_ -= n;
        return static_cast<int>((buffer_ >> bitsLeft_) & ((std::uint64_t(1) << n) - 1));
    }

    int peek8() const { return static_cast<int>((buffer_ >> (bitsLeft_ - 8)) & 0xFF); }

    // The length of the code the eight bits begin with, 0 if it is longer (or none).
    static int shortCodeLength(const HuffmanTable& t, int look)
    {
        for (int length = 1; length <= 8; ++length)
            if ((look >> (8 - length)) <= t.maxCode[length])
                return length;
        return 0;
    }

    static int symbolOf(const HuffmanTable& t, int code, int length)
    {
        return t.symbols[static_cast<std::size_t>(t.firstIndex[length] + code - t.firstCode[length])];
    }

    static int maxCodeOf(const HuffmanTable& t, int length) { return length > 16 ? INT32_MAX : t.maxCode[length]; }

    // HUFF_DECODE and jpeg_huff_decode.
    int decode(const HuffmanTable& t)
    {
        int length = 9;
        if (bitsLeft_ < 8) {
            fill(0);
            if (bitsLeft_ < 8)
                length = 1;
        }
        if (length == 9) {
            const int look = peek8();
            if (const int n = shortCodeLength(t, look)) {
                bitsLeft_ -= n;
                return symbolOf(t, look >> (8 - n), n);
            }
        }
        int code = getBits(length);
        while (code > maxCodeOf(t, length)) {
            code = (code << 1) | getBits(1);
            ++length;
        }
        if (length > 16)
            warn("Corrupt JPEG data: bad Huffman code");
        return symbolOf(t, code, length);
    }

    // The faster path's reading: six bytes whenever 16 bits or fewer are left, zeros in place of
    // a marker, which it notes (the block is then read again the slow way).
    bool fastByteSeenMarker_ = false;

    void fillFast()
    {
        if (bitsLeft_ > 16)
            return;
        for (int i = 0; i < 6; ++i) {
            if (pos_ + 1 >= size_)
                throw GiveUp{}; // cannot happen with the distance to the end it needs
            const int c0 = data_[pos_++], c1 = data_[pos_];
            buffer_ = (buffer_ << 8) | static_cast<std::uint64_t>(c0);
            bitsLeft_ += 8;
            if (c0 == 0xFF) {
                ++pos_;
                if (c1 != 0) {
                    fastByteSeenMarker_ = true;
                    pos_ -= 2;
                    buffer_ &= ~std::uint64_t(0xFF);
                }
            }
        }
    }

    int takeFast(int n)
    {
        bitsLeft_ -= n;
        return static_cast<int>((buffer_ >> bitsLeft_) & ((std::uint64_t(1) << n) - 1));
    }

    int decodeFast(const HuffmanTable& t)
    {
        fillFast();
        const int look = peek8();
        if (const int n = shortCodeLength(t, look)) {
            bitsLeft_ -= n;
            return symbolOf(t, look >> (8 - n), n);
        }
        int length = 9;
        int code = takeFast(9);
        while (code > maxCodeOf(t, length)) {
            code = (code << 1) | takeFast(1);
            ++length;
        }
        return length > 16 ? 0 : symbolOf(t, code, length); // no warning on this path
    }

    // What libjpeg accepts when a scan uses the table (a DC table's size categories at most 15).
    static bool usable(const HuffmanTable* table, bool dc)
    {
        if (!table || !table->defined || !table->valid)
            return false;
        if (dc)
            for (std::uint8_t symbol : table->symbols)
                if (symbol > 15)
                    return false;
        return true;
    }

    struct ScanPart {
        Component* component;
        const HuffmanTable* dc;
        const HuffmanTable* ac;
    };

    void scan(std::size_t begin, std::size_t end)
    {
        if (!frameSeen_ || end - begin < 1)
            throw GiveUp{};
        const int count = data_[begin];
        if (count < 1 || count > 4 || end - begin != 4 + 2 * static_cast<std::size_t>(count))
            throw GiveUp{};
        std::vector<ScanPart> parts;
        for (int i = 0; i < count; ++i) {
            const int id = data_[begin + 1 + 2 * i], tables = data_[begin + 2 + 2 * i];
            Component* component = nullptr;
            for (Component& c : components_)
                if (c.id == id)
                    component = &c;
            for (const ScanPart& p : parts)
                if (p.component == component)
                    component = nullptr;
            if (!component)
                throw GiveUp{};
            // A selector past the four tables is refused by libjpeg only if the scan uses it.
            parts.push_back({component, (tables >> 4) < 4 ? &dcTables_[tables >> 4] : nullptr,
                             (tables & 15) < 4 ? &acTables_[tables & 15] : nullptr});
        }
        // Once, as the header is complete: the colour space of a three-component file, and the
        // standard tables for empty slots.
        if (!scanSeen_) {
            if (components_.size() == 3 && !sawJfif_ && sawAdobe_ && adobeTransform_ > 1)
                warn("Warning: unknown Adobe transform code %d", adobeTransform_);
            for (const StandardTable& t : standardTables) {
                HuffmanTable& slot = (t.kind == 0 ? dcTables_ : acTables_)[t.id];
                if (!slot.defined)
                    slot = makeTable(t.counts.data(), t.symbols.data());
            }
        }
        scanSeen_ = true;
        const std::size_t tail = begin + 1 + 2 * static_cast<std::size_t>(count);
        ss_ = data_[tail];
        se_ = data_[tail + 1];
        ah_ = data_[tail + 2] >> 4;
        al_ = data_[tail + 2] & 15;

        if (!progressive_) {
            if (ss_ != 0 || se_ != 63 || ah_ != 0 || al_ != 0)
                warn("Invalid SOS parameters for sequential JPEG");
            for (const ScanPart& p : parts)
                if (!usable(p.dc, true) || !usable(p.ac, false))
                    throw GiveUp{}; // a table libjpeg refuses
        } else {
            progression(parts);
        }

        // Blocks in MCU order; a scan of one component goes through its own blocks.
        const bool interleaved = count > 1;
        const int mcusWide = interleaved ? ceilDiv(width_, 8 * hMax_) : parts[0].component->blocksWide;
        const int mcusHigh = interleaved ? ceilDiv(height_, 8 * vMax_) : parts[0].component->blocksHigh;
        const long long mcus = static_cast<long long>(mcusWide) * mcusHigh;
        std::size_t blocksInMcu = 0;
        for (const ScanPart& p : parts)
            blocksInMcu += interleaved ? static_cast<std::size_t>(p.component->h * p.component->v) : 1;
        int nextRestart = 0, toGo = restartInterval_;
        eobRun_ = 0;
        bitsLeft_ = 0;
        buffer_ = 0;
        for (long long m = 0; m < mcus; ++m) {
            if (restartInterval_ != 0 && toGo == 0) {
                restart(nextRestart);
                nextRestart = (nextRestart + 1) & 7;
                toGo = restartInterval_;
            }
            --toGo;
            const int mx = static_cast<int>(m % mcusWide), my = static_cast<int>(m / mcusWide);
            // libjpeg-turbo's sequential decoder takes its faster path far from the end of the data.
            if (!progressive_ && restartInterval_ == 0 && unreadMarker_ == 0 && size_ - pos_ >= 512 * blocksInMcu &&
                fastMcu(parts))
                continue;
            for (const ScanPart& p : parts) {
                if (!interleaved) {
                    block(p, static_cast<std::size_t>(my) * p.component->blocksWide + mx);
                    continue;
                }
                for (int b = 0; b < p.component->h * p.component->v; ++b)
                    block(p, std::nullopt); // interleaved scans are sequential or DC-only
            }
        }
        // Whatever the bit reader holds is dropped unseen.
        bitsLeft_ = 0;
    }

    // One MCU the faster way; false (and nothing read) when it met a marker.
    bool fastMcu(const std::vector<ScanPart>& parts)
    {
        const std::size_t pos = pos_;
        const std::uint64_t buffer = buffer_;
        const int bitsLeft = bitsLeft_;
        fastByteSeenMarker_ = false;
        for (const ScanPart& p : parts)
            for (int b = 0; b < (parts.size() > 1 ? p.component->h * p.component->v : 1); ++b) {
                int s = decodeFast(*p.dc);
                if (s) {
                    fillFast();
                    takeFast(s);
                }
                for (int k = 1; k < 64; ++k) {
                    s = decodeFast(*p.ac);
                    const int r = s >> 4;
                    s &= 15;
                    if (s) {
                        k += r;
                        fillFast();
                        takeFast(s);
                    } else {
                        if (r != 15)
                            break;
                        k += 15;
                    }
                }
            }
        if (!fastByteSeenMarker_)
            return true;
        pos_ = pos;
        buffer_ = buffer;
        bitsLeft_ = bitsLeft;
        return false;
    }

    // process_restart: whole bytes left in the bit reader count as stray ones, reported with the
    // next marker looked for; the restart marker must be the one due.
    void restart(int expected)
    {
        discarded_ += static_cast<unsigned>(bitsLeft_ / 8);
        bitsLeft_ = 0;
        const int marker = unreadMarker_ == 0 ? nextMarker() : unreadMarker_;
        if (marker != 0xD0 + expected)
            warn("Corrupt JPEG data: found marker 0x%02x instead of RST%d", marker, expected);
        unreadMarker_ = 0;
        eobRun_ = 0;
    }

    void progression(const std::vector<ScanPart>& parts)
    {
        // Parameters libjpeg refuses outright are left to the decoder.
        if (ss_ == 0 ? se_ != 0 : (se_ < ss_ || se_ > 63 || parts.size() != 1))
            throw GiveUp{};
        if ((ah_ != 0 && ah_ - 1 != al_) || al_ > 13)
            throw GiveUp{};
        for (const ScanPart& p : parts) {
            Component& c = *p.component;
            const int index = static_cast<int>(&c - components_.data());
            if (ss_ != 0 && c.coefBits[0] < 0)
                warn("Inconsistent progression sequence for component %d coefficient %d", index, 0);
            for (int k = ss_; k <= se_; ++k) {
                const int expected = c.coefBits[k] < 0 ? 0 : c.coefBits[k];
                if (ah_ != expected)
                    warn("Inconsistent progression sequence for component %d coefficient %d", index, k);
                c.coefBits[k] = al_;
            }
        }
        for (const ScanPart& p : parts)
            if ((ss_ == 0 && ah_ == 0 && !usable(p.dc, true)) || (ss_ != 0 && !usable(p.ac, false)))
                throw GiveUp{}; // a table libjpeg refuses
    }

    void block(const ScanPart& p, std::optional<std::size_t> index)
    {
        if (!progressive_) {
            sequentialBlock(p);
        } else if (ss_ == 0) {
            if (ah_ == 0)
                getBits(decode(*p.dc));
            else
                getBits(1);
        } else {
            Component& c = *p.component;
            if (c.nonzero.empty()) // made at the first AC scan of the component
                c.nonzero.assign(static_cast<std::size_t>(c.blocksWide) * c.blocksHigh, 0);
            std::uint64_t& nonzero = c.nonzero[*index];
            if (ah_ == 0)
                acFirst(*p.ac, nonzero);
            else
                acRefine(*p.ac, nonzero);
        }
    }

    void sequentialBlock(const ScanPart& p)
    {
        getBits(decode(*p.dc));
        for (int k = 1; k < 64; ++k) {
            const int rs = decode(*p.ac);
            const int r = rs >> 4, size = rs & 15;
            if (size) {
                k += r;
                getBits(size);
            } else {
                if (r != 15)
                    break;
                k += 15;
            }
        }
    }

    void acFirst(const HuffmanTable& table, std::uint64_t& nonzero)
    {
        if (eobRun_ > 0) {
            --eobRun_;
            return;
        }
        for (int k = ss_; k <= se_; ++k) {
            const int rs = decode(table);
            const int r = rs >> 4, size = rs & 15;
            if (size) {
                k += r;
                // The coefficient as libjpeg stores it (16 bits, shifted by Al) may come out zero.
                const int v = getBits(size);
                const int extended = v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
                if (static_cast<std::int16_t>(static_cast<unsigned>(extended) << al_) != 0)
                    nonzero |= std::uint64_t(1) << std::min(k, 63); // past the end is put at 63
            } else if (r == 15) {
                k += 15;
            } else {
                eobRun_ = 1 << r;
                if (r)
                    eobRun_ += getBits(r);
                --eobRun_;
                break;
            }
        }
    }

    // As libjpeg refines: a correction bit for each coefficient already non-zero that the run
    // passes, zero-history coefficients counted by the run.
    void acRefine(const HuffmanTable& table, std::uint64_t& nonzero)
    {
        int k = ss_;
        if (eobRun_ == 0) {
            for (; k <= se_; ++k) {
                const int rs = decode(table);
                int r = rs >> 4;
                const int size = rs & 15;
                if (size) {
                    if (size != 1)
                        warn("Corrupt JPEG data: bad Huffman code");
                    getBits(1);
                } else if (r != 15) {
                    eobRun_ = 1 << r;
                    if (r)
                        eobRun_ += getBits(r);
                    break;
                }
                do {
                    if (nonzero & (std::uint64_t(1) << k)) {
                        getBits(1);
                    } else {
                        if (--r < 0)
                            break;
                    }
                    ++k;
                } while (k <= se_);
                if (size)
                    nonzero |= std::uint64_t(1) << std::min(k, 63);
            }
        }
        if (eobRun_ > 0) {
            for (; k <= se_; ++k)
                if (nonzero & (std::uint64_t(1) << k))
                    getBits(1);
            --eobRun_;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;

    bool frameSeen_ = false, scanSeen_ = false;
    bool sawJfif_ = false, sawAdobe_ = false;
    int adobeTransform_ = 0;
    bool progressive_ = false;
    int width_ = 0, height_ = 0, hMax_ = 1, vMax_ = 1;
    std::vector<Component> components_;
    std::array<HuffmanTable, 4> dcTables_, acTables_;
    int restartInterval_ = 0;

    int ss_ = 0, se_ = 63, ah_ = 0, al_ = 0;
    int eobRun_ = 0;
    std::uint64_t buffer_ = 0;
    int bitsLeft_ = 0;
    int unreadMarker_ = 0;
    unsigned discarded_ = 0;
};

} // namespace

std::string jpegWarning(const std::uint8_t* data, std::size_t size)
{
    return Walk(data, size).run();
}

PictureError refusedJpegWarning(const std::string& warning)
{
    return PictureError("the JPEG file is damaged (warning: " + warning +
                        "); a JPEG the decoder only warns about is loaded only when asked "
                        "(LoadOptions::acceptJpegWarnings)");
}

} // namespace Lumidraft::files::detail
