// Matrix arithmetic: node building and validation, evaluation by kind with its exact order of
// roundings, aliasing, views and the tree print.
#include <deque>
#include <functional>
#include <sstream>
#include <utility>

#include "matrix/matrix_kernels.h"
#include "matrix_test_support.h"

namespace Lumidraft {
namespace {

using testing::closedRange;
using testing::makeMatrix;
using testing::raises;
using testing::raisesStarting;
using testing::randomFill;
using testing::sameBits;
using testing::valuesOf;

using Values = std::vector<double>;

// The order of roundings every element must get, written as the plain loops of one kernel
// after another over the whole target.
struct Reference {
    // The target's shape; t holds its rows * cols elements row by row, and every kernel below
    // rewrites them in place, so a chain of calls reproduces an expression's terms one after
    // another on the same running values.
    int rows, cols;
    Values t;
    // Every element starts at +0.0, as an assigned expression does. The size is multiplied in
    // size_t, so shapes whose element count exceeds int still get a whole buffer.
    Reference(int r, int c) : rows(r), cols(c), t(static_cast<std::size_t>(r) * c, 0.0) {}
    // Indices are 1-based like Matrix's own element access: in a target of 4 columns, at(2, 3) is
    // t[(2 - 1) * 4 + (3 - 1)] = t[6].
    double& at(int i, int j) { return t[static_cast<std::size_t>(i - 1) * cols + (j - 1)]; }
    // Calls f with the element and its 1-based row and column. Each element is visited once per
    // call, so the visiting order changes no value; only the order of the kernel calls decides
    // each element's order of roundings.
    template <class F>
    void each(F f)
    {
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) f(at(i, j), i, j);
    }
    // Adds or subtracts a whole operand element by element. The operand may be a view, which is
    // read through its own 1-based access, so a block of a larger matrix serves as a term
    // unchanged.
    void matrix(const Matrix& a, bool add)
    {
        each([&](double& x, int i, int j) { x = add ? x + a(i, j) : x - a(i, j); });
    }
    // A number added to or taken from every element, as in a + 1 or b - 1.5.
    void scalar(double s, bool add)
    {
        each([&](double& x, int, int) { x = add ? x + s : x - s; });
    }
    // The product s * a(i, j) is rounded on its own and only then meets the running value: two
    // roundings per element, which the expression's result must match bit for bit.
    void scaled(const Matrix& a, double s, bool add)
    {
        each([&](double& x, int i, int j) {
            const double term = s * a(i, j);
            x = add ? x + term : x - term;
        });
    }
    // Divides each element by s rather than multiplying by 1 / s; the two can round differently,
    // so a / 3.0 has to be checked against a true division.
    void quotient(const Matrix& a, double s, bool add)
    {
        each([&](double& x, int i, int j) {
            const double term = a(i, j) / s;
            x = add ? x + term : x - term;
        });
    }
    // Each target element takes its k terms one at a time, k = 1 first, folding each product
    // straight into the running value. With add false every term is subtracted on its own, so d -
    // p * q is expected as d minus each product in turn, not d minus a finished dot product. The
    // inner length is read from a, so a must have as many columns as b has rows.
    void product(const Matrix& a, const Matrix& b, bool add)
    {
        each([&](double& x, int i, int j) {
            for (int k = 1; k <= a.getCols(); ++k) {
                const double term = a(i, k) * b(k, j);
                x = add ? x + term : x - term;
            }
        });
    }
    // The elementwise product: both operands must have the target's shape, and each element's
    // product is rounded before it is added or subtracted.
    void elementProduct(const Matrix& a, const Matrix& b, bool add)
    {
        each([&](double& x, int i, int j) {
            const double term = a(i, j) * b(i, j);
            x = add ? x + term : x - term;
        });
    }
    void elementPower(const Matrix& a, double s, bool add)
    {
        // Through a volatile so the compiler cannot turn pow(x, 2.0) into x * x here while the
        // library calls pow, which may round differently in the last bit.
        volatile double exponent = s;
        // The exponent is read from the volatile on every element, so each term comes from a real
        // pow call with the same arguments as the library's.
        each([&](double& x, int i, int j) {
            const double term = std::pow(a(i, j), static_cast<double>(exponent));
            x = add ? x + term : x - term;
        });
    }
};

// Draws from the engine it is given, so the order of calls in a test fixes which values each
// matrix gets; expectations are always computed from the same matrices, so reordering draws
// changes the data but not the checks.
Matrix randomMatrix(int rows, int cols, std::mt19937_64& rng)
{
    Matrix m(rows, cols);
    randomFill(m, rng);
    return m;
}

// Reads v in Reference's layout (rows * cols values, row by row), turning a reference result back
// into an operand, as when powers are chained or a product's operand is worked out aside.
Matrix fromValues(int rows, int cols, const Values& v)
{
    Matrix m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) m(i, j) = v[static_cast<std::size_t>(i - 1) * cols + (j - 1)];
    return m;
}

// Small sums with exact answers, each element worked by hand.
TEST(MatrixArithmetic, WorkedSums)
{
    const Matrix a = makeMatrix(2, 2, {1, 2, 3, 4});
    const Matrix b = makeMatrix(2, 2, {10, 20, 30, 40});
    Matrix c;
    c = a + b - a;
    EXPECT_EQ(valuesOf(c), valuesOf(b));
    c = a + 1;
    EXPECT_EQ(valuesOf(c), (Values{2, 3, 4, 5}));
    // The bracketed sum is a term of its own: 10 - (1 + 1) = 8, 20 - (2 + 1) = 17, and so on.
    c = b - (a + 1);
    EXPECT_EQ(valuesOf(c), (Values{8, 17, 26, 35}));
    // Division comes before the scalar: 1 / 2 - 0.5 = 0, 2 / 2 - 0.5 = 0.5.
    c = a / 2 - 0.5;
    EXPECT_EQ(valuesOf(c), (Values{0, 0.5, 1, 1.5}));
    c = 3 * a;
    EXPECT_EQ(valuesOf(c), (Values{3, 6, 9, 12}));
}

// A 2 x 3 times 3 x 4 product gives a 2 x 4 result; mismatched shapes raise before anything is
// written.
TEST(MatrixArithmetic, ProductShapeAndMismatch)
{
    const Matrix a = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    const Matrix b = makeMatrix(3, 4, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    Matrix c;
    c = a * b;
    ASSERT_EQ(c.getRows(), 2);
    ASSERT_EQ(c.getCols(), 4);
    // Row [1 2 3] against b's columns (1 0 0), (0 1 0), (0 0 1), (1 1 1) gives 1, 2, 3, 6; row [4
    // 5 6] gives 4, 5, 6, 15.
    EXPECT_EQ(valuesOf(c), (Values{1, 2, 3, 6, 4, 5, 6, 15}));

    // Holds eight ones so the failed assignment below can be seen to leave the target as it was.
    Matrix untouched = makeMatrix(2, 4, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_TRUE(raisesStarting([&] { untouched = a * Matrix(2, 4); }, typeid(Matrix), "EXPRESSION ERROR",
                               "Matrix size did not matched: a product needs as many columns on the left (3) as rows "
                               "on the right (2)."));
    EXPECT_EQ(valuesOf(untouched), Values(8, 1.0));
    EXPECT_TRUE(raisesStarting([&] { c = a + b; }, typeid(Matrix), "EXPRESSION ERROR",
                               "Matrix size did not matched: sum of a 2 x 3 and a 3 x 4 matrix."));
    EXPECT_TRUE(raisesStarting([&] { c = a - Matrix(3, 2); }, typeid(Matrix), "EXPRESSION ERROR",
                               "Matrix size did not matched: difference"));
    // The target already has a shape of its own, 3 x 3, and the 2 x 4 product does not fit it, so
    // the assignment raises; the default-built c above took whatever shape it was given.
    Matrix sized(3, 3);
    EXPECT_TRUE(raises([&] { sized = a * b; }, typeid(Matrix), "EXPRESSION ERROR", "Matrix size did not matched"));
}

// A Matrix built straight from an expression: a * a is [7 10; 15 22], and + 1 gives [8 11; 16 23].
TEST(MatrixArithmetic, ConstructionFromAnExpression)
{
    const Matrix a = makeMatrix(2, 2, {1, 2, 3, 4});
    Matrix c = a * a + 1;
    EXPECT_EQ(valuesOf(c), (Values{8, 11, 16, 23}));
}

// The target also appears on the right; every result must come from the values before the
// assignment.
TEST(MatrixArithmetic, AliasedAssignmentsReadTheOldValues)
{
    Matrix a = makeMatrix(2, 2, {1, 2, 3, 4});
    // 1 * 1 + 2 * 3 = 7 needs the old a(1, 1) and a(2, 1) even after a(1, 1) would have been
    // written.
    a = a * a;
    EXPECT_EQ(valuesOf(a), (Values{7, 10, 15, 22}));
    a = a * 2;
    EXPECT_EQ(valuesOf(a), (Values{14, 20, 30, 44}));
    Matrix b = makeMatrix(2, 2, {1, 1, 1, 1});
    // b is all ones, so b * a sums a's columns: [44 64; 44 64]; taking away a = [14 20; 30 44]
    // gives [30 44; 14 20].
    a = b * a - a;
    EXPECT_EQ(valuesOf(a), (Values{30, 44, 14, 20}));
}

// The elementwise marker turns * and ^ into element operations, on either side of the product, and
// on its own assigns a plain copy.
TEST(MatrixArithmetic, ElementwiseProductAndPower)
{
    const Matrix a = makeMatrix(2, 2, {1, 2, 3, 4});
    const Matrix b = makeMatrix(2, 2, {5, 6, 7, 8});
    Matrix c;
    c = elementwise(a) * b;
    EXPECT_EQ(valuesOf(c), (Values{5, 12, 21, 32}));
    c = b * elementwise(a);
    EXPECT_EQ(valuesOf(c), (Values{5, 12, 21, 32}));
    c = elementwise(a) ^ 2;
    EXPECT_EQ(valuesOf(c), (Values{1, 4, 9, 16}));
    c = elementwise(a + b) ^ 0.5;
    EXPECT_EQ(valuesOf(c), (Values{std::pow(6.0, 0.5), std::pow(8.0, 0.5), std::pow(10.0, 0.5), std::pow(12.0, 0.5)}));
    EXPECT_TRUE(raisesStarting([&] { c = elementwise(a) * Matrix(2, 3); }, typeid(Matrix), "EXPRESSION ERROR",
                               "Matrix size did not matched: elementwise product"));
    c = elementwise(a);
    EXPECT_EQ(valuesOf(c), valuesOf(a));
}

// [1 1; 1 0] raised to n holds neighbouring Fibonacci numbers, so ^10 gives 89, 55, 55, 34, and ^0
// gives the identity.
TEST(MatrixArithmetic, MatrixPower)
{
    const Matrix a = makeMatrix(2, 2, {1, 1, 1, 0});
    Matrix c;
    c = a ^ 3;
    EXPECT_EQ(valuesOf(c), (Values{3, 2, 2, 1}));
    c = a ^ 10;
    EXPECT_EQ(valuesOf(c), (Values{89, 55, 55, 34}));
    c = a ^ 1;
    EXPECT_EQ(valuesOf(c), valuesOf(a));
    c = a ^ 0;
    EXPECT_EQ(valuesOf(c), (Values{1, 0, 0, 1}));
    // The operand is an expression: a + 1 = [2 2; 2 1], squared is [8 6; 6 5].
    c = (a + 1) ^ 2;
    EXPECT_EQ(valuesOf(c), (Values{8, 6, 6, 5}));

    const char* message = "Matrix must powered by int.";
    // A fraction, a negative, NaN and a value far beyond int are each refused, and the check after
    // the loop shows c keeps the last good result.
    for (double bad : {2.5, -1.0, std::nan(""), 1e300})
        EXPECT_TRUE(raises([&] { c = a ^ bad; }, typeid(Matrix), "EXPRESSION ERROR", message)) << bad;
    EXPECT_EQ(valuesOf(c), (Values{8, 6, 6, 5}));
    // Only the shape is checked here; the power of a 2 x 3 matrix is refused even with an integer
    // exponent.
    EXPECT_TRUE(raisesStarting([] { Matrix m(2, 3); m ^ 2; }, typeid(Matrix), "EXPRESSION ERROR",
                               "Only a square matrix has a matrix power; this one is 2 x 3"));
}

// a ^ 4 must round as ((a * a) * a) * a, each step a full product on the left, not as (a^2)^2; the
// loop builds exactly that with the reference, three products for the exponent 4.
TEST(MatrixArithmetic, PowerRoundsAsRepeatedLeftProducts)
{
    std::mt19937_64 rng(7);
    const Matrix a = randomMatrix(5, 5, rng);
    Matrix expected(a);
    for (int step = 1; step < 4; ++step) {
        Reference r(5, 5);
        r.product(expected, a, true);
        expected = fromValues(5, 5, r.t);
    }
    Matrix c;
    c = a ^ 4;
    EXPECT_TRUE(sameBits(valuesOf(expected), c));
}

// Each expression against the plain loops of the kernels it stands for, bit for bit, over shapes
// that cover whole and partial register tiles and more than one block of k.
TEST(MatrixExactness, ExpressionsMatchTheKernelOrder)
{
    // Each triple is m, k, n: p is m x k, q is k x n, and the sums are m x n.
    const int shapes[][3] = {{1, 1, 1}, {2, 3, 5}, {5, 7, 3}, {13, 17, 11}, {37, 300, 29}, {64, 64, 64}, {130, 5, 6}, {2, 3, 2051}};
    std::mt19937_64 rng(2024);
    for (const auto& shape : shapes) {
        const int m = shape[0], k = shape[1], n = shape[2];
        SCOPED_TRACE(::testing::Message() << m << "x" << k << "x" << n);
        const Matrix a = randomMatrix(m, n, rng), b = randomMatrix(m, n, rng), d = randomMatrix(m, n, rng);
        const Matrix p = randomMatrix(m, k, rng), q = randomMatrix(k, n, rng);
        const double s = 2.5, u = 3.0;
        Matrix c(m, n);

        Reference r1(m, n);
        // The comma operator runs the kernels in term order, the same order the expression lists
        // its terms.
        r1.matrix(a, true), r1.matrix(b, true), r1.matrix(d, false);
        c = a + b - d;
        EXPECT_TRUE(sameBits(r1.t, c));

        Reference r2(m, n);
        r2.scaled(a, s, true), r2.matrix(b, true);
        c = a * s + b;
        EXPECT_TRUE(sameBits(r2.t, c));

        // b - ((a*s - d/u) + 1.5): the right side is applied with the sign flipped throughout.
        Reference r3(m, n);
        r3.matrix(b, true), r3.scaled(a, s, false), r3.quotient(d, u, true), r3.scalar(1.5, false);
        c = b - (a * s - d / u + 1.5);
        EXPECT_TRUE(sameBits(r3.t, c));

        Reference r4(m, n);
        // The plain term comes first, then the product's terms are folded onto it in k order; the
        // product is not finished apart and added at the end.
        r4.matrix(d, true), r4.product(p, q, true);
        c = d + p * q;
        EXPECT_TRUE(sameBits(r4.t, c));

        Reference r5(m, n);
        // The subtracted product flips the sign of each of its k terms, and the scalar comes after
        // all of them.
        r5.matrix(d, true), r5.product(p, q, false), r5.scalar(0.25, true);
        c = d - p * q + 0.25;
        EXPECT_TRUE(sameBits(r5.t, c));

        Reference r6(m, n);
        // elementwise(d) ^ 2 is subtracted, so each squared element is taken away as it is formed.
        r6.elementProduct(a, b, true), r6.elementPower(d, 2.0, false);
        c = elementwise(a) * b - (elementwise(d) ^ 2);
        EXPECT_TRUE(sameBits(r6.t, c));

        // A product whose operand is itself an expression is computed aside first.
        Reference pq(m, k);
        // (p + 1) is rounded into a matrix of its own first, and only that is used in the
        // product's terms.
        pq.matrix(p, true), pq.scalar(1.0, true);
        const Matrix p1 = fromValues(m, k, pq.t);
        Reference r7(m, n);
        r7.product(p1, q, true), r7.matrix(a, true);
        c = (p + 1) * q + a;
        EXPECT_TRUE(sameBits(r7.t, c));
    }
}

// Assigning starts from +0.0, and +0.0 + (-0.0 * 1.0) is +0.0 under round to nearest; a plain
// copy, with no sum, keeps the -0.0.
TEST(MatrixExactness, ZeroStartAndNegativeZero)
{
    // Every assignment starts from +0.0, so a -0.0 operand comes out as +0.0.
    const Matrix a = makeMatrix(1, 2, {-0.0, -1.0});
    Matrix c(1, 2);
    c = a * 1.0;
    EXPECT_TRUE(sameBits({0.0, -1.0}, c));
    c = a;
    EXPECT_TRUE(sameBits({-0.0, -1.0}, c));
}

// The kernels add onto whatever the target holds; the reference starts from the same random
// values.
TEST(MatrixExactness, KernelsAccumulateOntoExistingValues)
{
    std::mt19937_64 rng(99);
    const Matrix a = randomMatrix(6, 9, rng), b = randomMatrix(9, 7, rng), d = randomMatrix(6, 7, rng);
    Matrix t = randomMatrix(6, 7, rng);
    Reference r(6, 7);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 7; ++j) r.at(i, j) = t(i, j);
    // evaluateInto with false subtracts the whole expression, so each term is subtracted in turn:
    // the product's terms, then d * 0.5.
    r.product(a, b, false), r.scaled(d, 0.5, false);
    (a * b + d * 0.5).evaluateInto(t, false);
    EXPECT_TRUE(sameBits(r.t, t));

    r.elementPower(d, 3.0, true);
    t.accumulateElementPower(d, 3.0, true);
    EXPECT_TRUE(sameBits(r.t, t));
}

// a is both target and operands: a * a is [7 10; 15 22] from the old values, and adding it to [1
// 2; 3 4] gives [8 12; 18 26].
TEST(MatrixExactness, SelfReferringAccumulationReadsASnapshot)
{
    Matrix a = makeMatrix(2, 2, {1, 2, 3, 4});
    a.accumulateProduct(a, a, true);
    EXPECT_EQ(valuesOf(a), (Values{8, 12, 18, 26}));
}

// Sums of plain and scaled terms, every sign pattern of one to five terms (five takes more than
// one group of the one-pass kernels), over sizes that end in each vector remainder, contiguous and
// as strided views at odd offsets, assigned (start at +0.0) and accumulated onto existing values
// with either sign. Operands hold -0.0 here and there, so a first term of -0.0 must become +0.0.
TEST(MatrixExactness, SumsOfPlainAndScaledTermsMatchTheKernelOrder)
{
    // One term of the sum: a plain operand or the operand times s, and the sign joining it to the
    // terms before it.
    struct Spec {
        bool scaled;
        bool add; // ignored for the first term, which an assignment always adds
        double s;
    };
    // Negative, -0.0 and small factors, so signs and zeros are exercised as well as ordinary
    // products.
    const double factors[] = {2.5, -0.75, -0.0, 1e-3};
    const int shapes[][2] = {{1, 1}, {3, 5}, {7, 13}, {2, 19}};
    std::mt19937_64 rng(31);
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        for (const bool asViews : {false, true}) {
            SCOPED_TRACE(::testing::Message() << m << "x" << n << (asViews ? " views" : ""));
            // Operands and target, either whole matrices or blocks of larger ones.
            std::deque<Matrix> sources;
            std::deque<MatrixExpression> views;
            // Each call adds one m x n operand. The deques keep every earlier element where it was
            // when a new one is added, so references and views handed out stay valid. As a view,
            // the whole is (m + 3) x (n + 5) and the block covers rows 2 to m + 1 and columns 3 to
            // n + 2.
            auto operand = [&]() -> Matrix& {
                Matrix& whole = sources.emplace_back(asViews ? m + 3 : m, asViews ? n + 5 : n);
                randomFill(whole, rng);
                for (int i = 1; i <= whole.getRows(); ++i)
                    for (int j = 1; j <= whole.getCols(); ++j)
                        if ((i * 7 + j) % 5 == 0) whole(i, j) = -0.0;
                if (!asViews) return whole;
                return views.emplace_back(whole(closedRange(2, m + 1), closedRange(3, n + 2)));
            };
            // Five operands for the terms; target is the sixth call, so with views its whole
            // matrix is the last in sources.
            Matrix* x[5];
            for (Matrix*& p : x) p = &operand();
            Matrix& target = operand();

            for (int count = 1; count <= 5; ++count) {
                // 2 * 4^(count - 1) patterns: one bit for the first term (scaled) and two for each
                // later term (scaled, then added); three terms give 32 patterns.
                int patterns = 1;
                for (int k = 1; k < count; ++k) patterns *= 4;
                patterns *= 2;
                for (int pattern = 0; pattern < patterns; ++pattern) {
                    std::vector<Spec> specs;
                    // Bits are read from the lowest: with two terms, pattern 6 (binary 110) leaves
                    // the first plain and makes the second scaled and added.
                    for (int k = 0, bits = pattern; k < count; ++k) {
                        const bool scaled = bits & 1;
                        bits >>= 1;
                        bool add = true;
                        if (k > 0) add = bits & 1, bits >>= 1;
                        // The factor shifts with both pattern and term, so neighbouring terms get
                        // different factors.
                        specs.push_back({scaled, add, factors[(pattern + k) % 4]});
                    }
                    // The expression, built as the operators would nest it: ((x1 +- x2) +- x3) ...
                    std::deque<MatrixExpression> nodes;
                    // e is the expression built so far; each new node is taken by address, which
                    // stays valid because nodes is a deque.
                    const Matrix* e = nullptr;
                    for (int k = 0; k < count; ++k) {
                        const Matrix* term = x[k];
                        if (specs[k].scaled) term = &nodes.emplace_back(*x[k] * specs[k].s);
                        if (e == nullptr)
                            e = term;
                        else
                            e = &nodes.emplace_back(specs[k].add ? *e + *term : *e - *term);
                    }
                    // A single plain operand would be a copy; the continue comes after building so
                    // the bit layout stays the same for every count.
                    if (count == 1 && !specs[0].scaled) continue; // a copy, not a sum
                    const Values before = valuesOf(target);
                    // Mode 0 assigns; modes 1 and 2 add the whole expression onto the previous
                    // values or subtract it.
                    for (const int mode : {0, 1, 2}) { // assigned; accumulated with +; with -
                        SCOPED_TRACE(::testing::Message() << count << " terms, pattern " << pattern << ", mode " << mode);
                        Reference r(m, n);
                        if (mode != 0) r.t = before;
                        const bool sign = mode != 2;
                        for (int k = 0; k < count; ++k) {
                            // A term's sign in the reference is its own sign matched against the
                            // mode's: in mode 2 an added term is subtracted and a subtracted one
                            // added; the first term counts as added.
                            const bool add = (k == 0 || specs[k].add) == sign;
                            if (specs[k].scaled)
                                r.scaled(*x[k], specs[k].s, add);
                            else
                                r.matrix(*x[k], add);
                        }
                        if (mode == 0) {
                            // Here e always points at a node in nodes, since the lone plain copy
                            // was skipped, so the cast picks assignment from an expression.
                            target = *static_cast<const MatrixExpression*>(e);
                        } else {
                            e->evaluateInto(target, sign);
                        }
                        // The target is put back to its values before, so each mode starts from
                        // the same values.
                        ASSERT_TRUE(sameBits(r.t, target));
                        for (int i = 1; i <= m; ++i)
                            for (int j = 1; j <= n; ++j) target(i, j) = before[static_cast<std::size_t>(i - 1) * n + (j - 1)];
                    }
                }
            }
            // Blocks only ever write their own elements.
            if (asViews) {
                // The whole matrix behind target, the last operand made.
                const Matrix& whole = sources.back();
                const Values outside = valuesOf(whole);
                // Only the block of target may change; everything else in its whole matrix is
                // compared bit by bit with memcmp, so a -0.0 turned into +0.0 would also be
                // caught.
                target = *x[0] + *x[1] - *x[2];
                const Values after = valuesOf(whole);
                for (int i = 1; i <= m + 3; ++i)
                    for (int j = 1; j <= n + 5; ++j)
                        if (i < 2 || i > m + 1 || j < 3 || j > n + 2) {
                            const std::size_t at = static_cast<std::size_t>(i - 1) * (n + 5) + (j - 1);
                            ASSERT_EQ(std::memcmp(&outside[at], &after[at], sizeof(double)), 0);
                        }
            }
        }
    }
}

// Large strided blocks, with odd row lengths, in a matrix on small pages and in one large enough for
// huge-page storage (802 x 709, 4.5 MB), and blocks whose sum is large enough for the walk that
// fetches rows ahead and, when assigned, stores around the caches (rows 1009 apart, so their
// starts alternate between aligned and not): the rows must meet exactly and nothing outside the
// block may change.
class LargeStridedBlocks : public ::testing::TestWithParam<std::pair<int, int>> {};

// Rows of n columns for a three-term sum over blocks (four blocks in all) of at least `bytes`.
int rowsFor(std::size_t bytes, int n)
{
    // Four m x n blocks of doubles: rows are bytes / (32 * n), plus 3 to cover the rounding down.
    // For 1,000,000 bytes and n = 1000: 31 + 3 = 34 rows, 4 * 34 * 1000 * 8 = 1,088,000 bytes.
    return static_cast<int>(bytes / (4 * sizeof(double) * static_cast<std::size_t>(n))) + 3;
}

TEST_P(LargeStridedBlocks, MatchTheKernelOrder)
{
    std::mt19937_64 rng(12);
    const auto [m, n] = GetParam();
    // Wholes of (m + 2) x (n + 9) with blocks at rows 2 to m + 1 and columns 4 to n + 3, so no
    // block row starts at the start of a whole row.
    Matrix wa = randomMatrix(m + 2, n + 9, rng), wb = randomMatrix(m + 2, n + 9, rng);
    Matrix wd = randomMatrix(m + 2, n + 9, rng), wt = randomMatrix(m + 2, n + 9, rng);
    const Range r = closedRange(2, m + 1), c = closedRange(4, n + 3);
    MatrixExpression a = wa(r, c), b = wb(r, c), d = wd(r, c), t = wt(r, c);
    Reference ref(m, n);
    ref.matrix(a, true), ref.scaled(b, 2.5, true), ref.matrix(d, false);
    const Values outside = valuesOf(wt);
    t = a + b * 2.5 - d;
    EXPECT_TRUE(sameBits(ref.t, t));
    // After the assignment the reference holds the new target; subtracting the four terms of a + b
    // - d + a * -0.5 flips each one, so d is added and a * -0.5 is subtracted.
    ref.matrix(a, false), ref.matrix(b, false), ref.matrix(d, true), ref.scaled(a, -0.5, false);
    (a + b - d + a * -0.5).evaluateInto(t, false);
    EXPECT_TRUE(sameBits(ref.t, t));
    const Values after = valuesOf(wt);
    // Every element of the whole target outside the block must keep its old value.
    for (int i = 1; i <= m + 2; ++i)
        for (int j = 1; j <= n + 9; ++j)
            if (i < 2 || i > m + 1 || j < 4 || j > n + 3) {
                const std::size_t at = static_cast<std::size_t>(i - 1) * (n + 9) + (j - 1);
                ASSERT_EQ(outside[at], after[at]);
            }
}

// Two fixed shapes, then blocks sized by rowsFor to reach each of the two kernel byte thresholds
// with rows of 1000.
INSTANTIATE_TEST_SUITE_P(MatrixExactness, LargeStridedBlocks,
                         ::testing::Values(std::pair{400, 333}, std::pair{800, 700},
                                           std::pair{rowsFor(kernels::prefetchFromBytes, 1000), 1000},
                                           std::pair{rowsFor(kernels::streamFromBytes, 1000), 1000}));

// Whole matrices large enough to be stored around the caches: every element as the plain loop
// gives it, a first term of -0.0 included; a sum with a later pass (a product) and one that
// accumulates read the target back and must see every stored element.
TEST(MatrixExactness, LargeAssignmentsMatchTheKernelOrder)
{
    std::mt19937_64 rng(21);
    // n is odd, and m is chosen so the four matrices together reach kernels::streamFromBytes.
    const int n = 999, m = rowsFor(kernels::streamFromBytes, n);
    Matrix a = randomMatrix(m, n, rng), b = randomMatrix(m, n, rng), d = randomMatrix(m, n, rng);
    // From +0.0: 0.0 + -0.0 = +0.0, + -0.0 stays +0.0, - 0.0 stays +0.0, so t(1, 1) must have no
    // sign; starting from the first term instead would give -0.0.
    a(1, 1) = -0.0, b(1, 1) = -0.0, d(1, 1) = 0.0;
    Matrix t(m, n);
    Reference ref(m, n);
    ref.matrix(a, true), ref.matrix(b, true), ref.matrix(d, false);
    t = a + b - d;
    ASSERT_TRUE(sameBits(ref.t, t));
    EXPECT_FALSE(std::signbit(t(1, 1)));

    const Matrix p = randomMatrix(m, 3, rng), q = randomMatrix(3, n, rng);
    Reference withProduct(m, n);
    withProduct.matrix(a, true), withProduct.scaled(b, 2.5, true), withProduct.product(p, q, false);
    // The product runs after the element terms, so the target written by the first pass is read
    // back by it.
    t = a + b * 2.5 - p * q;
    ASSERT_TRUE(sameBits(withProduct.t, t));

    // The reference is moved on to the target's present values, then d - a is added to them.
    ref.t = withProduct.t;
    ref.matrix(d, true), ref.matrix(a, false);
    (d - a).evaluateInto(t, true);
    EXPECT_TRUE(sameBits(ref.t, t));
}

// One-pass groups, chunked terms and a product mixed in one sum keep the order of the terms.
TEST(MatrixExactness, MixedRunsKeepTheTermOrder)
{
    std::mt19937_64 rng(8);
    const int m = 9, n = 11;
    const Matrix a = randomMatrix(m, n, rng), b = randomMatrix(m, n, rng), d = randomMatrix(m, n, rng);
    const Matrix p = randomMatrix(m, 4, rng), q = randomMatrix(4, n, rng);
    Reference r(m, n);
    // Twelve terms in the expression's order, the product's own terms in the middle.
    r.matrix(a, true), r.scaled(b, 2.5, true), r.scalar(1.5, true), r.matrix(d, false), r.quotient(a, 3.0, true);
    r.matrix(b, true), r.product(p, q, false), r.scaled(d, -4.0, true), r.matrix(a, false), r.matrix(b, true),
        r.matrix(d, true), r.scaled(a, 0.5, false);
    Matrix c(m, n);
    c = a + b * 2.5 + 1.5 - d + a / 3.0 + b - p * q + d * -4.0 - a + b + d - a * 0.5;
    EXPECT_TRUE(sameBits(r.t, c));

    // A factor that is not a number takes the chunked path; every element is a NaN.
    c = a + b * std::nan("") - d;
    for (const double v : valuesOf(c)) EXPECT_TRUE(std::isnan(v));
}

// A closed range from low to high, used for rows and columns alike.
Range rows(int low, int high) { return closedRange(low, high); }

// Each element tells its place: 34 is row 3, column 4.
Matrix counting(int rows, int cols)
{
    Matrix m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) m(i, j) = 10 * i + j;
    return m;
}

TEST(MatrixViews, RowBlockWritesOnlyItsRows)
{
    Matrix m = counting(4, 4);
    // Rows 2 and 3, all four columns.
    MatrixExpression v = m(rows(2, 3), rows(1, 4));
    EXPECT_EQ(v.getRows(), 2);
    EXPECT_EQ(v.getCols(), 4);
    v = makeMatrix(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(valuesOf(m), (Values{11, 12, 13, 14, 1, 2, 3, 4, 5, 6, 7, 8, 41, 42, 43, 44}));
    // A view keeps its shape: a 3 x 4 source cannot go into a 2 x 4 block.
    EXPECT_TRUE(raises([&] { v = Matrix(3, 4); }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "Matrix size did not matched"));
}

TEST(MatrixViews, RangesAreClippedToTheMatrix)
{
    Matrix m = counting(4, 4);
    Range open;
    // A range with only a lower bound, rows 3 onwards.
    open >= 3;
    const struct {
        Range rowRange, colRange;
        int rows, cols;
        double first;
    } cases[] = {
        {rows(3, 9), rows(1, 4), 2, 4, 31},  {rows(-5, 2), rows(2, 3), 2, 2, 12}, {open, Range(), 2, 4, 31},
        {rows(5, 9), rows(1, 4), 0, 4, 0},   {rows(1, 0), rows(1, 4), 0, 4, 0},   {rows(2, 2), open, 1, 2, 23},
        {closedRange(1.5, 3.5), rows(1, 1), 2, 1, 21},
    };
    for (const auto& c : cases) {
        MatrixExpression v = m(c.rowRange, c.colRange);
        EXPECT_EQ(v.getRows(), c.rows);
        EXPECT_EQ(v.getCols(), c.cols);
        if (c.rows > 0 && c.cols > 0) {
            EXPECT_EQ(v(1, 1), c.first);
        }
    }
    // A view that selects nothing takes numbers and copies without touching anything.
    MatrixExpression none = m(rows(5, 9), rows(1, 4));
    none = 7.0;
    const MatrixExpression& same = none; // assigned to itself
    // Assigning the empty view to itself must change nothing either.
    none = same;
    EXPECT_EQ(valuesOf(m), valuesOf(counting(4, 4)));
}

TEST(MatrixViews, SingleColumnAndSingleRow)
{
    Matrix m = counting(4, 4);
    // An integer selects one column: rows 1 to 4 of column 2.
    MatrixExpression column = m(rows(1, 4), 2);
    EXPECT_EQ(column.getRows(), 4);
    EXPECT_EQ(column.getCols(), 1);
    column = 0;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(m(i, 2), 0);
        EXPECT_EQ(m(i, 1), 10 * i + 1);
    }
    m(3, Range()) = makeMatrix(1, 4, {9, 9, 9, 9});
    EXPECT_EQ(valuesOf(m(3, Range())), Values(4, 9.0));
    EXPECT_EQ(m(2, Range())(1, 1), 21);
    // Column 0 or 5 lies outside a 4-column matrix, so the view has no columns.
    EXPECT_EQ(m(Range(), 0).getCols(), 0);
    EXPECT_EQ(m(Range(), 5).getCols(), 0);
}

TEST(MatrixViews, BlockCopiesWithinOneMatrix)
{
    Matrix m = counting(4, 4);
    // Non-overlapping blocks of one matrix: the top-left takes the bottom-right, which stays as it
    // was.
    m(rows(1, 2), rows(1, 2)) = m(rows(3, 4), rows(3, 4));
    EXPECT_EQ(valuesOf(m(rows(1, 2), rows(1, 2))), (Values{33, 34, 43, 44}));
    EXPECT_EQ(m(3, 3), 33);

    // Overlapping blocks, in both directions: every element comes from the old values.
    const struct {
        int tr, tc, sr, sc;
    } shifts[] = {{2, 1, 1, 1}, {1, 1, 2, 1}, {1, 2, 1, 1}, {1, 1, 1, 2}, {2, 2, 1, 1}, {1, 2, 2, 1}};
    for (const auto& s : shifts) {
        Matrix w = counting(4, 4);
        const Matrix old(w);
        w(rows(s.tr, s.tr + 2), rows(s.tc, s.tc + 2)) = w(rows(s.sr, s.sr + 2), rows(s.sc, s.sc + 2));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(w(s.tr + i, s.tc + j), old(s.sr + i, s.sc + j)) << s.tr << s.tc << s.sr << s.sc;
    }
}

TEST(MatrixViews, ViewAssignedAnExpressionOfItsOwnMatrix)
{
    Matrix m = counting(4, 4);
    const Matrix old(m);
    // For (2, 2): old(1, 1) * 2 + old(3, 3) = 11 * 2 + 33 = 55; elements outside rows and columns
    // 2 to 3 keep their values.
    m(rows(2, 3), rows(2, 3)) = m(rows(1, 2), rows(1, 2)) * 2 + m(rows(3, 4), rows(3, 4));
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            const bool inside = i >= 2 && i <= 3 && j >= 2 && j <= 3;
            const double expected = inside ? old(i - 1, j - 1) * 2 + old(i + 1, j + 1) : old(i, j);
            EXPECT_EQ(m(i, j), expected) << i << "," << j;
        }

    Matrix sq = makeMatrix(2, 2, {1, 2, 3, 4});
    Matrix big(4, 4);
    big(rows(1, 2), rows(1, 2)) = sq;
    MatrixExpression block = big(rows(1, 2), rows(1, 2));
    // The block is both operands and target of its own product; [1 2; 3 4] squared is [7 10; 15
    // 22].
    block = block * block;
    EXPECT_EQ(valuesOf(block), (Values{7, 10, 15, 22}));
}

TEST(MatrixViews, ExpressionsOverViewsMatchTheKernelOrder)
{
    std::mt19937_64 rng(5);
    Matrix big = randomMatrix(40, 50, rng);
    const Matrix a = randomMatrix(12, 9, rng), b = randomMatrix(12, 9, rng);
    MatrixExpression v = big(rows(3, 14), rows(7, 15));
    Reference r(12, 9);
    // v is read as a term and written as the target in the same assignment.
    r.matrix(a, true), r.scaled(b, 2.5, true), r.matrix(v, false);
    const Values before = valuesOf(big);
    v = a + b * 2.5 - v;
    EXPECT_TRUE(sameBits(r.t, v));
    for (int i = 1; i <= 40; ++i)
        for (int j = 1; j <= 50; ++j)
            if (i < 3 || i > 14 || j < 7 || j > 15) {
                ASSERT_EQ(big(i, j), before[static_cast<std::size_t>(i - 1) * 50 + (j - 1)]);
            }
}

TEST(MatrixViews, FullWidthBlockIsWalkedAsOneRun)
{
    // Whole rows of a matrix lie end to end: the block is evaluated as one long row, which must
    // still start at its own first row and stop at its last.
    Matrix m = counting(5, 3);
    const Matrix a = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    // Rows 2 and 3 get a * 2 + 1 = 3, 5, 7 and 9, 11, 13; rows 1, 4 and 5 keep their values.
    m(rows(2, 3), Range()) = a * 2 + 1;
    EXPECT_EQ(valuesOf(m), (Values{11, 12, 13, 3, 5, 7, 9, 11, 13, 41, 42, 43, 51, 52, 53}));
}

TEST(MatrixViews, ViewOfAView)
{
    Matrix m = counting(6, 6);
    MatrixExpression outer = m(rows(2, 5), rows(2, 5));
    // Rows 2 to 3 of outer are rows 3 to 4 of m; columns 3 to 9 are clipped to outer's four, so
    // columns 3 to 4 of outer, columns 4 to 5 of m. inner(1, 1) is therefore m(3, 4) = 34.
    MatrixExpression inner = outer(rows(2, 3), rows(3, 9));
    EXPECT_EQ(inner.getRows(), 2);
    EXPECT_EQ(inner.getCols(), 2);
    EXPECT_EQ(inner(1, 1), 34);
    inner = inner + 100;
    EXPECT_EQ(m(3, 4), 134);
    EXPECT_EQ(m(4, 5), 145);
    EXPECT_EQ(m(2, 2), 22);
    // Element (1, 1) of outer is m(2, 2), which the inner assignment left at 22.
    EXPECT_EQ(outer(rows(1, 1), 1)(1, 1), 22);
}

TEST(MatrixViews, AssigningToAnEmptyViewWritesNothingWhicheverPath)
{
    Matrix m = counting(3, 3);
    Matrix other = counting(3, 3);
    MatrixExpression v = m(rows(5, 9), rows(5, 9));
    MatrixExpression w = other(rows(5, 9), rows(5, 9));
    ASSERT_EQ(v.getRows(), 0);
    ASSERT_EQ(v.getCols(), 0);
    // Copies, numbers, scalings, sums and an elementwise product, with the view as target and as
    // operand.
    const std::function<void()> assignments[] = {
        [&] { v = w; },           [&] { v = 5.0; },          [&] { v = w * 2.0; },
        [&] { v = v * 2.0; },     [&] { v = v + v; },        [&] { v = v - 1.0; },
        [&] { v = elementwise(v) * v; }, [&] { v = v / 3.0; },
    };
    for (const auto& assign : assignments) {
        EXPECT_NO_THROW(assign());
        EXPECT_EQ(valuesOf(m), valuesOf(counting(3, 3)));
    }

    // An empty view inside a block that no longer fits its reshaped matrix still takes nothing.
    Matrix n = counting(4, 4);
    MatrixExpression outer = n(rows(3, 4), rows(3, 4));
    MatrixExpression inner = outer(rows(5, 9), rows(1, 2));
    MatrixExpression none = n(rows(9, 9), rows(1, 2));
    // After the reshape to 2 x 8, rows 3 and 4 no longer exist, so outer lies outside its matrix;
    // inner selects nothing and still takes every assignment.
    n.reshape(2, 8);
    ASSERT_EQ(inner.getRows(), 0);
    EXPECT_NO_THROW(inner = 1.0);
    EXPECT_NO_THROW(inner = none);
    EXPECT_NO_THROW(inner = none * 2.0);
    EXPECT_TRUE(raises([&] { outer = 1.0; }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "View lies outside its matrix."));
}

// A NaN bound excludes nothing (Range::includes), so a view treats it as an end without a limit.
TEST(MatrixViews, NaNBoundsSelectAsMissingEndsAndNeverReachOutside)
{
    const double nan = std::nan("");
    const struct {
        const char* name;
        int low, high; // the rows the view must cover in a 3 x 3 matrix
    } cases[] = {
        {"NaN <= r <= 2", 1, 2}, {"NaN < r < 3", 1, 2}, {"2 <= r <= NaN", 2, 3},
        {"NaN <= r <= NaN", 1, 3}, {"r < NaN", 1, 3},   {"r >= NaN", 1, 3},
    };
    // Built one by one: a chain needs a named range.
    Range built[6];
    // A NaN bound is kept as written; the view reads it as no limit, so this selects rows 1 to 2.
    nan <= built[0] <= 2.0;
    nan < built[1] < 3.0;
    2.0 <= built[2] <= nan;
    nan <= built[3] <= nan;
    built[4] < nan;
    built[5] >= nan;
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(cases[k].name);
        const int low = cases[k].low, high = cases[k].high;
        // The same range on rows, on columns, and on the inner view of a view.
        for (int where = 0; where < 3; ++where) {
            Matrix m = counting(3, 3);
            MatrixExpression whole = m(Range(), Range());
            // The range on rows, on columns, or on the rows of a view that covers the whole
            // matrix.
            MatrixExpression v = where == 0   ? m(built[k], rows(1, 3))
                                 : where == 1 ? m(rows(1, 3), built[k])
                                              : whole(built[k], rows(1, 3));
            const int expectRows = where == 1 ? 3 : high - low + 1;
            const int expectCols = where == 1 ? high - low + 1 : 3;
            ASSERT_EQ(v.getRows(), expectRows);
            ASSERT_EQ(v.getCols(), expectCols);
            v = 7.0;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) {
                    const int index = where == 1 ? j : i;
                    const bool inside = index >= low && index <= high;
                    // Only the covered rows (or columns) become 7; the rest keep 10 * i + j.
                    EXPECT_EQ(m(i, j), inside ? 7.0 : 10.0 * i + j) << i << "," << j << " case " << where;
                }
        }
    }
}

TEST(MatrixViews, CopyAssignmentBetweenNodesCopiesElements)
{
    Matrix m = counting(4, 4);
    MatrixExpression target = m(rows(1, 2), rows(1, 2));
    MatrixExpression source = m(rows(3, 4), rows(3, 4));
    // The copy writes the source's elements into the target block; it does not make target view
    // the bottom-right, as the next lines show.
    target = source; // the node's own copy assignment
    EXPECT_EQ(valuesOf(m(rows(1, 2), rows(1, 2))), (Values{33, 34, 43, 44}));
    target = 0.0; // still bound to the top-left block
    EXPECT_EQ(m(1, 1), 0);
    EXPECT_EQ(m(3, 3), 33);
}

TEST(MatrixViews, ElementAccessAndErrors)
{
    Matrix m = counting(4, 4);
    MatrixExpression v = m(rows(2, 3), rows(2, 4));
    // The view starts at m's row 2, column 2, so its (2, 3) is m(3, 4).
    v(2, 3) = -1;
    EXPECT_EQ(m(3, 4), -1);
    // The view is 2 x 3: row 3 and column 0 are both outside it.
    EXPECT_TRUE(raises([&] { v(3, 1); }, typeid(MatrixExpression), "INDEX ERROR", "Matrix index out of range."));
    EXPECT_TRUE(raises([&] { v(1, 0); }, typeid(MatrixExpression), "INDEX ERROR", "Matrix index out of range."));

    // A bare elementwise marker has no elements to read.
    MatrixExpression marker = elementwise(m);
    EXPECT_TRUE(raises([&] { marker(1, 1); }, typeid(MatrixExpression), "NO MEMORY ERROR", "Memory not allocated"));
    MatrixExpression sum = m + m;
    EXPECT_TRUE(raisesStarting([&] { sum(1, 1); }, typeid(MatrixExpression), "OPERAND ERROR",
                               "This expression has no elements of its own"));
    EXPECT_TRUE(raisesStarting([&] { sum = 1.0; }, typeid(MatrixExpression), "OPERAND ERROR",
                               "This operated matrix has no instance"));
    EXPECT_TRUE(raises([&] { sum = m * 2; }, typeid(MatrixExpression), "NO MEMORY ERROR", "Memory not allocated"));

    Matrix c(2, 3);
    // The test expects a view evaluated into another matrix to raise this error, even with c the
    // same 2 x 3 shape.
    EXPECT_TRUE(raises([&] { v.evaluateInto(c, true); }, typeid(MatrixExpression), "NO MEMORY ERROR",
                       "Memory not allocated"));

    // A view of a matrix with no elements allocated refuses assignment.
    Matrix empty;
    MatrixExpression ofEmpty = empty(Range(), Range());
    EXPECT_TRUE(raisesStarting([&] { ofEmpty = 1.0; }, typeid(MatrixExpression), "OPERAND ERROR",
                               "This operated matrix has no instance"));
}

TEST(MatrixViews, AViewNeverReachesOutsideAReshapedMatrix)
{
    Matrix m = counting(4, 4);
    MatrixExpression v = m(rows(3, 4), rows(3, 4));
    // The block covered rows 3 and 4, and the 2 x 8 matrix has only two rows, so both writing and
    // reading through the view raise.
    m.reshape(2, 8);
    EXPECT_TRUE(raises([&] { v = 1.0; }, typeid(MatrixExpression), "EXPRESSION ERROR", "View lies outside its matrix."));
    EXPECT_THROW(v(1, 1), Exception);
}

TEST(MatrixViews, SwapShiftAndTransposeOfABlock)
{
    Matrix m = counting(3, 3);
    Matrix other = makeMatrix(2, 2, {1, 2, 3, 4});
    // The block and other change places element by element.
    m(rows(1, 2), rows(1, 2)).swap(other);
    EXPECT_EQ(valuesOf(other), (Values{11, 12, 21, 22}));
    EXPECT_EQ(valuesOf(m), (Values{1, 2, 13, 3, 4, 23, 31, 32, 33}));
    MatrixExpression topLeft = m(rows(1, 2), rows(1, 2));
    // Swapping back the other way puts m back to its counting values.
    other.swap(topLeft);
    EXPECT_EQ(valuesOf(m), valuesOf(counting(3, 3)));
    // A 2 x 3 block and a 2 x 2 matrix cannot swap, and nothing in m changes.
    EXPECT_TRUE(raises([&] { m(rows(1, 2), rows(1, 3)).swap(other); }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "Matrix size did not matched"));
    EXPECT_EQ(valuesOf(m), valuesOf(counting(3, 3)));

    // Rows 2 to 3 move down one and right one, wrapping round: [21 22 23; 31 32 33] becomes [33 31
    // 32; 23 21 22].
    m(rows(2, 3), rows(1, 3)).shiftCircular(1, 1);
    EXPECT_EQ(valuesOf(m), (Values{11, 12, 13, 33, 31, 32, 23, 21, 22}));
    // The top-left block [11 12; 33 31] becomes [11 33; 12 31]; only square blocks can be
    // transposed.
    m(rows(1, 2), rows(1, 2)).transpose();
    EXPECT_EQ(valuesOf(m), (Values{11, 33, 13, 12, 31, 32, 23, 21, 22}));
    EXPECT_TRUE(raises([&] { m(rows(1, 2), rows(1, 3)).transpose(); }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "Matrix size did not matched"));
    // Two quarter turns: the old m(3, 3), 22, comes to (1, 1).
    m(rows(1, 3), rows(1, 3)).rotateQuarters(2);
    EXPECT_EQ(m(1, 1), 22);
    EXPECT_EQ(m(rows(2, 3), rows(2, 3)).max(), 33);
    // A block cannot be reshaped.
    EXPECT_THROW(m(rows(1, 2), rows(1, 3)).reshape(3, 2), Exception);
}

TEST(MatrixNodes, ConstructorsCheckTheKind)
{
    const Matrix a(2, 2);
    Matrix b(2, 2);
    const char* message = "Operad format was failed.";
    // Kind codes that do not fit the operands given are refused when the node is built.
    EXPECT_TRUE(raises([&] { MatrixExpression(a, a, 7); }, typeid(MatrixExpression), "EXPRESSION ERROR", message));
    EXPECT_TRUE(raises([&] { MatrixExpression(a, 2.0, 3); }, typeid(MatrixExpression), "EXPRESSION ERROR", message));
    EXPECT_TRUE(raises([&] { MatrixExpression(b, Range(), Range(), 5); }, typeid(MatrixExpression),
                       "EXPRESSION ERROR", message));
    EXPECT_TRUE(raises([&] { MatrixExpression(1, 2, 2); }, typeid(MatrixExpression), "EXPRESSION ERROR", message));

    // Matrix quotient and the two-integer node are accepted but have no value to assign.
    MatrixExpression quotient(a, a, MatrixExpression::Quotient);
    // The quotient of two matrices is kind 6.
    EXPECT_EQ(quotient.getKind(), 6);
    Matrix c(2, 2);
    EXPECT_TRUE(raises([&] { c = quotient; }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "This operation cannot be evaluated."));
    EXPECT_TRUE(raises([&] { c = MatrixExpression(2, 2, 14); }, typeid(MatrixExpression), "EXPRESSION ERROR",
                       "This operation cannot be evaluated."));
}

TEST(MatrixNodes, TreePrint)
{
    const Matrix a(2, 2), b(2, 2);
    const MatrixExpression sum = a + b;
    ::testing::internal::CaptureStdout();
    // Each node prints its kind and its address on one line, and its operands one level deeper
    // with one leading space.
    sum.dump(0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::ostringstream expected;
    expected << "Matrix op+:" << static_cast<const void*>(&sum) << "\n"
             << " Matrix 2*2:" << static_cast<const void*>(&a) << "\n"
             << " Matrix 2*2:" << static_cast<const void*>(&b) << "\n";
    EXPECT_EQ(printed, expected.str());
}

} // namespace
} // namespace Lumidraft
