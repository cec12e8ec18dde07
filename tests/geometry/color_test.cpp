/*
 * Checks Color with gtest: the named colour constants, how constructors and setters clamp channels
 * into 0..1, the arithmetic operators, and the global gamma that Color::setGamma applies to
 * colours built after the call. Gamma is static state shared by every test, so the fixture's
 * TearDown puts it back to 1 after each test, and the tests that change it depend on that reset.
 * Two namespace-scope colours are built during static initialisation, which checks that the named
 * colours and the default gamma are ready before main runs.
 */
#include "geometry/color.h"

#include "core/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Lumidraft::Color;

namespace {

// Built by this file's dynamic initialisers, which may run before color.cpp's: the named colours
// and the gamma must already hold their values then.
const Color copiedWhite = Color::white;
// This value passes through the gamma while static initialisation is still running, so it reads
// back 0.25 only if the gamma is already 1 at that point.
const Color staticGrey = Color(0.25);

// EXPECT_DOUBLE_EQ allows a few ulps of difference, so values such as pow(0.5, 0.5) that Color
// computes in its own way still match.
void expectColor(const Color& c, double r, double g, double b, double a)
{
    EXPECT_DOUBLE_EQ(c.r, r);
    EXPECT_DOUBLE_EQ(c.g, g);
    EXPECT_DOUBLE_EQ(c.b, b);
    EXPECT_DOUBLE_EQ(c.a, a);
}

class ColorTest : public ::testing::Test {
protected:
    // Without this reset, a test that sets gamma 2 would change the values every later test sees,
    // including the named colours.
    void TearDown() override { Color::setGamma(1.0, 1.0, 1.0); }
};

} // namespace

TEST_F(ColorTest, StaticInitialisationSeesNamedColoursAndGammaOne)
{
    expectColor(copiedWhite, 1, 1, 1, 1);
    expectColor(staticGrey, 0.25, 0.25, 0.25, 1);
}

TEST_F(ColorTest, NamedColours)
{
    // The entry holds a reference, so each check reads the named static object itself.
    const struct {
        const Color& c;
        double r, g, b;
    } table[] = {
        {Color::white, 1, 1, 1},   {Color::black, 0, 0, 0}, {Color::gray, 0.5, 0.5, 0.5},
        {Color::red, 1, 0, 0},     {Color::green, 0, 1, 0}, {Color::blue, 0, 0, 1},
        {Color::cyan, 0, 1, 1},    {Color::magenta, 1, 0, 1}, {Color::yellow, 1, 1, 0},
    };
    for (const auto& t : table)
        expectColor(t.c, t.r, t.g, t.b, 1);
}

TEST_F(ColorTest, ConstructorForms)
{
    // Only the default form leaves alpha at 0; every other form below ends with alpha 1 unless
    // alpha is given.
    expectColor(Color(), 0, 0, 0, 0);
    EXPECT_EQ(Color(0), Color::black);
    EXPECT_EQ(Color(0.0), Color::black);
    // 255 matches 1.0 only because integers are clamped to 0..1 and not divided by 255, as the 128
    // case shows.
    EXPECT_EQ(Color(255, 0, 0), Color(1.0, 0.0, 0.0));
    EXPECT_EQ(Color(255, 0, 0), Color::red);
    EXPECT_EQ(Color(128), Color::white); // integers are not scaled
    // Negative integers clamp to 0.
    EXPECT_EQ(Color(-5), Color::black);
    expectColor(Color(1, 0, 1, 0), 1, 0, 1, 0);
    expectColor(Color(0.5f, 0.25f, 0.125f), 0.5, 0.25, 0.125, 1);
    expectColor(Color(0.75f), 0.75, 0.75, 0.75, 1);
    // Each channel is clamped on its own: -0.2 becomes 0 and 1.7 becomes 1, while 0.3 is kept.
    expectColor(Color(-0.2, 1.7, 0.3), 0, 1, 0.3, 1);
    // Alpha is clamped the same way: 2.0 becomes 1 and -1.0 becomes 0.
    expectColor(Color(0.5, 0.5, 0.5, 2.0), 0.5, 0.5, 0.5, 1);
    expectColor(Color(0.5, 0.5, 0.5, -1.0), 0.5, 0.5, 0.5, 0);
    EXPECT_TRUE(Color(0.25) == Color(0.25, 0.25, 0.25));
    EXPECT_FALSE(Color(0.25, 0.25, 0.25, 1.0) == Color(0.25, 0.25, 0.25, 0.5));
    EXPECT_TRUE(Color(0.1) != Color(0.2));

    // The test expects NaN to pass through the clamp unchanged, both in a colour channel and in
    // alpha.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Color n(nan, 0.5, 0.5, nan);
    EXPECT_TRUE(std::isnan(n.r));
    EXPECT_TRUE(std::isnan(n.a));
}

TEST_F(ColorTest, SettersChain)
{
    Color c;
    // set returns *this, which is what allows the chained calls below.
    EXPECT_EQ(&c.set(0.2), &c);
    expectColor(c, 0.2, 0.2, 0.2, 1);
    // The three-channel set puts alpha back to 1, even though alpha was 0 just before.
    c.set(1, 0, 0, 0).set(0.1, 0.2, 0.3);
    expectColor(c, 0.1, 0.2, 0.3, 1);
    // Setters clamp like the constructors: 3 becomes 1 and -1 becomes 0.
    expectColor(c.set(3, -1, 0), 1, 0, 0, 1);
    expectColor(c.set(2), 1, 1, 1, 1);
    expectColor(c.set(0.5f), 0.5, 0.5, 0.5, 1);
    expectColor(c.set(0.5f, 0.0f, 1.0f), 0.5, 0, 1, 1);
}

TEST_F(ColorTest, Arithmetic)
{
    // The operators do not clamp their result: red plus green has alpha 2, and red minus white has
    // channels of -1.
    expectColor(Color::red + Color::green, 1, 1, 0, 2);
    expectColor(Color::red - Color::white, 0, -1, -1, 0);

    Color c(0.5, 0.5, 0.5, 0.5);
    Color& same = (c += Color(0.25, 0.25, 0.25, 0.25));
    EXPECT_EQ(&same, &c);
    // += is also unclamped and returns the left operand: 0.5 + 0.25 = 0.75 in every channel.
    expectColor(c, 0.75, 0.75, 0.75, 0.75);
    c -= Color(1.0);
    // 0.75 - 1 gives -0.25, with alpha included.
    expectColor(c, -0.25, -0.25, -0.25, -0.25);

    // The right operand is clamped even when it came out of arithmetic itself.
    const Color outOfRange = Color::white + Color::white; // (2, 2, 2, 2)
    expectColor(Color() + outOfRange, 1, 1, 1, 1);
    // black - white is (-1, -1, -1, 0), which clamps to all zeros, so the difference stays at
    // zero.
    expectColor(Color() - (Color::black - Color::white), 0, 0, 0, 0);

    const Color left = Color::blue;
    (void)(left + Color::red);
    EXPECT_EQ(left, Color::blue);
}

TEST_F(ColorTest, GammaCorrectsColoursSetAfterwards)
{
    // The correction happens when a colour is set, not when it is read, so this colour keeps 0.5.
    Color before(0.5);
    Color::setGamma(2.0, 2.0, 2.0);
    // Gamma 2 raises each channel to 1/2: 0.5 becomes about 0.7071.
    const double corrected = std::pow(0.5, 0.5);
    expectColor(Color(0.5), corrected, corrected, corrected, 1);
    expectColor(Color::gray, corrected, corrected, corrected, 1);
    // 0 and 1 are unchanged by any power, so black and white still equal their plain forms.
    EXPECT_EQ(Color::white, Color(1.0));
    EXPECT_EQ(Color::black, Color(0.0));
    expectColor(before, 0.5, 0.5, 0.5, 1);
    expectColor(Color(0.5, 0.5, 0.5, 0.5), corrected, corrected, corrected, 0.5); // alpha never

    Color::setGamma(1.0, 2.0, 4.0);
    // Each channel uses its own exponent: red stays 0.25, green becomes 0.25^(1/2) = 0.5, and blue
    // becomes 0.25^(1/4), about 0.7071.
    expectColor(Color(0.25), 0.25, 0.5, std::pow(0.25, 0.25), 1);
}

TEST_F(ColorTest, GammaRefusesValuesWithoutMeaningfulExponent)
{
    Color::setGamma(2.0, 2.0, 2.0);
    const Color grayBefore = Color::gray;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e-320 is subnormal. The test expects it to be refused along with zero, both signed zeros,
    // negatives, both infinities and NaN.
    const double bad[] = {0.0, -0.0, -1.0, inf, -inf, nan, 1e-320};
    for (double g : bad) {
        try {
            Color::setGamma(1.0, 1.0, g);
            ADD_FAILURE() << "accepted gamma " << g;
        } catch (const Lumidraft::Exception& e) {
            EXPECT_EQ(e.raisingClass(), typeid(Color));
            EXPECT_EQ(e.kind(), "ARGUMENT ERROR");
            EXPECT_EQ(e.message(), "Gamma must be a positive finite number.");
        }
    }
    // Nothing changed, not even the channels before the bad one.
    EXPECT_EQ(Color::gray, grayBefore);
    // After all the refused calls, gamma 2 still applies to new colours.
    EXPECT_DOUBLE_EQ(Color(0.5).r, std::pow(0.5, 0.5));
}
