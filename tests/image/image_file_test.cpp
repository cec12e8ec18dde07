// Images from and to picture files: the numbers of every PNG colour type and bit depth, JPEGs as
// the decoder library gives them, the precisions, saving and reading back, and damaged files.
#include "image/image.h"

#include "core/exception.h"
#include "support/expect_exception.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#ifdef LUMIDRAFT_TEST_WITH_LIBS
// jpeglib.h needs stdio first
#include <jpeglib.h>
#include <csignal>
#include <sys/resource.h>
#endif

namespace Lumidraft {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string pictures = std::string(LUMIDRAFT_TEST_DATA_DIR) + "/pictures/";

// Component k of pixel (x, y) (y downward) as stored, whatever the precision.
double stored(const Image& image, int x, int y, int k)
{
    // Rows are stored bottom-up, so file row y is stored line height-1-y, and each pixel takes
    // formatTable[layout] elements. For example, in a GRAY image of height 2, pixel (1, 0) is
    // element 1 + 1 x lineElements. The products are taken in 64 bits so that 4097-wide images
    // cannot overflow.
    const std::int64_t e = std::int64_t(x) * Image::formatTable[image.getLayout()] +
                           std::int64_t(static_cast<int>(image.getHeight()) - 1 - y) * image.getLineElements() + k;
    // Returned as a double so that byte levels (0..255) and float values can be compared with the
    // same expressions, whichever precision the image has.
    return image.getPrecision() == Image::BYTE ? image.bytePixels()[e] : image.floatPixels()[e];
}

// This is the state every failed load must leave behind: no bitmap, zero size, and null pointers
// for both precisions.
void expectEmpty(const Image& image)
{
    EXPECT_FALSE(image.hasBitmap());
    EXPECT_EQ(image.getWidth(), 0.0);
    EXPECT_EQ(image.getHeight(), 0.0);
    EXPECT_EQ(image.bytePixels(), nullptr);
    EXPECT_EQ(image.floatPixels(), nullptr);
}

// The whole file as bytes. A file that cannot be opened yields an empty vector, because the
// stream's buffer reports end at once.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates any earlier content, so an empty vector gives an empty file, as the empty.png case
// needs.
void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The chunk names of a PNG, in order.
std::vector<std::string> chunksOf(const Bytes& png)
{
    std::vector<std::string> names;
    // Walks chunk by chunk after the 8-byte signature: a 4-byte length, a 4-byte name, the data
    // and a 4-byte CRC, so the next chunk starts 12 + length bytes on. For example, IHDR at 8 with
    // length 13 puts the next chunk at 33. The walk stops when fewer than 8 bytes remain.
    for (std::size_t i = 8; i + 8 <= png.size();) {
        // The length is big-endian. The first byte is widened to size_t before the shift by 24,
        // since a uint8 promoted to int and shifted that far would overflow for bytes of 128 or
        // more.
        const std::size_t n = (std::size_t(png[i]) << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
        names.emplace_back(reinterpret_cast<const char*>(&png[i + 4]), 4);
        i += 12 + n;
    }
    return names;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n)
{
    // This is the reflected CRC-32 (polynomial 0xEDB88320, initial and final inversion) that PNG
    // chunks carry, taken over the name and the data.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes most significant first; the caller must already have sized the
// vector, because nothing here grows it.
void putBig32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A directory of its own for each test (and process), removed afterwards.
class FileTest : public ::testing::Test {
protected:
    // A full path for a name inside this test's own folder.
    std::string path(const std::string& name) const { return folder / name; }
    // The names directly inside the folder, in whatever order the directory gives them. Callers
    // compare counts or single-name lists, or sort the names first.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The folder is created for each test object and removed when the test ends.
    Lumidraft::testing::TempFolder folder;
    // Must stay declared after folder: members are initialized in declaration order, and this
    // reference binds to folder's path.
    const fs::path& dir = folder.path();
};

// ---- Files made with another tool, the same for every build ----

TEST(ImageFileLoad, KnownSamplesOfFilesMadeWithAnotherTool)
{
    // A 16-bit grey PNG loads by default as one FLOAT component per pixel, holding level / 65535.
    Image gray16(pictures + "gray16.png");
    ASSERT_EQ(gray16.getLayout(), Image::GRAY);
    ASSERT_EQ(gray16.getPrecision(), Image::FLOAT);
    ASSERT_EQ(gray16.getWidth(), 3.0);
    ASSERT_EQ(gray16.getHeight(), 2.0);
    // Levels in file order, row 0 on top, including both ends of the range and the level next to
    // each end.
    const int levels16[2][3] = {{0, 1, 65535}, {32768, 12345, 65534}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(stored(gray16, x, y, 0), static_cast<float>(levels16[y][x]) / 65535.0f) << x << "," << y;
    EXPECT_EQ(gray16.getPixel(0, 0).r, 0.0); // top-left of the file is (0, 0)

    // The interlaced RGB file checks that Adam7 passes are put back in place; every component
    // follows a formula in x and y.
    Image rgb(pictures + "rgb8-interlaced.png");
    ASSERT_EQ(rgb.getLayout(), Image::RGB);
    ASSERT_EQ(rgb.getPrecision(), Image::BYTE);
    ASSERT_EQ(rgb.getWidth(), 5.0);
    ASSERT_EQ(rgb.getHeight(), 3.0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(stored(rgb, x, y, 0), x * 50 + y);
            EXPECT_EQ(stored(rgb, x, y, 1), 200 - y * 60);
            EXPECT_EQ(stored(rgb, x, y, 2), (x * 37 + y * 11) % 256);
        }

    // A palette file with a tRNS chunk becomes RGBA: pixel 1 is fully transparent, and pixel 2 is
    // opaque pure blue.
    Image palette(pictures + "palette-trns.png");
    ASSERT_EQ(palette.getLayout(), Image::RGBA);
    EXPECT_EQ(stored(palette, 0, 0, 0), 255);
    EXPECT_EQ(stored(palette, 0, 0, 3), 255);
    EXPECT_EQ(stored(palette, 1, 0, 3), 0);
    EXPECT_EQ(stored(palette, 2, 0, 2), 255);
    EXPECT_EQ(stored(palette, 2, 0, 0), 0);
    EXPECT_EQ(stored(palette, 2, 0, 3), 255);

    // Grey with alpha is widened to RGBA, with the grey level copied into all three colour
    // components.
    Image grayAlpha(pictures + "gray-alpha.png");
    ASSERT_EQ(grayAlpha.getLayout(), Image::RGBA);
    const int grey[4] = {10, 20, 30, 40}, alpha[4] = {255, 128, 0, 64};
    for (int i = 0; i < 4; ++i) {
        const int x = i % 2, y = i / 2;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stored(grayAlpha, x, y, k), grey[i]);
        EXPECT_EQ(stored(grayAlpha, x, y, 3), alpha[i]);
    }
}

// A 16-bit sample loaded as BYTE goes to the nearest 8-bit level, round(s x 255 / 65535): samples
// chosen all over the range, so that keeping the high byte or truncating would be caught (255 ->
// 1, not 0; 384 -> 1 by both; 65407 -> 254, not 255 by the high byte ...).
TEST(ImageFileLoad, SixteenBitSamplesLoadedAsBytesGoToTheNearestLevel)
{
    const Lumidraft::testing::TempFolder folder;
    std::vector<int> samples;
    // Samples 97 apart cover the whole range; the boundary samples are added after them.
    for (int s = 0; s <= 65535; s += 97)
        samples.push_back(s);
    for (int s : {255, 383, 384, 511, 32767, 32768, 32895, 65279, 65407, 65534, 65535})
        samples.push_back(s);
    const int width = static_cast<int>(samples.size());
    Image wide(width, 1, Image::GRAY, Image::FLOAT);
    for (int x = 0; x < width; ++x)
        wide.floatPixels()[x] = static_cast<float>(samples[x] / 65535.0);
    const std::string path = folder / "samples16.png";
    // Saved from FLOAT, so the file holds 16-bit samples, and the exact load below proves which
    // sample each one is.
    wide.save(path);

    Image exact;
    exact.load(path, Image::FLOAT);
    Image bytes;
    bytes.load(path, Image::BYTE);
    ASSERT_EQ(bytes.getPrecision(), Image::BYTE);
    int differFromHighByte = 0, differFromTruncation = 0;
    for (int x = 0; x < width; ++x) {
        const int s = samples[x];
        // An ASSERT, because if the file did not hold s, the byte comparison that follows would
        // mean nothing.
        ASSERT_EQ(stored(exact, x, 0, 0), static_cast<float>(s / 65535.0)) << "the file holds " << s;
        // This is integer rounding of s x 255 / 65535: adding 32767 (half of 65535, rounded down)
        // before dividing. For example, 32768 gives (8355840 + 32767) / 65535 = 128, where
        // truncation would give 127.
        const int nearest = static_cast<int>((static_cast<long long>(s) * 255 + 32767) / 65535);
        EXPECT_EQ(stored(bytes, x, 0, 0), nearest) << "sample " << s;
        // These counts show that the chosen samples really distinguish nearest rounding from
        // keeping the high byte and from truncation; each must differ for more than 100 samples.
        differFromHighByte += nearest != (s >> 8);
        differFromTruncation += nearest != s * 255 / 65535;
    }
    EXPECT_GT(differFromHighByte, 100) << "the samples tell rounding from the high byte";
    EXPECT_GT(differFromTruncation, 100) << "and from truncation";
}

TEST(ImageFileLoad, ForcedPrecisionScalesOrRoundsToTheNearestLevel)
{
    Image bytes;
    // Asking for BYTE turns the same 16-bit file into 8-bit levels.
    bytes.load(pictures + "gray16.png", Image::BYTE);
    ASSERT_EQ(bytes.getPrecision(), Image::BYTE);
    // round(s x 255 / 65535): 1 -> 0.004, 32768 -> 127.502, 12345 -> 48.04, 65534 -> 254.996
    const int expected[2][3] = {{0, 0, 255}, {128, 48, 255}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(stored(bytes, x, y, 0), expected[y][x]) << x << "," << y;

    Image reals;
    reals.load(pictures + "rgb8-interlaced.png", Image::FLOAT);
    ASSERT_EQ(reals.getPrecision(), Image::FLOAT);
    // In the interlaced file, pixel (4, 0) has red 4 x 50 + 0 = 200, and pixel (0, 2) has green
    // 200 - 2 x 60 = 80; as FLOAT these are divided by 255.
    EXPECT_EQ(stored(reals, 4, 0, 0), 200.0f / 255.0f);
    EXPECT_EQ(stored(reals, 0, 2, 1), 80.0f / 255.0f);

    Image same;
    same.load(pictures + "gray16.png", Image::FLOAT);
    // Asking for FLOAT on a 16-bit file gives what the default load gives.
    EXPECT_EQ(stored(same, 1, 1, 0), 12345.0f / 65535.0f);
}

// The references are libjpeg's pixels (checked against libjpeg itself below, where it is linked).
TEST(ImageFileLoad, JpegsHoldWhatTheDecoderLibraryGives)
{
    // Each JPEG is compared with a PNG of libjpeg's own decode of it, loaded through the same
    // Image code.
    for (const char* name : {"baseline", "progressive", "gray"}) {
        SCOPED_TRACE(name);
        Image jpeg(pictures + name + ".jpg");
        Image reference(pictures + name + "-decoded.png");
        const bool gray = std::string(name) == "gray";
        ASSERT_EQ(jpeg.getLayout(), gray ? Image::GRAY : Image::RGB);
        ASSERT_EQ(jpeg.getPrecision(), Image::BYTE);
        ASSERT_EQ(jpeg.getWidth(), 19.0);
        ASSERT_EQ(jpeg.getHeight(), 11.0);
        ASSERT_EQ(reference.getLayout(), jpeg.getLayout());
        double largest = 0, total = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 19; ++x)
                for (int k = 0; k < (gray ? 1 : 3); ++k) {
                    const double d = std::fabs(stored(jpeg, x, y, k) - stored(reference, x, y, k));
                    largest = std::max(largest, d);
                    total += d;
                }
        // The mean is over every component compared: 11 x 19 x 3 = 627 for colour, 209 for grey.
        const double mean = total / (11 * 19 * (gray ? 1 : 3));
#ifdef _WIN32
        // The Windows Imaging Component decodes JPEGs its own way: without chroma subsampling its
        // pixels are libjpeg's to within a level of rounding, but it upsamples subsampled colour
        // (the baseline file is 4:2:0) differently, by tens of levels at sharp colour edges.
        const bool subsampled = std::string(name) == "baseline";
        EXPECT_LE(largest, subsampled ? 48 : 1) << "mean " << mean;
        EXPECT_LE(mean, subsampled ? 8 : 0.01);
#else
        // Away from Windows, the loader's pixels must be exactly the reference's.
        EXPECT_EQ(largest, 0) << "mean " << mean;
#endif
    }
}

TEST(ImageFileLoad, LoadNeedsAnImageWithoutBitmapAndALegalPrecision)
{
    Image image(2, 2, Image::GRAY, Image::BYTE);
    // This pixel gives the assertions below a value that a changed bitmap would lose.
    image.setPixel(1, 1, Color::white);
    using Lumidraft::testing::expectError;
    // The existing bitmap is refused before the precision is looked at: even the illegal precision
    // 7 reports the bitmap.
    expectError([&] { image.load(pictures + "gray16.png"); }, typeid(Image), "Memory Error",
                "Image object already has its bitmap.");
    expectError([&] { image.load(pictures + "gray16.png", 7); }, typeid(Image), "Memory Error",
                "Image object already has its bitmap.");
    // A refused load leaves the image's size and pixels as they were.
    EXPECT_EQ(image.getWidth(), 2.0);
    EXPECT_EQ(stored(image, 1, 1, 0), 255);

    Image empty;
    // Precision must be BYTE or FLOAT; 2 and -1 are refused with a FORMAT ERROR and leave the
    // image empty, and a later legal load still works.
    expectError([&] { empty.load(pictures + "gray16.png", 2); }, typeid(Image), "FORMAT ERROR",
                "The specified precision is illegal");
    expectError([&] { empty.load(pictures + "gray16.png", -1); }, typeid(Image), "FORMAT ERROR",
                "The specified precision is illegal");
    expectEmpty(empty);
    empty.load(pictures + "gray16.png");
    EXPECT_TRUE(empty.hasBitmap());
    EXPECT_EQ(empty.placement().right, 2.0); // placed at its own area, like set
}

// ---- Saving ----

// Values on and off the level grids, out of range and NaN for FLOAT.
void paintForSaving(Image& image)
{
    // Fills every component with a pattern. BYTE gets n x 5 wrapped into 0..255; FLOAT gets the
    // fractional part of n x 0.01234567. For example, pixel (1, 0), component 2 has n = 31 + 14 =
    // 45, giving byte 225 or about 0.5556.
    const int components = Image::formatTable[image.getLayout()];
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            // The same bottom-up indexing that stored uses, so that file row y is written.
            const std::int64_t e = std::int64_t(x) * components +
                                   std::int64_t(image.getHeight() - 1 - y) * image.getLineElements();
            for (int k = 0; k < components; ++k) {
                const int n = x * 31 + y * 17 + k * 7;
                if (image.getPrecision() == Image::BYTE)
                    image.bytePixels()[e + k] = static_cast<std::uint8_t>(n * 5);
                else
                    image.floatPixels()[e + k] = static_cast<float>(std::fmod(n * 0.01234567, 1.0));
            }
        }
    // For FLOAT, the first elements of the file's top row (the last stored line) are overwritten
    // with -0.5, 1.5 and NaN, to check clamping and the handling of NaN.
    if (image.getPrecision() == Image::FLOAT) {
        const std::int64_t top = std::int64_t(image.getHeight() - 1) * image.getLineElements();
        const float odd[3] = {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
        // Bounded by the top row's element count, so a 1x1 GRAY image gets only -0.5.
        const int n = std::min<int>(3, static_cast<int>(image.getWidth()) * components);
        std::copy(odd, odd + n, image.floatPixels() + top);
    }
}

class ImageFileSave : public FileTest {};

TEST_F(ImageFileSave, LoadingWhatWasSavedGivesItBack)
{
    const char* names[] = {"GRAY", "RGB", "RGBA"};
    // Three layouts times two precisions times three sizes make 18 images, including a single
    // pixel and a row wider than 4096.
    for (int layout : {Image::GRAY, Image::RGB, Image::RGBA})
        for (int precision : {Image::BYTE, Image::FLOAT})
            for (auto size : {std::pair{5, 3}, std::pair{1, 1}, std::pair{4097, 3}}) {
                // names is indexed by the layout value, and the precision is tested for truth.
                // This relies on GRAY, RGB and RGBA being 0, 1 and 2, and on BYTE being zero.
                SCOPED_TRACE(::testing::Message() << names[layout] << (precision ? " FLOAT " : " BYTE ")
                                                  << size.first << "x" << size.second);
                Image image(size.first, size.second, layout, precision);
                paintForSaving(image);
                const std::string file = path("round.png");
                image.save(file);

                // IHDR: bit depth, then colour type (0 grey, 2 RGB, 6 RGBA); no colour chunks.
                const Bytes png = readBytes(file);
                ASSERT_GT(png.size(), 26u);
                EXPECT_EQ(png[24], precision == Image::BYTE ? 8 : 16);
                EXPECT_EQ(png[25], layout == Image::GRAY ? 0 : layout == Image::RGB ? 2 : 6);
                // Only the three critical chunks may appear, so a reader never applies gamma or
                // other colour information to the saved levels.
                for (const std::string& chunk : chunksOf(png))
                    EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND") << chunk;

                Image back(file);
                ASSERT_EQ(back.getLayout(), layout);
                ASSERT_EQ(back.getPrecision(), precision);
                ASSERT_EQ(back.getWidth(), size.first);
                ASSERT_EQ(back.getHeight(), size.second);
                const int components = Image::formatTable[layout];
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x)
                        for (int k = 0; k < components; ++k) {
                            const double v = stored(image, x, y, k), w = stored(back, x, y, k);
                            if (precision == Image::BYTE) {
                                ASSERT_EQ(w, v) << x << "," << y << "," << k;
                            } else {
                                // FLOAT values come back clamped to 0..1, with NaN as 0, to within
                                // half a 16-bit level plus float slack. For example, -0.5 comes
                                // back as 0 and 1.5 as 1.
                                const double expected = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
                                ASSERT_NEAR(w, expected, 0.5 / 65535 + 1e-7) << x << "," << y << "," << k;
                            }
                        }
                // Each combination then saves to a name that does not exist yet.
                fs::remove(file);
            }
}

TEST_F(ImageFileSave, FloatLevelsAreRoundedToSixteenBits)
{
    Image image(4, 1, Image::GRAY, Image::FLOAT);
    // The values are 0.49 and 0.51 of one level, exactly one half, and 0.4 of a level below 1.
    const float values[4] = {1.0f / 65535 * 0.49f, 1.0f / 65535 * 0.51f, 0.5f, 1.0f - 0.4f / 65535};
    for (int x = 0; x < 4; ++x)
        image.floatPixels()[x] = values[x];
    image.save(path("levels.png"));
    Image bytes;
    // With no precision asked, the 16-bit file loads as FLOAT, so the levels are compared as level
    // / 65535.
    bytes.load(path("levels.png"));
    const int expected[4] = {0, 1, 32768, 65535}; // round(0.5 x 65535) = round(32767.5)
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(stored(bytes, x, 0, 0), expected[x] / 65535.0f) << x;
}

TEST_F(ImageFileSave, OnlyPngNamesAndImagesWithABitmapAreSaved)
{
    using Lumidraft::testing::expectError;
    Image image(3, 3, Image::RGB, Image::BYTE);
    // The last extension decides: "picture.png.txt" is refused, and "png" without a dot is refused
    // too.
    for (const char* name : {"picture.jpg", "picture", "picture.png.txt", "png", "picture.pn"}) {
        const std::string file = path(name);
        expectError([&] { image.save(file); }, typeid(Image), "FILE ERROR",
                    file + ": pictures are saved as PNG only, so the name must end in .png");
    }
    // A refused name creates no file at all.
    EXPECT_TRUE(files().empty());

    // The extension is matched without regard to case.
    image.save(path("UPPER.PNG"));
    image.save(path("Mixed.Png"));
    EXPECT_EQ(files().size(), 2u);

    Image empty;
    // An image without a bitmap is refused with a Memory Error before any file is made.
    expectError([&] { empty.save(path("empty.png")); }, typeid(Image), "Memory Error", "Image object has no bitmap.");
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(ImageFileSave, AFailedSaveLeavesWhatWasThereAndNoPartialFile)
{
    Image image(4, 4, Image::RGB, Image::BYTE);
    // A save here must throw a FILE ERROR whose message starts with the path and ": ", the
    // starts-with test being rfind(..., 0) == 0. A save that succeeds is recorded as a failure.
    const auto expectFileError = [&](const std::string& file) {
        try {
            image.save(file);
            ADD_FAILURE() << "saved " << file;
        } catch (const Exception& e) {
            EXPECT_EQ(e.kind(), "FILE ERROR");
            EXPECT_EQ(e.message().rfind(file + ": ", 0), 0u) << e.message();
        }
    };
    // A directory of that name stays a directory; a missing directory gets nothing.
    fs::create_directory(path("folder.png"));
    // A non-empty directory under the name must survive the failed save.
    fs::create_directory(path("folder.png/inside"));
    expectFileError(path("folder.png"));
    EXPECT_TRUE(fs::is_directory(path("folder.png/inside")));
    expectFileError(path("missing/picture.png"));
    // Only the directory is left, so neither failure left a temporary or partial file behind.
    EXPECT_EQ(files(), std::vector<std::string>{"folder.png"});

    // An existing picture is replaced whole by a successful save.
    Image first(2, 2, Image::GRAY, Image::BYTE);
    first.save(path("kept.png"));
    image.save(path("kept.png"));
    // The second save replaced the GRAY picture with the RGB one.
    EXPECT_EQ(Image(path("kept.png")).getLayout(), Image::RGB);
    // folder.png and kept.png only: the replacement left no temporary file.
    EXPECT_EQ(files().size(), 2u);
}

// A save over a file named from the working folder: a bare name, and a path written with slashes
// as experiments write them on every system.
TEST_F(ImageFileSave, AFileNamedFromTheWorkingFolderIsReplaced)
{
    // Changes the working directory for the test's scope. The old directory is taken in the member
    // initializer, before the constructor body changes it, and the destructor restores it even
    // when an assertion returns early.
    struct WorkingFolder {
        fs::path before = fs::current_path();
        explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
        ~WorkingFolder() { fs::current_path(before); }
    } inFolder(dir);
    fs::create_directory("shots");
    Image first(2, 2, Image::GRAY, Image::BYTE);
    Image second(3, 1, Image::RGB, Image::BYTE);
    // Each name is saved twice, and the second, 3 pixels wide, must replace the first.
    for (const char* name : {"kept.png", "shots/kept.png"}) {
        SCOPED_TRACE(name);
        first.save(name);
        second.save(name);
        EXPECT_EQ(Image(name).getWidth(), 3.0);
    }
    // The only entry in shots is the picture, so no temporary file stays next to it.
    EXPECT_EQ(fs::directory_iterator("shots")->path().filename(), "kept.png");
    EXPECT_EQ(std::distance(fs::directory_iterator("shots"), fs::directory_iterator()), 1);
}

// ---- What a save keeps of the file it replaces ----

bool writable(const std::string& file)
{
    // Looks at the owner's write bit only.
    return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
}

#ifndef _WIN32
TEST_F(ImageFileSave, SavingOverAFileKeepsItsPermissions)
{
    Image first(2, 2, Image::GRAY, Image::BYTE);
    Image second(3, 1, Image::RGB, Image::BYTE);
    // These modes include unusual ones such as 0606, which a replacement would not produce by
    // default.
    for (fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664), fs::perms(0606)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        first.save(path("kept.png"));
        fs::permissions(path("kept.png"), mode);
        second.save(path("kept.png"));
        EXPECT_EQ(fs::status(path("kept.png")).permissions(), mode);
        EXPECT_EQ(Image(path("kept.png")).getWidth(), 3.0);
        // Removed each round, so that the next first.save makes a fresh file with the default mode
        // before the mode is set.
        fs::remove(path("kept.png"));
    }
    EXPECT_TRUE(files().empty());
}
#endif

TEST_F(ImageFileSave, AReadOnlyFileIsReplacedOnlyWhenAsked)
{
    Image old(2, 2, Image::GRAY, Image::BYTE);
    old.save(path("figure.png"));
    const Bytes before = readBytes(path("figure.png"));
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path("figure.png"), readOnly);

    Image image(3, 1, Image::RGB, Image::BYTE);
    // The default save refuses a read-only target with this FILE ERROR, and the file's bytes and
    // the folder's contents stay as they were.
    Lumidraft::testing::expectError([&] { image.save(path("figure.png")); }, typeid(Image), "FILE ERROR",
                                    path("figure.png") + ": the file is read-only; a save replaces a read-only "
                                                         "file only when asked (SaveOptions::replaceReadOnly)");
    EXPECT_EQ(readBytes(path("figure.png")), before);
    EXPECT_EQ(files(), std::vector<std::string>{"figure.png"});

    // With replaceReadOnly, the content is replaced but the file keeps its read-only mode, exactly
    // so on POSIX.
    image.save(path("figure.png"), {.replaceReadOnly = true});
    EXPECT_EQ(Image(path("figure.png")).getLayout(), Image::RGB);
    EXPECT_FALSE(writable(path("figure.png"))); // still read-only
#ifndef _WIN32
    EXPECT_EQ(fs::status(path("figure.png")).permissions(), readOnly);
#endif
    EXPECT_EQ(files(), std::vector<std::string>{"figure.png"});
    fs::permissions(path("figure.png"), fs::perms::owner_write, fs::perm_options::add); // so it can be removed
}

// A link names the stimulus; the file it leads to is what the save replaces.
TEST_F(ImageFileSave, ASymbolicLinkIsFollowedAndKept)
{
    fs::create_directory(path("real"));
    Image old(2, 2, Image::GRAY, Image::BYTE);
    old.save(path("real/target.png"));
    std::error_code error;
    // The targets are relative, so they are resolved from the link's own folder. Where links
    // cannot be made, the test is skipped rather than failed.
    fs::create_symlink("real/target.png", path("link.png"), error);
    if (error)
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    // chain.png leads to link.png, which leads to real/target.png, so a save must follow two
    // links. dangling.png leads to a file that does not exist yet.
    fs::create_symlink("link.png", path("chain.png"));
    fs::create_symlink("real/made.png", path("dangling.png"));
#ifndef _WIN32
    fs::permissions(path("real/target.png"), fs::perms(0640));
#endif

    Image image(3, 1, Image::RGB, Image::BYTE);
    // Saving through the chain replaces the target's content, and both links stay links with their
    // targets unchanged.
    image.save(path("chain.png"));
    EXPECT_TRUE(fs::is_symlink(path("chain.png")));
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    EXPECT_EQ(fs::read_symlink(path("link.png")), fs::path("real/target.png"));
    EXPECT_EQ(Image(path("real/target.png")).getLayout(), Image::RGB);
#ifndef _WIN32
    // The target keeps the mode it had before the save.
    EXPECT_EQ(fs::status(path("real/target.png")).permissions(), fs::perms(0640));
#endif

    // A link to no file yet: the file is made where the link leads.
    image.save(path("dangling.png"));
    EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
    EXPECT_EQ(Image(path("real/made.png")).getWidth(), 3.0);

    // A read-only file behind a link is refused like any other.
    fs::permissions(path("real/target.png"), fs::perms::owner_read);
    EXPECT_THROW(image.save(path("link.png")), Exception);
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    // Write permission is restored so that the folder can be removed afterwards.
    fs::permissions(path("real/target.png"), fs::perms::owner_read | fs::perms::owner_write);

    // After all the saves, neither folder holds anything beyond the links and the two pictures, so
    // no temporary file was left beside a link or beside its target.
    std::vector<std::string> names = files(), inside;
    for (const auto& entry : fs::directory_iterator(path("real")))
        inside.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chain.png", "dangling.png", "link.png", "real"}));
    EXPECT_EQ(inside, (std::vector<std::string>{"made.png", "target.png"}));
}

// ---- Damaged files ----

class ImageFileDamage : public FileTest {
protected:
    // Loading the file fails with a FILE ERROR naming the path and containing the words, and the
    // image stays empty, in both precisions.
    void expectRefused(const std::string& file, const std::string& words)
    {
        // -1 means a load with no precision given; the other two ask for each precision. A fresh
        // Image is used each time so that each refusal is checked on an empty image.
        for (int precision : {-1, int(Image::BYTE), int(Image::FLOAT)}) {
            Image image;
            try {
                if (precision < 0)
                    image.load(file);
                else
                    image.load(file, precision);
                ADD_FAILURE() << "loaded " << file;
            } catch (const Exception& e) {
                EXPECT_EQ(e.raisingClass(), typeid(Image));
                EXPECT_EQ(e.kind(), "FILE ERROR") << e.message();
                // The message must start with the path and ": ", and must contain the case's words
                // somewhere after that.
                EXPECT_EQ(e.message().rfind(file + ": ", 0), 0u) << e.message();
                EXPECT_NE(e.message().find(words), std::string::npos) << e.message();
            }
            expectEmpty(image);
        }
    }
};

TEST_F(ImageFileDamage, EveryDamagedOrWrongFileIsAClearError)
{
    // The PNG cases damage the interlaced RGB sample, and the JPEG cases damage the progressive
    // one.
    const Bytes png = readBytes(pictures + "rgb8-interlaced.png");
    const Bytes jpeg = readBytes(pictures + "progressive.jpg");
    ASSERT_GT(png.size(), 60u);
    ASSERT_GT(jpeg.size(), 300u);
    // truncated keeps the first n bytes; flipped XORs one byte with 0x5A, leaving any checksum
    // stale.
    const auto truncated = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
    const auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x5A;
        return b;
    };
    // A byte of the compressed data changed and the chunk's CRC made to match: zlib finds it.
    const auto idatFlipped = [&](std::size_t offset) {
        Bytes b = png;
        // 33 = 8 signature bytes + 4 length + 4 name + 13 IHDR data + 4 CRC.
        const std::size_t idat = 33; // right after the signature and IHDR
        const std::size_t length = (std::size_t(b[idat]) << 24) | (b[idat + 1] << 16) | (b[idat + 2] << 8) | b[idat + 3];
        // The offset counts from the start of the chunk data, past the length and name, so offset
        // 0 changes the first byte of the zlib header.
        b[idat + 8 + offset] ^= 0xFF;
        // The CRC is recomputed over the name and data (length + 4 bytes from the name), so the
        // chunk check passes and only decompression can find the damage.
        putBig32(b, idat + 8 + length, crc32(&b[idat + 4], length + 4));
        return b;
    };
    // A valid header announcing a large picture with a little compressed data behind it.
    const auto announcing = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = png;
        // Width and height sit at 16 and 20 in the IHDR data, and the interlace byte at 28.
        putBig32(b, 16, w);
        putBig32(b, 20, h);
        b[28] = 0; // not interlaced
        // The IHDR CRC covers the name and the 13 data bytes from offset 12, and is stored at 29 =
        // 16 + 13, so the header itself is valid.
        putBig32(b, 29, crc32(&b[12], 17));
        return b;
    };

    struct Case {
        const char* name;
        Bytes bytes;
        const char* words;
    };
    // The length of the first chunk after IHDR, read as the lambdas read it.
    const std::size_t idatLength = (std::size_t(png[33]) << 24) | (png[34] << 16) | (png[35] << 8) | png[36];
    const Case cases[] = {
        {"empty.png", {}, "the file is empty"},
        {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a picture in a format this reads (PNG or JPEG)"},
        {"signature.png", truncated(png, 5), "PNG file is damaged"},
        {"after-signature.png", truncated(png, 8), "PNG file is damaged"},
        {"in-header.png", truncated(png, 20), "PNG file is damaged"},
        {"after-header.png", truncated(png, 33), "PNG file is damaged"},
        {"in-data.png", truncated(png, 33 + 8 + idatLength / 2), "PNG file is damaged"},
        {"before-end.png", truncated(png, png.size() - 12), "PNG file is damaged"},
        {"last-byte.png", truncated(png, png.size() - 1), "PNG file is damaged"},
        {"header-byte.png", flipped(png, 18), "PNG file is damaged"},
        {"chunk-name.png", flipped(png, 13), "PNG file is damaged"},
        {"data-byte.png", flipped(png, 33 + 8 + idatLength / 2), "PNG file is damaged"},
        {"zlib-header.png", idatFlipped(0), "PNG file is damaged"},
        {"zlib-data.png", idatFlipped(idatLength / 2), "PNG file is damaged"},
        {"huge.png", announcing(100000, 100000), "too large for an image (100000 x 100000 pixels)"},
        // Small enough for an image, far more than the data can expand to.
        {"bomb.png", announcing(12000, 12000), "PNG file is damaged"},
        {"jpeg-start.jpg", truncated(jpeg, 3), "JPEG file is damaged"},
        {"jpeg-header.jpg", truncated(jpeg, 100), "JPEG file is damaged"},
        {"jpeg-scan.jpg", truncated(jpeg, jpeg.size() / 2), "JPEG file is damaged"},
        {"jpeg-end.jpg", truncated(jpeg, jpeg.size() - 2), "JPEG file is damaged"},
        {"jpeg-marker.jpg", flipped(jpeg, 3), "JPEG file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(c.name), c.bytes);
        expectRefused(path(c.name), c.words);
    }

    // A path with nothing behind it is refused because it cannot be opened.
    expectRefused(path("nothing-here.png"), "the file cannot be opened (");
    fs::create_directory(path("folder.png"));
    expectRefused(path("folder.png"), "it is a directory, not a picture file");
    // Format is told by content, not name.
    writeBytes(path("really-a-png.jpg"), png);
    EXPECT_EQ(Image(path("really-a-png.jpg")).getWidth(), 5.0);
}

// What a camera may write: stray bytes before a restart marker, which libjpeg skips with a
// warning. Refused by default, naming the warning; loaded when asked, with the pixels of the
// intact file (the decoder starts afresh at the marker).
TEST_F(ImageFileDamage, AJpegTheDecoderOnlyWarnsAboutLoadsOnlyWhenAsked)
{
    const Bytes intact = readBytes(pictures + "restart.jpg");
    const std::uint8_t sos[2] = {0xFF, 0xDA}, rst1[2] = {0xFF, 0xD1};
    // The restart marker is searched for only after the start-of-scan marker, so that the extra
    // bytes land inside the entropy-coded data.
    const auto scan = std::search(intact.begin(), intact.end(), sos, sos + 2);
    const auto marker = std::search(scan, intact.end(), rst1, rst1 + 2);
    ASSERT_NE(marker, intact.end());
    Bytes stray(intact.begin(), marker);
    // The six bytes inserted here are the 6 extraneous bytes that the decoder's warning below
    // reports.
    stray.insert(stray.end(), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    stray.insert(stray.end(), marker, intact.end());
    writeBytes(path("stray.jpg"), stray);

    // Without the option, all three precision modes refuse the file, and the message carries
    // libjpeg's warning text.
    expectRefused(path("stray.jpg"), "the JPEG file is damaged (warning: Corrupt JPEG data: 6 extraneous bytes "
                                     "before marker 0xd1); a JPEG the decoder only warns about is loaded only "
                                     "when asked (LoadOptions::acceptJpegWarnings)");
    Image::LoadOptions accepting;
    accepting.acceptJpegWarnings = true;
    // An empty optional leaves the precision to the loader, just as a load without a precision
    // does; the reference is loaded with the same choice.
    for (std::optional<int> precision : {std::optional<int>(), std::optional<int>(Image::BYTE),
                                         std::optional<int>(Image::FLOAT)}) {
        SCOPED_TRACE(precision.value_or(-1));
        accepting.precision = precision;
        Image image(path("stray.jpg"), accepting);
        Image reference(pictures + "restart.jpg", {.precision = precision, .acceptJpegWarnings = false});
        ASSERT_EQ(image.getWidth(), 40.0);
        ASSERT_EQ(image.getHeight(), 40.0);
        // The precision chosen for the damaged file must match the one chosen for the intact file.
        ASSERT_EQ(image.getPrecision(), reference.getPrecision());
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(stored(image, x, y, k), stored(reference, x, y, k)) << x << "," << y << "," << k;
    }

    // The option accepts what the decoder warns about, not every damage.
    accepting.precision.reset();
    Image image;
    // A missing file and a header cut at 100 bytes are still errors with the option on, and the
    // image stays empty after both.
    EXPECT_THROW(image.load(path("missing.jpg"), accepting), Exception);
    writeBytes(path("cut.jpg"), Bytes(intact.begin(), intact.begin() + 100)); // inside the header
    EXPECT_THROW(image.load(path("cut.jpg"), accepting), Exception);
    expectEmpty(image);
}

// Flipping bytes anywhere in a JPEG's entropy-coded data may or may not be detectable (the format
// has no checksums); whatever happens must be a clean result or a FILE ERROR.
TEST_F(ImageFileDamage, FlippedJpegDataNeverCrashes)
{
    const Bytes jpeg = readBytes(pictures + "baseline.jpg");
    // Every seventh byte from offset 2, past the start-of-image marker, is changed in turn, one
    // per file.
    for (std::size_t at = 2; at < jpeg.size(); at += 7) {
        Bytes b = jpeg;
        b[at] ^= 0xA5;
        writeBytes(path("flipped.jpg"), b);
        Image image;
        try {
            // A load that succeeds must give a bitmap. A failure must be a FILE ERROR with the
            // image left empty; any other exception escapes and fails the test.
            image.load(path("flipped.jpg"));
            EXPECT_TRUE(image.hasBitmap());
        } catch (const Exception& e) {
            EXPECT_EQ(e.kind(), "FILE ERROR") << at;
            expectEmpty(image);
        }
    }
}

// ---- Every PNG colour type and bit depth, written by the test itself ----
//
// The writer below is the test's own (stored deflate blocks, every filter type in turn, Adam7 by
// hand), so the very same files reach libpng and the Windows Imaging Component, and neither
// decoder is checked against files its own library wrote.

enum PngColorType { pngGray = 0, pngRgb = 2, pngPalette = 3, pngGrayAlpha = 4, pngRgba = 6 };

struct PngCase {
    int colorType;
    int depth;
    bool transparentEntry; // a tRNS chunk
    bool interlaced;
    int width, height;
    // With 0, the palette has 1 << depth entries, for example 16 at 4 bits.
    int paletteSize = 0;   // PLTE entries; 0: one for every index the depth allows
    // Such indices decode as opaque black in the expectations below.
    bool indexPastPalette = false; // some pixels use an index the palette does not have
};

int maxLevel(int depth)
{
    // The largest level a sample of this depth holds: 1, 3, 15, 255 or 65535.
    return (1 << depth) - 1;
}

int channelsOf(int colorType)
{
    // Palette indices and grey are one channel, grey with alpha is two, RGB three and RGBA four.
    return colorType == pngRgb ? 3 : colorType == pngGrayAlpha ? 2 : colorType == pngRgba ? 4 : 1;
}

int paletteSizeOf(const PngCase& c)
{
    return c.paletteSize ? c.paletteSize : 1 << c.depth;
}

// The file's samples: indices for palettes, levels otherwise.
int fileSample(const PngCase& c, int x, int y, int k)
{
    // top is the largest sample this case uses. For palettes it is either one or two indices past
    // the palette's end, capped by the depth, or the last entry capped at 40. For example, 4 bits
    // with a palette of 3 and indexPastPalette gives min(15, 4) = 4, so indices 3 and 4 are past
    // the end.
    int top = maxLevel(c.depth);
    if (c.colorType == pngPalette)
        top = c.indexPastPalette ? std::min(top, paletteSizeOf(c) + 1) : std::min(paletteSizeOf(c) - 1, 40);
    if (x == 0 && y == 0)
        return top; // the extremes appear
    if (x == 1 && y == 0)
        return 0;
    // Other pixels take a hash of x, y and channel reduced mod top + 1; the unsigned arithmetic
    // wraps rather than overflowing.
    return static_cast<int>((x * 7919u + y * 104729u + k * 31337u + x * y * 13u) % (top + 1u));
}

struct PaletteColor {
    int red, green, blue;
};

PaletteColor paletteEntry(int i)
{
    // Green goes negative past index 85 and is wrapped to a byte when PLTE is written. Pixels use
    // at most index 40, so wrapped entries are never compared.
    return {i * 7 % 256, 255 - i * 3, i * 11 % 256};
}

int paletteAlpha(int i)
{
    return (i * 29 + 3) % 256;
}

// The tRNS chunk holds alphas for the first min(20, palette size) entries.
constexpr int transparentEntries = 20; // palette entries past these are opaque

void putChunk(Bytes& png, const char* name, const Bytes& data)
{
    // The chunk is a length, the name, the data and then a CRC over the name and data. Room for
    // four bytes is made first, because putBig32 only overwrites bytes that already exist.
    const std::size_t at = png.size();
    png.resize(at + 4);
    putBig32(png, at, static_cast<std::uint32_t>(data.size()));
    png.insert(png.end(), name, name + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.resize(png.size() + 4);
    putBig32(png, png.size() - 4, crc32(&png[at + 4], data.size() + 4));
}

// One row of samples packed as the file stores them: sub-byte samples from the high bits,
// 16-bit ones big-endian.
Bytes packedRow(const PngCase& c, int y, const std::vector<int>& xs)
{
    const int channels = channelsOf(c.colorType);
    // The byte count is rounded up. For example, 13 one-bit samples need 2 bytes.
    Bytes row((xs.size() * channels * c.depth + 7) / 8);
    std::size_t bit = 0;
    for (int x : xs)
        for (int k = 0; k < channels; ++k, bit += c.depth) {
            const int v = fileSample(c, x, y, k);
            if (c.depth == 16) {
                row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                row[bit / 8 + 1] = static_cast<std::uint8_t>(v & 255);
            } else {
                // Sub-byte samples fill each byte from its high bits. For example, at depth 2 with
                // bit % 8 == 2, the sample is shifted left by 8 - 2 - 2 = 4. The rows start
                // zeroed, so OR is enough.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - c.depth - bit % 8));
            }
        }
    return row;
}

int paeth(int a, int b, int c)
{
    // The predictor from the PNG standard: the one of left, up and upper-left nearest to a + b -
    // c, with ties going to a, then b.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Appends the row with a filter byte, the filter chosen by the row's number so that every one
// of the five is decoded.
void appendFiltered(Bytes& out, const Bytes& row, const Bytes& previous, int filter, int pixelBytes)
{
    out.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // a is the byte one pixel to the left, b the byte above and c the byte above and to the
        // left. Bytes outside the row, and rows above the first row of a pass, count as 0, as the
        // PNG filters require.
        const int a = i >= std::size_t(pixelBytes) ? row[i - pixelBytes] : 0;
        const int b = previous.empty() ? 0 : previous[i];
        const int c = i >= std::size_t(pixelBytes) && !previous.empty() ? previous[i - pixelBytes] : 0;
        // The average filter uses the floor of (a + b) / 2; filter 0 predicts 0, so the row passes
        // unchanged.
        const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
        // The difference wraps modulo 256 in the cast, which is exactly how PNG filters store it.
        out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
    }
}

// A zlib stream of stored blocks.
Bytes zlibStored(const Bytes& data)
{
    // 0x78 0x01 is a valid zlib header for deflate with a 32K window; the data is then kept in
    // stored, uncompressed blocks.
    Bytes z{0x78, 0x01};
    std::size_t at = 0;
    // A do-while loop, so even empty data gets one final block. Each block is at most 65535 bytes.
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        // One header byte: BFINAL set on the last block, and block type 00 for stored. The length
        // follows little-endian, then its ones' complement.
        z.push_back(at + n == data.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 255));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 255));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 255));
        z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    // The Adler-32 of the uncompressed data closes the zlib stream, big-endian.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::size_t end = z.size();
    z.resize(end + 4);
    putBig32(z, end, (b << 16) | a);
    return z;
}

Bytes casePng(const PngCase& c)
{
    // The eight-byte PNG signature.
    Bytes png{137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header(13);
    putBig32(header, 0, static_cast<std::uint32_t>(c.width));
    putBig32(header, 4, static_cast<std::uint32_t>(c.height));
    header[8] = static_cast<std::uint8_t>(c.depth);
    header[9] = static_cast<std::uint8_t>(c.colorType);
    // Header bytes 10 and 11, compression and filter method, stay 0, the only values PNG allows.
    header[12] = c.interlaced ? 1 : 0;
    putChunk(png, "IHDR", header);
    // Colour chunks that a converting reader would act on; these numbers must be ignored.
    Bytes gamma(4);
    putBig32(gamma, 0, 45455);
    putChunk(png, "gAMA", gamma);
    // sBIT needs three entries for a palette and one per channel otherwise. A depth below 8 gets 1
    // so that the value never exceeds the depth.
    const int significant = c.colorType == pngPalette ? 5 : c.depth < 8 ? 1 : 5;
    putChunk(png, "sBIT", Bytes(c.colorType == pngPalette ? 3 : channelsOf(c.colorType), significant));
    if (c.colorType == pngPalette) {
        Bytes palette;
        for (int i = 0; i < paletteSizeOf(c); ++i) {
            const PaletteColor e = paletteEntry(i);
            palette.insert(palette.end(), {std::uint8_t(e.red), std::uint8_t(e.green), std::uint8_t(e.blue)});
        }
        putChunk(png, "PLTE", palette);
        if (c.transparentEntry) {
            Bytes alphas;
            for (int i = 0; i < std::min(transparentEntries, paletteSizeOf(c)); ++i)
                alphas.push_back(static_cast<std::uint8_t>(paletteAlpha(i)));
            putChunk(png, "tRNS", alphas);
        }
    } else if (c.transparentEntry) {
        // The colour key: the level (or colour) of the top-left pixel, as 16-bit numbers.
        Bytes key;
        // The key is the top-left pixel's sample per channel, as 16-bit numbers: 2 bytes for grey,
        // 6 for RGB.
        for (int k = 0; k < channelsOf(c.colorType); ++k)
            key.insert(key.end(), {std::uint8_t(fileSample(c, 0, 0, k) >> 8), std::uint8_t(fileSample(c, 0, 0, k) & 255)});
        putChunk(png, "tRNS", key);
    }

    struct Pass {
        int x0, y0, dx, dy;
    };
    // The Adam7 passes as first column, first row, column step and row step; without interlacing
    // there is one pass over every pixel.
    const std::vector<Pass> passes = c.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                  : std::vector<Pass>{{0, 0, 1, 1}};
    // Whole bytes per pixel for filtering, at least 1 for sub-byte depths as PNG specifies. For
    // example, 1-bit grey gives 1 and 16-bit RGB gives 6.
    const int pixelBytes = std::max(1, channelsOf(c.colorType) * c.depth / 8);
    Bytes filtered;
    int rowNumber = 0;
    for (const Pass& p : passes) {
        std::vector<int> xs;
        for (int x = p.x0; x < c.width; x += p.dx)
            xs.push_back(x);
        // A pass with columns but with a first row at or below the image's height gets no rows
        // from the loop below either. For example, a 5 x 3 image has no rows in the pass starting
        // at row 4.
        if (xs.empty())
            continue; // an empty pass has no rows at all
        // Reset for each pass, so that the first row of every pass is filtered against zeros.
        Bytes previous;
        for (int y = p.y0; y < c.height; y += p.dy) {
            const Bytes row = packedRow(c, y, xs);
            // The row count runs on across passes, so the five filters keep cycling through
            // interlaced images as well.
            appendFiltered(filtered, row, previous, rowNumber++ % 5, pixelBytes);
            previous = row;
        }
    }
    // Two IDAT chunks: the data may be split anywhere.
    const Bytes z = zlibStored(filtered);
    const std::size_t half = z.size() / 2;
    putChunk(png, "IDAT", Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(half)));
    putChunk(png, "IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(half), z.end()));
    putChunk(png, "IEND", {});
    return png;
}

class ImagePngTypes : public FileTest {};

TEST_F(ImagePngTypes, EveryColourTypeAndDepthGivesTheFilesSamples)
{
    std::vector<PngCase> cases;
    // With and without interlacing, 28 cases each, plus four edge sizes: 60 files in all.
    for (bool interlaced : {false, true}) {
        for (int depth : {1, 2, 4, 8, 16}) {
            cases.push_back({pngGray, depth, false, interlaced, 13, 7});
            cases.push_back({pngGray, depth, true, interlaced, 5, 3});
        }
        for (int depth : {8, 16}) {
            cases.push_back({pngGrayAlpha, depth, false, interlaced, 5, 3});
            cases.push_back({pngRgb, depth, false, interlaced, 13, 7});
            cases.push_back({pngRgb, depth, true, interlaced, 5, 3});
            cases.push_back({pngRgba, depth, false, interlaced, 5, 3});
        }
        for (int depth : {1, 2, 4, 8}) {
            cases.push_back({pngPalette, depth, false, interlaced, 13, 7});
            cases.push_back({pngPalette, depth, true, interlaced, 13, 7});
        }
        // An opaque palette of four entries, and one where some pixels name entries past its end
        // (black and opaque on every build, never memory past the palette).
        cases.push_back({pngPalette, 8, false, interlaced, 37, 23, 4});
        // A 4-bit palette of three entries with tRNS, where indices 3 and 4 lie past its end.
        cases.push_back({pngPalette, 4, true, interlaced, 9, 5, 3, true});
    }
    // Single pixels, and rows wider than 4096, with and without interlacing.
    cases.push_back({pngRgb, 8, false, false, 1, 1});
    cases.push_back({pngGray, 16, false, true, 1, 1});
    cases.push_back({pngRgb, 8, false, false, 4097, 3});
    cases.push_back({pngGray, 1, false, true, 4097, 3});

    for (const PngCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.colorType << ", " << c.depth << " bits"
                                          << (c.transparentEntry ? ", tRNS" : "") << (c.interlaced ? ", interlaced" : "")
                                          << ", " << c.width << "x" << c.height
                                          << (c.paletteSize ? ", palette of " + std::to_string(c.paletteSize) : ""));
        const std::string file = path("case.png");
        writeBytes(file, casePng(c));
        Image image;
        ASSERT_NO_THROW(image.load(file));

        const bool palette = c.colorType == pngPalette;
        // Any alpha channel or tRNS chunk gives RGBA, so grey with a key becomes RGBA; a palette
        // without tRNS gives RGB.
        const bool alpha = c.colorType == pngGrayAlpha || c.colorType == pngRgba || c.transparentEntry;
        const bool gray = c.colorType == pngGray || c.colorType == pngGrayAlpha;
        const Image::PixelComponents layout = alpha ? Image::RGBA : gray ? Image::GRAY : Image::RGB;
        ASSERT_EQ(image.getLayout(), layout);
        ASSERT_EQ(image.getPrecision(), c.depth == 16 ? Image::FLOAT : Image::BYTE);
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);
        const int top = c.depth == 16 ? 65535 : 255;
        // Levels below 8 bits are stretched to 0..255 (a 2-bit 1 is 85), 8 and 16 bits kept.
        const auto level = [&](int v) { return c.depth < 8 && !palette ? v * 255 / maxLevel(c.depth) : v; };
        const auto value = [&](int v) { return c.depth == 16 ? double(v / 65535.0f) : double(v); };
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                double expected[4] = {};
                if (palette) {
                    const int i = fileSample(c, x, y, 0);
                    const bool inPalette = i < paletteSizeOf(c);
                    // Indices past the palette are expected as opaque black; alpha comes from tRNS
                    // only for indices below min(20, palette size).
                    const PaletteColor e = inPalette ? paletteEntry(i) : PaletteColor{0, 0, 0};
                    expected[0] = e.red;
                    expected[1] = e.green;
                    expected[2] = e.blue;
                    expected[3] = i < std::min(transparentEntries, paletteSizeOf(c)) ? paletteAlpha(i) : 255;
                } else if (gray) {
                    const int g = fileSample(c, x, y, 0);
                    expected[0] = expected[1] = expected[2] = value(level(g));
                    // Grey alpha comes from its own channel. With a key, a pixel whose raw level
                    // equals the top-left pixel's is transparent, and any other pixel is fully
                    // opaque.
                    expected[3] = c.colorType == pngGrayAlpha ? value(fileSample(c, x, y, 1))
                                  : g == fileSample(c, 0, 0, 0) ? 0
                                                                : value(top);
                } else {
                    // An RGB pixel matches the key only when all three raw samples equal the
                    // top-left pixel's.
                    bool key = true;
                    for (int k = 0; k < 3; ++k) {
                        expected[k] = value(fileSample(c, x, y, k));
                        key = key && fileSample(c, x, y, k) == fileSample(c, 0, 0, k);
                    }
                    expected[3] = c.colorType == pngRgba ? value(fileSample(c, x, y, 3)) : key ? 0 : value(top);
                }
                // Only the layout's components are compared, so an RGB image is never read at an
                // alpha index.
                const int components = Image::formatTable[layout];
                for (int k = 0; k < components; ++k)
                    ASSERT_EQ(stored(image, x, y, k), expected[k]) << x << "," << y << "," << k;
            }
    }
}

#ifdef LUMIDRAFT_TEST_WITH_LIBS

// Decodes a JPEG with the library's defaults, as a program using libjpeg alone would.
std::vector<std::uint8_t> libjpegPixels(const Bytes& file, int& width, int& height, int& components)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The library's standard error handler ends the process on a fatal error, so this is only used
    // on the committed sample files.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    components = info.output_components;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    while (info.output_scanline < info.output_height) {
        // Rows land top-down and tightly packed, width x components bytes each, in the order the
        // decoder returns them.
        JSAMPROW row = &pixels[static_cast<std::size_t>(info.output_scanline) * width * components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

TEST(ImageJpeg, PixelsAreThoseLibjpegGivesAndTheCommittedReferencesAgree)
{
    for (const char* name : {"baseline", "progressive", "gray"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0, components = 0;
        const auto expected = libjpegPixels(readBytes(pictures + name + ".jpg"), width, height, components);
        Image image(pictures + name + ".jpg");
        Image reference(pictures + name + "-decoded.png");
        // The loader, the committed reference and libjpeg itself must agree exactly, so a changed
        // reference is caught too.
        ASSERT_EQ(image.getWidth(), width);
        ASSERT_EQ(image.getHeight(), height);
        ASSERT_EQ(Image::formatTable[image.getLayout()], components);
        ASSERT_EQ(Image::formatTable[reference.getLayout()], components);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < components; ++k) {
                    const int e = expected[(static_cast<std::size_t>(y) * width + x) * components + k];
                    ASSERT_EQ(stored(image, x, y, k), e) << x << "," << y << "," << k;
                    ASSERT_EQ(stored(reference, x, y, k), e) << x << "," << y << "," << k;
                }
    }
}

// A write that fails part way (the file-size limit here) leaves the old file and nothing else.
TEST_F(ImageFileSave, AWriteThatFailsPartWayKeepsTheOldFile)
{
    Image old(2, 2, Image::GRAY, Image::BYTE);
    old.setPixel(1, 1, Color::white);
    old.save(path("figure.png"));
    const Bytes before = readBytes(path("figure.png"));

    Image noisy(300, 300, Image::RGB, Image::BYTE);
    // The multiplication wraps in 32 bits, and bits from 13 up give bytes that compress poorly, so
    // the PNG must grow well past the 4096-byte limit.
    for (int i = 0; i < noisy.getTotalElements(); ++i)
        noisy.bytePixels()[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved limit can be put back afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        noisy.save(path("figure.png"));
    } catch (const Exception& e) {
        message = e.message();
    }
    // The limit and the signal handler are restored before any check, so a failure here cannot
    // affect later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // If the save did not throw, the message stays empty and this check fails. Afterwards the old
    // bytes must be intact and no partial file may remain.
    EXPECT_EQ(message.rfind(path("figure.png") + ": the PNG file could not be written", 0), 0u) << message;
    EXPECT_EQ(readBytes(path("figure.png")), before);
    EXPECT_EQ(files(), std::vector<std::string>{"figure.png"});
}

#endif

} // namespace
} // namespace Lumidraft
