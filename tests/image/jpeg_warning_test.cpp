// The JPEG warnings found without decoding (what the Windows build refuses JPEGs for) held against
// libjpeg itself: the same first warning for damage made on purpose, and the same verdict, warned
// or not, for every file libjpeg decodes among thousands of altered ones.
// Only in its own program, which links libjpeg; the all-in-one program leaves it out.
#ifdef LUMIDRAFT_TEST_WITH_LIBS

#include "image/codecs/codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs stdio first
#include <jpeglib.h>

namespace Lumidraft::files::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string pictures = std::string(LUMIDRAFT_TEST_DATA_DIR) + "/pictures/";

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Verdict {
    bool error = false;  // libjpeg gave up on the file
    std::string warning; // its first warning, if any
};

struct Handler {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    std::string* warning;
};

// Decodes the whole file as the loader does (default settings, every scanline, the end read), and
// says how libjpeg judged it.
Verdict libjpegVerdict(const Bytes& file)
{
    Verdict verdict;
    jpeg_decompress_struct info;
    Handler handler;
    handler.warning = &verdict.warning;
    info.err = jpeg_std_error(&handler.base);
    handler.base.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<Handler*>(common->err)->jump, 1);
    };
    handler.base.emit_message = [](j_common_ptr common, int level) {
        auto* h = reinterpret_cast<Handler*>(common->err);
        if (level < 0 && h->warning->empty()) {
            char text[JMSG_LENGTH_MAX];
            (*common->err->format_message)(common, text);
            *h->warning = text;
        }
    };
    jpeg_create_decompress(&info);
    std::vector<JSAMPLE> row;
    if (setjmp(handler.jump)) {
        verdict.error = true;
    } else {
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return verdict;
}

std::string ourWarning(const Bytes& file)
{
    return jpegWarning(file.data(), file.size());
}

struct Encoding {
    int width, height, components;
    bool progressive;
    int restartRows;     // a restart marker after every this many rows of MCUs (0: none)
    int hSample, vSample; // of the first component
    bool optimised = false; // Huffman tables made for the picture rather than the standard ones
};

// A photograph-like picture encoded by libjpeg.
Bytes encode(const Encoding& e)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(e.width);
    info.image_height = static_cast<JDIMENSION>(e.height);
    info.input_components = e.components;
    info.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    info.comp_info[0].h_samp_factor = e.hSample;
    info.comp_info[0].v_samp_factor = e.vSample;
    info.restart_in_rows = e.restartRows;
    info.optimize_coding = e.optimised ? TRUE : FALSE;
    if (e.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(e.width) * e.components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < e.width; ++x)
            for (int k = 0; k < e.components; ++k) {
                const double smooth = 128 + 90 * std::sin(x * 0.09 + k) * std::cos(y * 0.07 - k);
                const unsigned grain = (x * 7919u + y * 104729u + k * 31337u) % 41u;
                row[static_cast<std::size_t>(x) * e.components + k] =
                    static_cast<JSAMPLE>(std::clamp(smooth + grain - 20.0, 0.0, 255.0));
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The file without its DHT segments.
Bytes withoutHuffmanTables(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (jpeg[at + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

std::vector<std::pair<std::string, Bytes>> sampleFiles()
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"baseline.jpg", "progressive.jpg", "gray.jpg", "restart.jpg"})
        files.emplace_back(name, readBytes(pictures + name));
    const Encoding encodings[] = {
        {61, 37, 3, false, 0, 2, 2},     {61, 37, 3, true, 0, 2, 2},  {61, 37, 3, true, 1, 2, 2},
        {45, 29, 3, false, 2, 2, 1, true}, {45, 29, 3, true, 1, 1, 1, true}, {33, 50, 1, true, 2, 1, 1},
        {33, 50, 1, false, 1, 1, 1},     {17, 9, 3, true, 0, 1, 2, true},
        // Large enough for libjpeg-turbo's faster sequential path, which reads differently.
        {256, 192, 3, false, 0, 2, 2},   {256, 192, 1, false, 0, 1, 1},
    };
    // Motion-JPEG camera frames carry no Huffman tables: the decoder puts in the standard ones.
    for (const Encoding& e : {Encoding{61, 37, 3, false, 0, 2, 2}, Encoding{40, 24, 3, false, 1, 2, 1}})
        files.emplace_back("no tables, " + std::to_string(e.width) + "x" + std::to_string(e.height),
                           withoutHuffmanTables(encode(e)));
    for (const Encoding& e : encodings)
        files.emplace_back(std::to_string(e.width) + "x" + std::to_string(e.height) + (e.progressive ? " progressive" : "") +
                               " restart " + std::to_string(e.restartRows) + " sampling " + std::to_string(e.hSample) +
                               "x" + std::to_string(e.vSample) + (e.optimised ? " optimised" : ""),
                           encode(e));
    return files;
}

std::size_t find(const Bytes& b, std::initializer_list<std::uint8_t> pattern, std::size_t from = 0)
{
    const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), pattern.begin(), pattern.end());
    return at == b.end() ? b.size() : static_cast<std::size_t>(at - b.begin());
}

Bytes inserted(const Bytes& b, std::size_t at, const Bytes& extra)
{
    Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return out;
}

TEST(JpegWarning, IntactFilesHaveNone)
{
    for (const auto& [name, bytes] : sampleFiles()) {
        SCOPED_TRACE(name);
        const Verdict libjpeg = libjpegVerdict(bytes);
        ASSERT_FALSE(libjpeg.error);
        ASSERT_EQ(libjpeg.warning, "");
        EXPECT_EQ(ourWarning(bytes), "");
    }
}

TEST(JpegWarning, DamageMadeOnPurposeGivesLibjpegsFirstWarning)
{
    const Bytes restart = readBytes(pictures + "restart.jpg");
    const Bytes progressive = encode({61, 37, 3, true, 1, 2, 2});
    const Bytes baseline = readBytes(pictures + "baseline.jpg");
    const std::size_t rst1 = find(restart, {0xFF, 0xD1}, find(restart, {0xFF, 0xDA}));
    const std::size_t end = find(baseline, {0xFF, 0xD9}, find(baseline, {0xFF, 0xDA}));
    const std::size_t secondScan = find(progressive, {0xFF, 0xDA}, find(progressive, {0xFF, 0xDA}) + 2);
    const std::size_t progressiveRst = find(progressive, {0xFF, 0xD0}, find(progressive, {0xFF, 0xDA}));
    ASSERT_LT(rst1, restart.size());
    ASSERT_LT(end, baseline.size());
    ASSERT_LT(secondScan, progressive.size());
    ASSERT_LT(progressiveRst, progressive.size());

    Bytes renumbered = restart;
    renumbered[rst1 + 1] = 0xD3;
    Bytes badJfif = restart;
    ASSERT_EQ(badJfif[11], 1); // APP0 JFIF, major version
    badJfif[11] = 3;
    Bytes noRestart = restart;
    noRestart.erase(noRestart.begin() + static_cast<std::ptrdiff_t>(rst1),
                    noRestart.begin() + static_cast<std::ptrdiff_t>(rst1 + 2));

    const struct {
        const char* name;
        Bytes bytes;
        const char* warning; // what libjpeg's warning contains; null: some warning, "": none
    } cases[] = {
        {"stray bytes before a restart marker", inserted(restart, rst1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
         "Corrupt JPEG data: 6 extraneous bytes before marker 0xd1"},
        // A few are taken in by libjpeg's reading ahead and dropped unseen; more are not.
        {"a few stray bytes before the end", inserted(baseline, end, {0x00, 0x01, 0x02}), ""},
        {"many stray bytes before the end", inserted(baseline, end, Bytes(40, 0x11)), "extraneous bytes before marker 0xd9"},
        {"stray bytes between scans", inserted(progressive, secondScan, {0x55, 0x66}),
         "Corrupt JPEG data: 2 extraneous bytes before marker 0xda"},
        {"stray bytes before a restart marker of a progressive scan", inserted(progressive, progressiveRst, {0x42}),
         "Corrupt JPEG data: 1 extraneous bytes before marker 0xd0"},
        {"a restart marker out of turn", renumbered, "Corrupt JPEG data: found marker 0xd3 instead of RST1"},
        {"a missing restart marker", noRestart, nullptr},
        {"no end marker", Bytes(baseline.begin(), baseline.end() - 2), "Premature end of JPEG file"},
        {"cut inside a scan", Bytes(restart.begin(), restart.begin() + static_cast<std::ptrdiff_t>(rst1 - 20)),
         "Premature end of JPEG file"},
        {"an unknown JFIF version", badJfif, "Warning: unknown JFIF revision number 3.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict libjpeg = libjpegVerdict(c.bytes);
        ASSERT_FALSE(libjpeg.error);
        // The case is what it says.
        if (!c.warning)
            EXPECT_NE(libjpeg.warning, "");
        else if (*c.warning == 0)
            EXPECT_EQ(libjpeg.warning, "");
        else
            EXPECT_NE(libjpeg.warning.find(c.warning), std::string::npos) << libjpeg.warning;
        EXPECT_EQ(ourWarning(c.bytes), libjpeg.warning);
    }
}

// Every file libjpeg decodes to the end, among many altered ones (a bit changed, a byte put in or
// taken out, the file cut, at some 800 places in each file), gets the same verdict: warned about
// or not. (The first warning's text may differ where libjpeg would report stray bytes it took in
// at a restart only with a later marker.)
TEST(JpegWarning, AlteredFilesGetLibjpegsVerdict)
{
    int decoded = 0, warned = 0;
    for (const auto& [name, original] : sampleFiles()) {
        SCOPED_TRACE(name);
        const std::size_t scan = find(original, {0xFF, 0xDA});
        std::vector<std::pair<std::string, Bytes>> altered;
        const std::size_t step = std::max<std::size_t>(1, original.size() / 800);
        for (std::size_t at = 2; at < original.size(); at += step) {
            Bytes b = original;
            b[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
            altered.emplace_back("bit " + std::to_string(at % 8) + " of byte " + std::to_string(at) + " flipped", b);
            if (at > scan) {
                altered.emplace_back("a byte put in at " + std::to_string(at),
                                     inserted(original, at, {static_cast<std::uint8_t>(at * 37)}));
                Bytes shorter = original;
                shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at));
                altered.emplace_back("byte " + std::to_string(at) + " taken out", shorter);
            }
            if (at % 3 == 0)
                altered.emplace_back("cut at " + std::to_string(at),
                                     Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(at)));
        }
        for (const auto& [how, b] : altered) {
            const Verdict libjpeg = libjpegVerdict(b);
            if (libjpeg.error)
                continue; // refused on every build; WIC has the last word on Windows
            ++decoded;
            warned += !libjpeg.warning.empty();
            const std::string ours = ourWarning(b);
            EXPECT_EQ(ours.empty(), libjpeg.warning.empty())
                << how << ": libjpeg \"" << libjpeg.warning << "\", found \"" << ours << "\"";
        }
    }
    // The alterations reach both verdicts often.
    EXPECT_GT(warned, 500);
    EXPECT_GT(decoded - warned, 100);
}

} // namespace
} // namespace Lumidraft::files::detail

#endif
