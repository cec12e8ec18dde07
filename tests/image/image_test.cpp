// Images in memory: layout arithmetic, pixel access in every format, the checks of set, fill,
// matrices, difference, and the shelves of the video-memory allocator.
#include "image/image.h"

#include "core/exception.h"
#include "image/image_properties.h"
#include "matrix/matrix.h"

#include "support/expect_exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Lumidraft {
namespace {

using Lumidraft::testing::expectError;

// Tests the in-memory Image and its VRAM shelf allocator. They cover how width, height, layout and
// precision set the element counts, with each row padded to a multiple of four bytes. They also
// cover the bottom-row-first storage, per-format pixel conversion, and the order and side effects
// of the checks in set, fill, fromMatrices and difference. The move tests show the pixel block and
// API properties passing to the target and the source being reset to defaults. bytesOf copies
// every element of a byte image, row-end fill included, so whole blocks can be compared. The
// Shelves tests reset the static shelf state around each test.
std::vector<int> bytesOf(const Image& image)
{
    return std::vector<int>(image.bytePixels(), image.bytePixels() + image.getTotalElements());
}

// Line bytes are pixel bytes times width, rounded up to four. For example, 3 RGB bytes times 3 is
// 9, which becomes 12, and two rows give 24. For FLOAT images an element is four bytes, so a
// 36-byte RGB line holds 9 elements.
TEST(ImageLayout, SizesFollowTheTableWithRowsRoundedToFourBytes)
{
    struct Case {
        int w, h, layout, precision;
        int pixelBytes, lineBytes, totalBytes, lineElements, totalElements;
    };
    const Case cases[] = {
        {3, 2, Image::RGB, Image::BYTE, 3, 12, 24, 12, 24},
        {5, 1, Image::GRAY, Image::BYTE, 1, 8, 8, 8, 8},
        {4, 3, Image::GRAY, Image::BYTE, 1, 4, 12, 4, 12},
        {3, 3, Image::RGBA, Image::BYTE, 4, 12, 36, 12, 36},
        {2, 2, Image::GRAY, Image::FLOAT, 4, 8, 16, 2, 4},
        {3, 2, Image::RGB, Image::FLOAT, 12, 36, 72, 9, 18},
        {1, 5, Image::RGBA, Image::FLOAT, 16, 16, 80, 4, 20},
    };
    for (const Case& c : cases) {
        // Tags each failure with its case, because the loop shares one test.
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " layout " << c.layout << " precision " << c.precision);
        const Image image(c.w, c.h, c.layout, c.precision);
        EXPECT_EQ(image.getPixelBytes(), c.pixelBytes);
        EXPECT_EQ(image.getLineBytes(), c.lineBytes);
        EXPECT_EQ(image.getTotalBytes(), c.totalBytes);
        EXPECT_EQ(image.getLineElements(), c.lineElements);
        EXPECT_EQ(image.getTotalElements(), c.totalElements);
        // glFormat and glType are looked up in formatTable at 5 + layout and 8 + precision, so
        // these checks tie the accessors to that table.
        EXPECT_EQ(image.glFormat(), static_cast<unsigned>(Image::formatTable[5 + c.layout]));
        EXPECT_EQ(image.glType(), static_cast<unsigned>(Image::formatTable[8 + c.precision]));
        // Exactly one of the two pixel pointers is non-null, and which one follows the precision.
        EXPECT_EQ((image.getPrecision() == Image::BYTE) == (image.bytePixels() != nullptr), true);
        EXPECT_EQ((image.getPrecision() == Image::FLOAT) == (image.floatPixels() != nullptr), true);
    }
    // Pins all ten table entries so the lookups above rest on fixed values. Entries 0 to 2 are 1,
    // 3 and 4, matching the byte pixel sizes per layout, and entries 3 to 4 are 1 and 4, matching
    // the element sizes per precision.
    const std::int32_t table[10] = {1, 3, 4, 1, 4, 6409, 6407, 6408, 5121, 5126};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Image::formatTable[i], table[i]);
}

// Row y is stored at block row height - 1 - y, so row 0 is stored last. Each row of this image has
// three fill bytes after its nine pixel bytes.
TEST(ImageLayout, PixelsSitBottomRowFirstAndTheRowEndFillIsNeverWritten)
{
    Image image(3, 2, Image::RGB, Image::BYTE);
    // A new byte RGB block is all zero, the row-end fill included.
    EXPECT_EQ(bytesOf(image), std::vector<int>(24, 0));
    image.setPixel(1, 0, Color(1.0, 0.5, 0.25)); // top row: the block's second row
    image.setPixel(1, 1, Color::white);          // bottom row: the block's first row
    std::vector<int> expected(24, 0);
    // Pixel 1 of block row 1 starts at element 12 + 3 = 15. The levels truncate: 0.5 * 255 = 127.5
    // becomes 127, and 0.25 * 255 = 63.75 becomes 63.
    expected[15] = 255, expected[16] = 127, expected[17] = 63;
    // Screen row 1 is block row 0, so pixel 1 sits at elements 3 to 5.
    expected[3] = expected[4] = expected[5] = 255;
    EXPECT_EQ(bytesOf(image), expected);

    // clear writes only the pixel elements. Elements 9 to 11 and 21 to 23 are the fill at the end
    // of each 12-byte row and stay zero.
    image.clear(Color::white);
    for (int e : {9, 10, 11, 21, 22, 23})
        EXPECT_EQ(image.bytePixels()[e], 0) << "fill element " << e;
    image.setPixel(0, 0, Color::white);
    // An RGB pixel reads back with alpha 1, since no alpha is stored.
    EXPECT_EQ(image.getPixel(0, 0), Color(1.0, 1.0, 1.0, 1.0));
}

TEST(ImagePixels, NewImagesAreOpaqueBlack)
{
    for (int layout : {Image::GRAY, Image::RGB, Image::RGBA})
        for (int precision : {Image::BYTE, Image::FLOAT}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " precision " << precision);
            const Image image(3, 2, layout, precision);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(image.getPixel(x, y), Color::black);
            // For RGBA the alpha element is stored explicitly as 255 or 1.0, so black is opaque in
            // memory and not only when read.
            if (layout == Image::RGBA) {
                if (precision == Image::BYTE)
                    EXPECT_EQ(image.bytePixels()[3], 255);
                else
                    EXPECT_EQ(image.floatPixels()[3], 1.0f);
            }
        }
}

// Each written colour must read back quantised to the format. GRAY keeps only the red level, RGB
// drops alpha, and RGBA keeps all four.
TEST(ImagePixels, RoundTripInEveryFormat)
{
    const Color written[] = {Color(0.2, 0.4, 0.6, 0.8), Color(1.0, 0.0, 0.999, 0.5), Color(0.5, 0.75, 0.1, 0.0)};
    // Models byte storage as truncation, not rounding: 0.2 * 255 = 51.0 gives 51 / 255, and 0.999
    // * 255 = 254.745 gives 254 / 255.
    const auto byteLevel = [](double v) { return static_cast<int>(v * 255.0) / 255.0; };
    for (int layout : {Image::GRAY, Image::RGB, Image::RGBA})
        for (int precision : {Image::BYTE, Image::FLOAT}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " precision " << precision);
            Image image(4, 3, layout, precision);
            for (int i = 0; i < 3; ++i)
                image.setPixel(i, 2 - i, written[i]);
            for (int i = 0; i < 3; ++i) {
                const Color& c = written[i];
                const Color got = image.getPixel(i, 2 - i);
                // Float storage only rounds each level to float and widens it back.
                const auto level = [&](double v) {
                    return precision == Image::BYTE ? byteLevel(v) : static_cast<double>(static_cast<float>(v));
                };
                switch (layout) {
                case Image::GRAY:
                    EXPECT_EQ(got, Color(level(c.r)));
                    break;
                case Image::RGB:
                    EXPECT_EQ(got, Color(level(c.r), level(c.g), level(c.b)));
                    break;
                default:
                    EXPECT_EQ(got, Color(level(c.r), level(c.g), level(c.b), level(c.a)));
                }
            }
            // Pixel (3, 0) is off the diagonal and must still hold the initial black.
            EXPECT_EQ(image.getPixel(3, 0), Color::black); // untouched
        }
}

// A grey colour writes the same level to all three channels. Point coordinates are truncated to
// whole pixels, so (2.9, 0.7) writes pixel (2, 0).
TEST(ImagePixels, ByteLevelsAreTruncatedAndClampedAndGrayKeepsRed)
{
    Image image(4, 1, Image::RGB, Image::BYTE);
    image.setPixel(0, 0, Color(0.5));
    image.setPixel(1, 0, Color(0.999, 1.0, 0.0));
    // Out-of-range levels are clamped before truncation, so (1, -1, -1) is stored as 255, 0, 0.
    // Pixel 3, elements 9 to 11, is never touched.
    image.setPixel(Point(2.9, 0.7), Color::red + Color::red - Color::white); // (1, -1, -1, 1): clamped
    EXPECT_EQ(bytesOf(image), (std::vector<int>{127, 127, 127, 254, 255, 0, 255, 0, 0, 0, 0, 0}));
    EXPECT_NEAR(image.getPixel(0, 0).r, 127.0 / 255.0, 1e-12);

    // A level of 2 clamps to 255 and does not wrap past the byte.
    Image overflow(1, 1, Image::RGB, Image::BYTE);
    overflow.setPixel(0, 0, Color::red + Color::red); // r = 2
    EXPECT_EQ(overflow.bytePixels()[0], 255);

    // A GRAY image stores the red level alone and reads back with it copied to all channels, so
    // pure red reads as white.
    Image gray(1, 1, Image::GRAY, Image::BYTE);
    gray.setPixel(0, 0, Color::red);
    EXPECT_EQ(gray.bytePixels()[0], 255);
    EXPECT_EQ(gray.getPixel(0, 0), Color::white);

    Image reals(1, 1, Image::RGB, Image::FLOAT);
    reals.setPixel(0, 0, Color::red + Color::red);
    EXPECT_EQ(reals.floatPixels()[0], 2.0f); // reals are kept as they are
}

// Constructor checks run width, height, layout, then precision; the first failure is reported.
// Values that passed before the failure stay stored.
TEST(ImageSet, ChecksRunInOrderAndKeepWhatPassed)
{
    const std::string format = "FORMAT ERROR";
    expectError([] { Image(0, 10, Image::RGB, Image::BYTE); }, typeid(Image), format, "The specified width is illegal");
    // Both layout and precision are also out of range here, yet the width is reported, showing
    // which check runs first.
    expectError([] { Image(0, 0, 5, 5); }, typeid(Image), format, "The specified width is illegal");
    expectError([] { Image(10, -1, 5, 5); }, typeid(Image), format, "The specified height is illegal");
    expectError([] { Image(10, 10, 3, Image::BYTE); }, typeid(Image), format, "The specified pixel component is illegal");
    expectError([] { Image(10, 10, -1, 9); }, typeid(Image), format, "The specified pixel component is illegal");
    expectError([] { Image(10, 10, Image::RGB, 2); }, typeid(Image), format, "The specified precision is illegal");

    // Layouts outside the three known values fail. The width and height set before that check
    // stay, while the layout keeps its default RGB and no bitmap exists.
    Image image;
    expectError([&] { image.set(7, 5, 3, Image::BYTE); }, typeid(Image), format, "The specified pixel component is illegal");
    EXPECT_FALSE(image.hasBitmap());
    EXPECT_EQ(image.getWidth(), 7.0);
    EXPECT_EQ(image.getHeight(), 5.0);
    EXPECT_EQ(image.getLayout(), Image::RGB);
    // Pixel access needs a bitmap, and a different error kind than the format checks is raised.
    expectError([&] { image.setPixel(0, 0, Color::white); }, typeid(Image), "Memory Error", "Image object has no bitmap.");

    image.set(7, 5, Image::GRAY, Image::FLOAT);
    // set is refused while a bitmap exists, and the refusal leaves size and layout untouched.
    // release must come first.
    expectError([&] { image.set(2, 2, Image::BYTE); }, typeid(Image), "Memory Error", "Image object already has its bitmap.");
    EXPECT_EQ(image.getWidth(), 7.0); // the failed set changed nothing
    EXPECT_EQ(image.getLayout(), Image::GRAY);
    // A second release is harmless. Release restores the defaults: zero size, RGB, BYTE and no API
    // properties.
    image.release();
    image.release();
    EXPECT_FALSE(image.hasBitmap());
    EXPECT_EQ(image.getWidth(), 0.0);
    EXPECT_EQ(image.getLayout(), Image::RGB);
    EXPECT_EQ(image.getPrecision(), Image::BYTE);
    EXPECT_EQ(image.api(), nullptr);
    // Rectangle edges are inclusive, so the size is right - left + 1 = 3.9 by bottom - top + 1 =
    // 2, truncated to 3 by 2. A successful set also creates the API properties.
    image.set(Rectangle(3.0, 4.0, 5.9, 5.0), Image::RGBA, Image::FLOAT); // 3.9 x 2 -> 3 x 2
    EXPECT_TRUE(image.hasBitmap());
    EXPECT_NE(image.api(), nullptr);
    EXPECT_EQ(image.getWidth(), 3.0);
    EXPECT_EQ(image.getHeight(), 2.0);
}

// 40000 * 40000 * 16 bytes is about 25.6e9, which fits in 64 bits. The failure therefore comes
// from the allocation itself, and the requested size and precision stay recorded.
TEST(ImageSet, TooLargeABlockIsAnAllocationFailureNotAWrappedSize)
{
    Image image;
    expectError([&] { image.set(40000, 40000, Image::RGBA, Image::FLOAT); }, typeid(Image), "Memory Error",
                "Image failed to allocate memory.");
    EXPECT_FALSE(image.hasBitmap());
    EXPECT_EQ(image.getWidth(), 40000.0);
    EXPECT_EQ(image.getPrecision(), Image::FLOAT);
    // Bounds and placement span width - 1 = 39999, even with no bitmap.
    EXPECT_EQ(image.bounds().right, 39999.0);
    EXPECT_EQ(image.placement().bottom, 39999.0);
    // A failed allocation leaves no bitmap, so a later set is accepted.
    image.set(2, 2, Image::BYTE); // still empty: a new set is allowed
    EXPECT_TRUE(image.hasBitmap());
}

// As one worked case, 2^30 * 2^30 * 16 bytes is 2^64, which wraps to zero in 64-bit unsigned
// arithmetic.
TEST(ImageSet, SizesWhoseArithmeticOverflowsAreRefusedBeforeAllocating)
{
    // Each of these wraps around in 64-bit size arithmetic done naively (some to a small total,
    // some to a negative one); every one must be refused before anything is allocated or written.
    const int big = 1 << 30, max = 2147483647;
    const struct {
        int w, h, layout, precision;
    } cases[] = {
        {big, big, Image::RGBA, Image::FLOAT}, {max, max, Image::RGBA, Image::FLOAT},
        {max, max, Image::GRAY, Image::BYTE},  {max, 1, Image::RGBA, Image::FLOAT},
        {1, max, Image::RGB, Image::BYTE},     {big, 4, Image::RGBA, Image::BYTE},
        {1 << 29, 1 << 29, Image::RGBA, Image::FLOAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " layout " << c.layout);
        // A fresh image per case, so a partial state cannot carry over.
        Image image;
        expectError([&] { image.set(c.w, c.h, c.layout, c.precision); }, typeid(Image), "Memory Error",
                    "Image failed to allocate memory.");
        EXPECT_FALSE(image.hasBitmap());
        EXPECT_EQ(image.bytePixels(), nullptr);
        EXPECT_EQ(image.floatPixels(), nullptr);
        EXPECT_EQ(image.getWidth(), double(c.w));
        EXPECT_EQ(image.getHeight(), double(c.h));
    }
}

// Valid pixels satisfy 0 <= x < width and 0 <= y < height. Every other pixel raises the same
// argument error and leaves the block as it was.
TEST(ImagePixels, CallsOutsideTheImageRaiseAndWriteNothing)
{
    Image image(3, 2, Image::RGB, Image::BYTE);
    const std::vector<int> before = bytesOf(image);
    const std::string kind = "ARGUMENT ERROR", message = "The pixel lies outside the image.";
    const std::vector<std::pair<int, int>> outside = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {100000, 100000}};
    for (const auto& p : outside) {
        SCOPED_TRACE(::testing::Message() << p.first << "," << p.second);
        expectError([&] { image.setPixel(p.first, p.second, Color::white); }, typeid(Image), kind, message);
        expectError([&] { image.getPixel(p.first, p.second); }, typeid(Image), kind, message);
    }
    // A coordinate far outside the int range is refused the same way rather than converted into
    // some in-range pixel.
    expectError([&] { image.setPixel(Point(-0.5e12, 0.0), Color::white); }, typeid(Image), kind, message);
    EXPECT_EQ(bytesOf(image), before);

    // With no bitmap, reads, clear and fill all raise the memory error rather than an argument
    // error.
    Image empty;
    const std::string noBitmap = "Image object has no bitmap.";
    expectError([&] { empty.getPixel(0, 0); }, typeid(Image), "Memory Error", noBitmap);
    expectError([&] { empty.clear(Color::white); }, typeid(Image), "Memory Error", noBitmap);
    expectError([&] { empty.fill(Rectangle(1.0, 1.0), Color::white); }, typeid(Image), "Memory Error", noBitmap);
}

// fill clips the rectangle to the image and writes only the overlap. The first call covers x 2 to
// 3 and y 1 to 2.
TEST(ImageFill, WritesOnlyThePartInsideTheImage)
{
    Image image(4, 3, Image::GRAY, Image::BYTE);
    image.fill(Rectangle(2.0, 1.0, 10.0, 10.0), Color::white);
    // Right 0.7 and bottom 0.2 truncate to 0, and the negative left and top are clipped to 0,
    // leaving the single pixel (0, 0). Grey 0.5 is stored as 127.
    image.fill(Rectangle(-5.0, -5.0, 0.7, 0.2), Color(0.5)); // edges truncated: pixel (0, 0) only
    const int expected[3][4] = {{127, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}};
    // expected is written top row first, while the block is bottom row first, so screen row y is
    // read at (2 - y) * 4. A width of 4 bytes needs no row padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.bytePixels()[(2 - y) * 4 + x], expected[y][x]) << x << "," << y;

    const std::vector<int> before = bytesOf(image);
    // A rectangle starting at x = 4, one past the last column, clips to nothing and raises a size
    // error. The error comes from the Rectangle type, and nothing is written.
    expectError([&] { image.fill(Rectangle(4.0, 0.0, 9.0, 2.0), Color::white); }, typeid(Rectangle), "SIZE ERROR",
                "Cripped rectangle is null.");
    EXPECT_EQ(bytesOf(image), before);
}

// Any NaN edge leaves the clipped rectangle empty for fill. Unlike an empty clip, this raises no
// error, since the calls are not wrapped in expectError.
TEST(ImageFill, NaNEdgesFillNothing)
{
    const double nan = std::nan("");
    const Rectangle hostile[] = {
        Rectangle().set(nan, 1.0, nan, 2.0), Rectangle().set(nan, 0.0, 2.0, 3.0), Rectangle().set(0.0, nan, 3.0, 3.0),
        Rectangle().set(0.0, 0.0, nan, 3.0), Rectangle().set(0.0, 0.0, 3.0, nan), Rectangle().set(nan, nan, nan, nan),
    };
    for (const int precision : {Image::BYTE, Image::FLOAT}) {
        Image image(4, 4, Image::RGBA, precision);
        for (const Rectangle& r : hostile) {
            SCOPED_TRACE(::testing::Message() << r.left << " " << r.top << " " << r.right << " " << r.bottom);
            // The same image is reused, so a stray write by any earlier rectangle would also fail
            // the later checks.
            image.fill(r, Color::white);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(image.getPixel(x, y).r, 0.0) << x << "," << y;
        }
    }
}

// Matrices are 1-based: element (i, j) goes to pixel (j - 1, i - 1). Rows are image rows, running
// down, and columns run across, so a 3 by 2 image takes 2 by 3 matrices.
TEST(ImageMatrices, RowsRunDownAndColumnsAcross)
{
    Matrix r(2, 3), g(2, 3), b(2, 3), a(2, 3);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
            r(i, j) = i / 10.0 + j / 100.0; // element (i, j) names its own place
            g(i, j) = 1.0 - r(i, j);
            b(i, j) = 0.5;
            a(i, j) = j / 4.0;
        }
    Image gray(3, 2, Image::GRAY, Image::FLOAT);
    gray.fromMatrices(r);
    Image rgb(3, 2, Image::RGB, Image::FLOAT);
    rgb.fromMatrices(r, g, b);
    Image rgba(3, 2, Image::RGBA, Image::FLOAT);
    rgba.fromMatrices(r, g, b, a);
    // Float images keep the matrix values rounded to float, hence f.
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
            const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
            EXPECT_EQ(gray.getPixel(j - 1, i - 1), Color(f(r(i, j))));
            EXPECT_EQ(rgb.getPixel(j - 1, i - 1), Color(f(r(i, j)), f(g(i, j)), 0.5));
            EXPECT_EQ(rgba.getPixel(j - 1, i - 1), Color(f(r(i, j)), f(g(i, j)), 0.5, f(a(i, j))));
        }

    // One matrix written into an RGB image sets all three channels as a grey. A level of 7 clamps
    // to 255, so the pixel reads as white.
    Matrix big(1, 1);
    big(1, 1) = 7.0; // a grey level above 1 is clamped by the colour
    Image one(1, 1, Image::RGB, Image::BYTE);
    one.fromMatrices(big);
    EXPECT_EQ(one.getPixel(0, 0), Color::white);
}

// Every matrix is checked before any pixel is written, so a mismatch in the last of four still
// leaves the block unchanged.
TEST(ImageMatrices, SizeMismatchRaisesASizeErrorBeforeWriting)
{
    Matrix m23(2, 3), m32(3, 2);
    m23.fill(1.0);
    m32.fill(1.0);
    Image image(3, 2, Image::RGB, Image::BYTE);
    const std::vector<int> before = bytesOf(image);
    const auto mismatches = std::vector<std::function<void()>>{
        [&] { image.fromMatrices(m32); },
        [&] { image.fromMatrices(m23, m23, m32); },
        [&] { image.fromMatrices(m23, m23, m23, m32); },
    };
    // The message gives the matrix as rows x columns and the image as width x height.
    for (const auto& f : mismatches)
        expectError(f, typeid(Image), "SIZE ERROR",
                    "The matrix is 3 x 2 but the image is 3 x 2 pixels; a matrix has one row per image row.");
    EXPECT_EQ(bytesOf(image), before);

    // An image without a bitmap has size 0 by 0, so any matrix mismatches it.
    Image empty;
    expectError([&] { empty.fromMatrices(m23); }, typeid(Image), "SIZE ERROR",
                "The matrix is 2 x 3 but the image is 0 x 0 pixels; a matrix has one row per image row.");
}

// A matrix expression passed straight in must give exactly the pixels of the same expression
// stored first in a Matrix.
TEST(ImageMatrices, AnExpressionIsEvaluatedOnceAndItsValuesWritten)
{
    Matrix m(2, 3);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            m(i, j) = 0.1 * (3 * (i - 1) + j);
    Image fromExpression(3, 2, Image::GRAY, Image::FLOAT);
    fromExpression.fromMatrices(m * 0.5 + 0.25);
    Matrix evaluated = m * 0.5 + 0.25;
    Image fromMatrix(3, 2, Image::GRAY, Image::FLOAT);
    fromMatrix.fromMatrices(evaluated);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(fromExpression.getPixel(x, y).r, fromMatrix.getPixel(x, y).r) << x << "," << y;
    // Element (2, 3) is 0.1 * (3 + 3) = 0.6, becomes 0.6 * 0.5 + 0.25 = 0.55, and lands at pixel
    // (2, 1).
    EXPECT_NEAR(fromExpression.getPixel(2, 1).r, 0.6 * 0.5 + 0.25, 1e-6);
}

// Placement is where the image is drawn, and bounds are its own 0-based area. centerAt and shift
// move only the placement.
TEST(ImagePlacement, CentringAndShiftingMoveOnlyThePlacement)
{
    Image image(11, 6, Image::RGB, Image::BYTE);
    EXPECT_EQ(image.getCenter().x, 5.0);
    EXPECT_EQ(image.getCenter().y, 3.0);
    // centerAt sets left to 95 and top to 47.5. The shift then gives 96 and 45.5, and right stays
    // left + 10.
    image.centerAt(100.0, 50.0).shift(1.0, -2.0);
    EXPECT_EQ(image.placement().left, 96.0);
    EXPECT_EQ(image.placement().top, 45.5);
    EXPECT_EQ(image.placement().right, 106.0);
    EXPECT_EQ(image.bounds().left, 0.0);
    EXPECT_EQ(image.bounds().right, 10.0);

    Rectangle rect(3.0, 3.0);
    // The rectangle centres on the image's own centre (5, 3), not on its moved placement, so its
    // corners become (4, 2) and (6, 4).
    rect.centerAt(image);
    EXPECT_EQ(rect.left, 4.0);
    EXPECT_EQ(rect.top, 2.0);
    EXPECT_EQ(rect.right, 6.0);
    EXPECT_EQ(rect.bottom, 4.0);

    image.release();
    // After release and set, the placement is reset to the new bounds 0..3 instead of keeping the
    // earlier shift.
    image.set(4, 4, Image::BYTE); // a new bitmap is placed at its own area again
    EXPECT_EQ(image.placement().left, 0.0);
    EXPECT_EQ(image.placement().bottom, 3.0);
}

// The full default state that release, a move out and moving an empty image all leave behind.
void expectEmpty(const Image& image)
{
    EXPECT_FALSE(image.hasBitmap());
    EXPECT_FALSE(image.accelerated());
    EXPECT_EQ(image.api(), nullptr);
    EXPECT_EQ(image.bytePixels(), nullptr);
    EXPECT_EQ(image.floatPixels(), nullptr);
    EXPECT_EQ(image.getWidth(), 0.0);
    EXPECT_EQ(image.getHeight(), 0.0);
    EXPECT_EQ(image.getLayout(), Image::RGB);
    EXPECT_EQ(image.getPrecision(), Image::BYTE);
    EXPECT_EQ(image.getTotalElements(), 0);
}

TEST(ImageMove, PixelsAndPlacementTravelAndTheSourceIsLeftEmpty)
{
    // Vector growth below relies on the non-throwing moves; copying is forbidden, so a pixel block
    // always has a single owner.
    static_assert(std::is_nothrow_move_constructible_v<Image> && std::is_nothrow_move_assignable_v<Image>);
    static_assert(!std::is_copy_constructible_v<Image> && !std::is_copy_assignable_v<Image>);

    Image source(5, 3, Image::GRAY, Image::FLOAT);
    source.setPixel(4, 2, Color(0.25));
    source.centerAt(50.0, 60.0);
    const float* block = source.floatPixels();
    const APIImageProperties* api = source.api();

    // Move construction hands over the pixel pointer and API properties, then resets the source
    // through the same defaults as release.
    Image moved(std::move(source));
    expectEmpty(source);
    // The target holds the very same block, not a copy of it.
    EXPECT_EQ(moved.floatPixels(), block); // the block itself, not a copy
    EXPECT_EQ(moved.api(), api);
    EXPECT_EQ(moved.getWidth(), 5.0);
    EXPECT_EQ(moved.getLineElements(), 5);
    EXPECT_EQ(moved.getPixel(4, 2).r, 0.25f);
    // Placement travels with the pixels: centring a 5-wide image at x 50 put its left edge at 48.
    EXPECT_EQ(moved.placement().left, 48.0);
    EXPECT_EQ(moved.bounds().right, 4.0);

    // Assignment frees what the target held; the emptied source can be set again.
    Image target(7, 7, Image::RGBA, Image::BYTE);
    // Move assignment drops the target's own 7 by 7 block and takes the source's, layout included.
    target = std::move(moved);
    expectEmpty(moved);
    EXPECT_EQ(target.floatPixels(), block);
    EXPECT_EQ(target.getLayout(), Image::GRAY);
    moved.set(2, 2, Image::BYTE);
    EXPECT_TRUE(moved.hasBitmap());

    // Self-move through a reference must not release the block it is about to keep.
    Image& alias = target;
    target = std::move(alias); // moving into itself keeps the picture
    EXPECT_EQ(target.floatPixels(), block);

    // Moving an empty image into one with a bitmap leaves both empty.
    Image none;
    // The target's bitmap is released even though the source brings none.
    moved = std::move(none);
    expectEmpty(moved);
}

// Forty pushes force several reallocations. Each one moves the images, and every picture must
// survive with its width and pixels.
TEST(ImageMove, AVectorOfImagesKeepsEveryPictureAsItGrows)
{
    std::vector<Image> trials;
    for (int i = 0; i < 40; ++i) {
        // Widths cycle through 3 to 6, so pixel (2, 1) exists in every image.
        trials.emplace_back(3 + i % 4, 2, Image::RGB, Image::BYTE);
        trials.back().clear(Color(i / 40.0, 0.0, 1.0));
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(trials[i].getWidth(), 3.0 + i % 4);
        EXPECT_EQ(trials[i].getPixel(2, 1).r, static_cast<int>(i / 40.0 * 255) / 255.0);
    }
    // Erase shifts the rest by move assignment, so the former second image, width 3 + 1 % 4 = 4,
    // is now first.
    trials.erase(trials.begin());
    EXPECT_EQ(trials.front().getWidth(), 4.0);
}

// difference rewrites the calling image element by element and returns it; the argument is only
// read.
TEST(ImageDifference, AmplifiesSmallDifferencesOfEveryElement)
{
    Image a(2, 1, Image::GRAY, Image::BYTE), b(2, 1, Image::GRAY, Image::BYTE);
    // Here width 2 fills elements 0 and 1, and elements 2 and 3 are the row-end fill.
    a.bytePixels()[0] = 200, b.bytePixels()[0] = 197;
    a.bytePixels()[1] = 197, b.bytePixels()[1] = 200;
    a.bytePixels()[2] = 200, b.bytePixels()[2] = 180; // row-end fill is compared too
    a.bytePixels()[3] = 9, b.bytePixels()[3] = 9;
    EXPECT_EQ(&a.difference(b), &a);
    // A difference of 3 in either direction gives 48, which is the absolute difference times 16.
    EXPECT_EQ(bytesOf(a), (std::vector<int>{48, 48, 0, 0}));
    EXPECT_EQ(bytesOf(b), (std::vector<int>{197, 200, 180, 9}));

    // Float elements are amplified the same way: 0.5 against 0.25 gives 0.25 * 16 = 4.
    Image f(1, 1, Image::RGB, Image::FLOAT), g(1, 1, Image::RGB, Image::FLOAT);
    f.setPixel(0, 0, Color(0.5, 0.25, 1.0));
    g.setPixel(0, 0, Color(0.25, 0.5, 0.0));
    g.floatPixels()[2] = 20.0f;
    f.difference(g);
    EXPECT_EQ(f.floatPixels()[0], 4.0f);
    EXPECT_EQ(f.floatPixels()[1], 4.0f);
    EXPECT_EQ(f.floatPixels()[2], 256.0f);
}

// Layout, precision, width and height must all match. A mismatch raises before any element is
// changed.
TEST(ImageDifference, FormatsMustAgreeAndAMismatchChangesNothing)
{
    Image base(2, 2, Image::RGB, Image::BYTE);
    base.clear(Color::white);
    const std::vector<int> before = bytesOf(base);
    Image rgba(2, 2, Image::RGBA, Image::BYTE), reals(2, 2, Image::RGB, Image::FLOAT), wide(3, 2, Image::RGB, Image::BYTE),
        tall(2, 3, Image::RGB, Image::BYTE);
    for (const Image* other : {&rgba, &reals, &wide, &tall})
        expectError([&] { base.difference(*other); }, typeid(Image), "Format Error",
                    "Difference must be resolved between same format Images.");
    EXPECT_EQ(bytesOf(base), before);
}

// The shelf state is static, so SetUp and TearDown reset it to keep every test starting from an
// empty store.
class Shelves : public ::testing::Test {
protected:
    void SetUp() override { APIImageProperties::resetVram(); }
    void TearDown() override { APIImageProperties::resetVram(); }

    // Places a w x h block in the 1024 x 768 store; returns its corner.
    std::pair<int, int> place(int w, int h)
    {
        // -99 marks a corner that was never written by allocateVram.
        int x = -99, y = -99;
        api.allocateVram(1024, 768, w, h, x, y);
        return {x, y};
    }
    // A refused block must raise, leave the output corner unwritten and leave every shelf edge
    // exactly as it was.
    void expectRefused(int w, int h)
    {
        int x = -99, y = -99;
        std::vector<std::pair<int, int>> before;
        for (int i = 0; i < APIImageProperties::vramShelfCount; ++i)
            before.emplace_back(APIImageProperties::shelfRight(i), APIImageProperties::shelfBottom(i));
        expectError([&] { api.allocateVram(1024, 768, w, h, x, y); }, typeid(APIImageProperties), "Memory Error",
                    "Image accelerater failed to allocate VRAM.");
        EXPECT_EQ(x, -99);
        for (int i = 0; i < APIImageProperties::vramShelfCount; ++i) {
            EXPECT_EQ(APIImageProperties::shelfRight(i), before[i].first) << "shelf " << i;
            EXPECT_EQ(APIImageProperties::shelfBottom(i), before[i].second) << "shelf " << i;
        }
    }

    // All shelf queries are static, so this one instance serves only to call allocateVram.
    APIImageProperties api;
};

using Corner = std::pair<int, int>;

// Shelf i starts one row below shelf i - 1's bottom. Shelf 0 holds bottom -1, so shelf 1 starts at
// row 0, and -1 also marks an edge that is not in use.
TEST_F(Shelves, BlocksGoBesideEachOtherThenToTheNextShelf)
{
    EXPECT_EQ(APIImageProperties::shelfBottom(0), -1);
    EXPECT_EQ(APIImageProperties::shelfRight(1), -1);
    EXPECT_EQ(place(100, 50), Corner(0, 0));
    EXPECT_EQ(place(80, 50), Corner(100, 0));
    // 180 + 900 exceeds 1024, so the block opens shelf 2 at row 49 + 1 = 50.
    EXPECT_EQ(place(900, 30), Corner(0, 50));
    EXPECT_EQ(APIImageProperties::shelfRight(1), 179);
    EXPECT_EQ(APIImageProperties::shelfBottom(1), 49);
    EXPECT_EQ(APIImageProperties::shelfRight(2), 899);
    EXPECT_EQ(APIImageProperties::shelfBottom(2), 79);
    // Shelf 1 still takes a block no taller than itself; shelf 2, the last in use, grows.
    EXPECT_EQ(place(20, 40), Corner(180, 0));
    // 60 rows exceed shelf 1's height of 50. Shelf 2 is the last in use, so it grows to 50 + 60 -
    // 1 = 109.
    EXPECT_EQ(place(100, 60), Corner(900, 50));
    EXPECT_EQ(APIImageProperties::shelfBottom(2), 109);
    // Too wide for both: a third shelf below.
    EXPECT_EQ(place(900, 10), Corner(0, 110));
}

// A block larger than the store in either direction is refused before any shelf changes.
TEST_F(Shelves, ABlockThatFitsNowhereIsRefusedAndChangesNothing)
{
    expectRefused(10, 2 * 768);
    expectRefused(1025, 10); // one column wider than the store
    expectRefused(10, 769);  // one row taller
    // A block of exactly 1024 by 768 fits and fills the store, so even a 1 by 1 block is refused
    // afterwards.
    EXPECT_EQ(place(1024, 768), Corner(0, 0)); // exactly the store
    expectRefused(1, 1);
}

// Each 1000 by 10 block is too wide to share a shelf, so every one opens a new shelf.
TEST_F(Shelves, ShelvesRunOutAfterNine)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(place(1000, 10), Corner(0, 10 * i));
    // The tenth is refused while rows 90 to 767 remain free, so the limit comes from the shelf
    // count, not from the height.
    expectRefused(1000, 10);
    // Shelf 1 still has 1024 - 1000 = 24 columns free beside its block.
    EXPECT_EQ(place(24, 10), Corner(1000, 0)); // room is still left beside
}

// Shelf 1 covers rows 0 to 499 after the first block.
TEST_F(Shelves, NoShelfOpensBelowOneNeverUsed)
{
    // The second block is too wide for shelf 1 and too tall to open shelf 2; it must not land in
    // shelf 3 at row 1, across the first block.
    EXPECT_EQ(place(100, 500), Corner(0, 0));
    // A width of 100 + 1000 does not fit on shelf 1, and 500 + 300 = 800 rows exceed 768 for shelf
    // 2.
    expectRefused(1000, 300);
    // 500 + 268 = 768 exactly, so shelf 2 opens directly under shelf 1.
    EXPECT_EQ(place(1000, 268), Corner(0, 500));
}

} // namespace
} // namespace Lumidraft
