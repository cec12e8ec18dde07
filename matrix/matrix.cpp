/*
 * Owns a row-major block of doubles and the operations on it: construction, copy and move, element
 * and range access, in-place reshaping, and the accumulate methods that run a one-term
 * EvaluationPlan into the matrix. Storage comes from newElements and is given back by
 * releaseElements only while allocated is true, so a matrix that handed its storage on never frees
 * it. Shifting, transposing, rotating and row concatenation build a new Matrix of the result shape
 * and swap it in, so the old storage is freed with that temporary. Assignment never resizes a
 * matrix that has storage: shapes must match, or a size error is thrown.
 */
#include "matrix/matrix.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/exception.h"
#include "matrix/evaluation_plan.h"
#include "matrix/matrix_kernels.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Lumidraft {

namespace {

// Circular shift amount in 0..n-1: positive counts move forward, negative ones backward.
int wrapShift(int shift, int n)
{
    // Widened to long long so negating INT_MIN cannot overflow; n must be positive. Example: shift
    // -1, n 5 gives 5 - 1 = 4; shift -5 gives 5 - 0 = 5, which the final modulo turns into 0, as
    // it does n for a zero shift.
    const long long s = shift;
    const long long m = s > 0 ? s % n : n - (-s % n);
    return static_cast<int>(m % n);
}

// Element storage. Large matrices start on a 2 MiB boundary and ask the system for huge pages:
// a sum over 1000 x 1000 operands otherwise walks thousands of 4 KiB pages, and the address
// translation misses cost a good part of the sum (measured: 10-15 % of C = A + B - D). Only the
// whole huge pages inside the storage are asked for, so no memory is added. Storage from here is
// given back with releaseElements.
constexpr std::size_t hugePage = std::size_t{2} << 20;
// Storage of 4 MiB or more (524288 doubles, for example 1024 x 512) takes the aligned huge-page
// path; smaller storage uses plain malloc.
constexpr std::size_t hugePageStorageFrom = std::size_t{4} << 20; // bytes; smaller gain little

double* newElements(std::size_t n)
{
    const std::size_t bytes = n * sizeof(double);
#if defined(__linux__)
    if (bytes >= hugePageStorageFrom) {
        void* p = nullptr;
        if (posix_memalign(&p, hugePage, bytes) != 0) throw std::bad_alloc();
        // A hint: without huge pages the storage works the same.
        madvise(p, bytes / hugePage * hugePage, MADV_HUGEPAGE);
        return static_cast<double*>(p);
    }
#endif
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<double*>(p);
}

void releaseElements(double* elements) { std::free(elements); }

} // namespace

// The kind 1 set here is what the move constructor tests before taking storage over.
Matrix::Matrix() : rows(0), cols(0), count(0), elements(nullptr), allocated(false), kind(1) {}

Matrix::Matrix(int rows, int cols) : Matrix() { allocateZeroed(rows, cols); }

// Any source, a view included, yields a matrix with storage of its own in the source's shape.
Matrix::Matrix(const Matrix& source) : Matrix()
{
    allocate(source.getRows(), source.getCols());
    copyFrom(source);
}

// Allocated to the expression's shape first, so the assignment below dispatches to operator=(const
// MatrixExpression&) and only fills existing storage.
Matrix::Matrix(const MatrixExpression& source) : Matrix()
{
    allocate(source.getRows(), source.getCols());
    *this = source;
}

Matrix::Matrix(Matrix&& source) noexcept : Matrix()
{
    // Only a kind 1 matrix with storage gives up its pointer; the swaps leave the source in this
    // object's default empty state with allocated false, so its destructor frees nothing.
    if (source.kind == 1 && source.allocated) {
        std::swap(rows, source.rows);
        std::swap(cols, source.cols);
        std::swap(count, source.count);
        std::swap(elements, source.elements);
        allocated = true;
        source.allocated = false;
        return;
    }
    // Anything else (a view, a matrix without storage) is copied as the copy constructor would;
    // a failure leaves this matrix without storage rather than escaping a noexcept move.
    try {
        allocate(source.getRows(), source.getCols());
        copyFrom(source);
    } catch (...) {
        // Storage allocated before the copy failed holds no values: give it back, so the matrix
        // is plainly without storage rather than valid-looking garbage.
        if (allocated) releaseElements(elements);
        elements = nullptr;
        allocated = false;
        rows = cols = count = 0;
    }
}

Matrix::~Matrix()
{
    if (allocated) releaseElements(elements);
}

void Matrix::raiseNoMemory() const
{
    throw Exception(typeid(*this), "NO MEMORY ERROR", "Memory not allocated");
}

void Matrix::raiseSizeMismatch() const
{
    throw Exception(typeid(*this), "EXPRESSION ERROR", "Matrix size did not matched");
}

void Matrix::requireSameSize(const Matrix& other) const
{
    if (rows != other.getRows() || cols != other.getCols()) raiseSizeMismatch();
}

// Shape checks come first, so even a matrix with storage rejects a non-positive shape; otherwise
// it changes nothing. Example: 50000 x 50000 is 2.5e9 elements, above INT_MAX, and throws
// std::bad_alloc.
void Matrix::allocate(int r, int c)
{
    if (r <= 0) throw Exception(typeid(*this), "FORMAT ERROR", "Number of rows must be positive integer.");
    if (c <= 0) throw Exception(typeid(*this), "FORMAT ERROR", "Number of columns must be positive integer.");
    if (allocated) return;
    // The element count is a 32-bit integer; a shape beyond it cannot be stored.
    const long long n = static_cast<long long>(r) * c;
    if (n > INT_MAX) throw std::bad_alloc();
    elements = newElements(static_cast<std::size_t>(n));
    rows = r;
    cols = c;
    count = static_cast<int>(n);
    allocated = true;
}

void Matrix::allocateZeroed(int r, int c)
{
    if (allocated) return;
    allocate(r, c);
    fill(0.0);
}

void Matrix::dump(int indent) const
{
    std::cout << std::string(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ') << "Matrix " << rows << "*"
              << cols << ":" << static_cast<const void*>(this) << std::endl;
}

// With storage on both sides only pointers and shapes are exchanged, so the shapes may differ.
// Otherwise both need an instance and, since the assignments below require equal sizes, one shape.
void Matrix::swap(Matrix& other)
{
    if (allocated && other.allocated) {
        std::swap(rows, other.rows);
        std::swap(cols, other.cols);
        std::swap(count, other.count);
        std::swap(elements, other.elements);
        return;
    }
    if (!hasInstance() || !other.hasInstance()) raiseNoMemory();
    // One side is a view: exchange the elements through a copy.
    Matrix temporary(rows, cols);
    temporary = *this;
    *this = other;
    other = temporary;
}

bool Matrix::hasInstance() const { return allocated; }

Matrix* Matrix::instance() const { return allocated ? const_cast<Matrix*>(this) : nullptr; }

void Matrix::rowAccess(double*& first, int& stride) const
{
    if (!allocated) raiseNoMemory();
    first = elements;
    stride = cols;
}

bool Matrix::refersTo(const Matrix& m) const { return &m == this; }

void Matrix::evaluateInto(Matrix&, bool) const
{
    throw Exception(typeid(*this), "SYSTEM EXPRESSION ERROR", "Please notify this error to developers");
}

// Only a matrix without storage takes the source's shape; one with storage must already match it.
Matrix& Matrix::operator=(const MatrixExpression& source)
{
    if (!allocated) allocate(source.getRows(), source.getCols());
    requireSameSize(source);
    if (source.hasInstance()) {
        copyFrom(source);
        return *this;
    }
    // m is this matrix itself, which has storage after the allocate above, so the lambda always
    // has a target to swap into.
    Matrix* m = instance();
    // An expression that reads this matrix is evaluated into fresh storage, which it takes over.
    EvaluationPlan::assign(*this, *m, source, [m](Matrix& result) { m->swap(result); });
    return *this;
}

Matrix& Matrix::operator=(const Matrix& source)
{
    if (!allocated) allocate(source.getRows(), source.getCols());
    requireSameSize(source);
    copyFrom(source);
    return *this;
}

Matrix& Matrix::operator=(double value)
{
    if (!allocated) raiseNoMemory();
    fill(value);
    return *this;
}

void Matrix::copyFrom(const Matrix& source)
{
    // Unequal shapes would read or write past one of the two blocks.
    requireSameSize(source);
    kernels::copyBlock(blockOf(*this), blockOf(source));
}

void Matrix::fill(double value) { kernels::fillBlock(blockOf(*this), value); }

MatrixExpression Matrix::operator()(const Range& rowRange, const Range& colRange)
{
    return MatrixExpression(*this, rowRange, colRange, MatrixExpression::View);
}

MatrixExpression Matrix::operator()(const Range& rowRange, int col)
{
    Range colRange;
    col <= colRange <= col;
    return MatrixExpression(*this, rowRange, colRange, MatrixExpression::View);
}

MatrixExpression Matrix::operator()(int row, const Range& colRange)
{
    Range rowRange;
    row <= rowRange <= row;
    return MatrixExpression(*this, rowRange, colRange, MatrixExpression::View);
}

// Indices are 1-based and row-major. Example: in a 3 x 4 matrix, (2, 3) reads elements[1 * 4 + 2],
// that is elements[6].
double& Matrix::operator()(int row, int col)
{
    if (elements == nullptr)
        throw Exception(typeid(*this), "OPERAND ERROR", "This operated matrix has no instance");
    if (row < 1 || row > rows || col < 1 || col > cols)
        throw Exception(typeid(*this), "INDEX ERROR", "Matrix index out of range.");
    return elements[static_cast<std::ptrdiff_t>(row - 1) * cols + (col - 1)];
}

Matrix& Matrix::shiftCircular(int rowShift, int colShift)
{
    Matrix shifted(rows, cols);
    const kernels::Block source = blockOf(*this);
    const kernels::Block target = blockOf(shifted);
    // Rows are written into a separate matrix, so no source row is overwritten before it is read.
    // Example: 3 x 4 with shifts 1 and 1: right is 1, each row's first three values land at
    // columns 1 to 3 and its last at column 0, and row i goes to row (1 + i) % 3.
    const int down = wrapShift(rowShift, rows);
    const int right = wrapShift(colShift, cols);
    const std::size_t head = static_cast<std::size_t>(cols - right) * sizeof(double);
    const std::size_t tail = static_cast<std::size_t>(right) * sizeof(double);
    for (int i = 0; i < rows; ++i) {
        const double* from = source.row(i);
        double* to = target.row((down + i) % rows);
        std::memcpy(to + right, from, head);
        std::memcpy(to, from + (cols - right), tail);
    }
    swap(shifted);
    return *this;
}

Matrix& Matrix::transpose()
{
    Matrix turned(cols, rows);
    const kernels::Block source = blockOf(*this);
    for (int i = 0; i < rows; ++i) {
        const double* from = source.row(i);
        // turned is cols x rows, so its row stride is rows. Example: in a 2 x 3 source, (0, 2)
        // lands at 2 * 2 + 0 = 4.
        for (int j = 0; j < cols; ++j) turned.elements[static_cast<std::ptrdiff_t>(j) * rows + i] = from[j];
    }
    swap(turned);
    return *this;
}

Matrix& Matrix::rotateQuarters(int quarters)
{
    // Quarter turns counter-clockwise as the matrix is printed (row 1 on top); negative counts
    // turn clockwise.
    const int q = wrapShift(quarters, 4);
    // -1 becomes 3 and 5 becomes 1, so every count reduces to 0 to 3 turns; zero leaves the matrix
    // untouched.
    if (q == 0) return *this;
    const int r = rows, c = cols;
    Matrix turned(q == 2 ? r : c, q == 2 ? c : r);
    const kernels::Block source = blockOf(*this);
    double* out = turned.elements;
    for (int i = 0; i < r; ++i) {
        const double* from = source.row(i);
        for (int j = 0; j < c; ++j) {
            std::ptrdiff_t at = 0;
            // Example for q == 1 on [1 2 3; 4 5 6]: 3 at (0, 2) lands at index 0, giving [3 6; 2
            // 5; 1 4].
            if (q == 1) at = static_cast<std::ptrdiff_t>(c - 1 - j) * r + i;       // new(c-j, i)
            else if (q == 2) at = static_cast<std::ptrdiff_t>(r - 1 - i) * c + (c - 1 - j);
            else at = static_cast<std::ptrdiff_t>(j) * r + (r - 1 - i);            // new(j, r-i)
            out[at] = from[j];
        }
    }
    swap(turned);
    return *this;
}

Matrix& Matrix::reshape(int r, int c)
{
    if (r <= 0 || c <= 0 || static_cast<long long>(r) * c != static_cast<long long>(rows) * cols)
        throw Exception(typeid(*this), "EXPRESSION ERROR", "Rows*Cols must be equal before and after the reshape.");
    // Only the shape changes; storage and count stay, so elements are reread in the same row-major
    // order: [1 2 3; 4 5 6] as 3 x 2 reads [1 2; 3 4; 5 6].
    rows = r;
    cols = c;
    return *this;
}

Matrix& Matrix::catRow(const Matrix& lower)
{
    if (!allocated || !lower.allocated || cols != lower.cols)
        throw Exception(typeid(*this), "EXPRESSION ERROR", "Both cols must be same when cat Matrix in row.");
    // Checked in long long, because a row sum that had already wrapped would slip past allocate's
    // own check.
    if (static_cast<long long>(rows) + lower.rows > INT_MAX) throw std::bad_alloc();
    Matrix joined;
    joined.allocate(rows + lower.rows, cols);
    const kernels::Block all = blockOf(joined);
    kernels::Block upperPart = all, lowerPart = all;
    upperPart.rows = rows;
    // Both parts share joined's stride; the lower part starts at row rows, so the two copies fill
    // disjoint rows.
    lowerPart.first = all.row(rows);
    lowerPart.rows = lower.rows;
    kernels::copyBlock(upperPart, blockOf(*this));
    kernels::copyBlock(lowerPart, blockOf(lower));
    swap(joined);
    return *this;
}

double Matrix::max() const
{
    // Starting at (1, 1) throws for a matrix without storage. Comparisons with NaN are false, so a
    // NaN element is skipped, but a NaN at (1, 1) remains the result; min behaves the same.
    double result = (*this)(1, 1);
    const kernels::Block b = blockOf(*this);
    for (int i = 0; i < b.rows; ++i) {
        const double* row = b.row(i);
        for (int j = 0; j < b.cols; ++j)
            if (result <= row[j]) result = row[j];
    }
    return result;
}

double Matrix::min() const
{
    double result = (*this)(1, 1);
    const kernels::Block b = blockOf(*this);
    for (int i = 0; i < b.rows; ++i) {
        const double* row = b.row(i);
        for (int j = 0; j < b.cols; ++j)
            if (result >= row[j]) result = row[j];
    }
    return result;
}

Matrix& Matrix::allocateGrid(const Range& rowRange, double rowStep, const Range& colRange, double colStep)
{
    const double rowLower = rowRange.lower.value(), rowUpper = rowRange.upper.value();
    const double colLower = colRange.lower.value(), colUpper = colRange.upper.value();
    // Counts that are not finite or beyond an int are refused like any other invalid count.
    auto countOf = [](double span) {
        if (!(span > 0.0)) return 0;
        if (span >= static_cast<double>(INT_MAX)) return INT_MAX;
        return static_cast<int>(span);
    };
    // Counts are spans over steps, truncated: rows 0 to 2 by 1 give 2 rows, columns 0 to 1 by 0.5
    // give 2, so the upper ends are not reached. A count of 0 makes allocate throw.
    const int n = countOf((rowUpper - rowLower) / rowStep);
    const int m = countOf((colUpper - colLower) / colStep);
    // A matrix that already has storage is returned as it is, neither resized nor filled.
    if (allocated) return *this;
    allocate(n, m);
    double y = rowLower;
    for (int i = 0; i < n; ++i) {
        double* row = elements + static_cast<std::ptrdiff_t>(i) * cols;
        double x = colLower;
        for (int j = 0; j < m; ++j) {
            // Each element is its row value plus its column value, built by repeated addition: the
            // example above gives [0 0.5; 1 1.5].
            row[j] = y + x;
            x = x + colStep;
        }
        y = y + rowStep;
    }
    return *this;
}

Matrix& Matrix::applyToEach(double (*function)(double))
{
    const kernels::Block b = blockOf(*this);
    for (int i = 0; i < b.rows; ++i) {
        double* row = b.row(i);
        for (int j = 0; j < b.cols; ++j) row[j] = function(row[j]);
    }
    return *this;
}

void Matrix::accumulateScalar(double s, bool add)
{
    // Each accumulate method builds a plan of this matrix's shape holding one term and runs it
    // into this matrix; add chooses between adding and subtracting that term.
    EvaluationPlan plan(rows, cols);
    plan.scalar(s, add);
    plan.run(*this, false);
}

void Matrix::accumulateMatrix(const Matrix& a, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.matrix(a, add);
    plan.run(*this, false);
}

void Matrix::accumulateScaled(const Matrix& a, double s, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.scaled(a, s, add);
    plan.run(*this, false);
}

void Matrix::accumulateQuotient(const Matrix& a, double s, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.quotient(a, s, add);
    plan.run(*this, false);
}

void Matrix::accumulateProduct(const Matrix& a, const Matrix& b, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.product(a, b, add);
    plan.run(*this, false);
}

void Matrix::accumulateElementProduct(const Matrix& a, const Matrix& b, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.elementProduct(a, b, add);
    plan.run(*this, false);
}

void Matrix::accumulateElementPower(const Matrix& a, double s, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.elementPower(a, s, add);
    plan.run(*this, false);
}

void Matrix::accumulatePower(const Matrix& a, double s, bool add)
{
    EvaluationPlan plan(rows, cols);
    plan.power(a, s, add);
    plan.run(*this, false);
}

std::ostream& operator<<(std::ostream& out, const Matrix& m)
{
    // A matrix without storage prints nothing. Every value, the last of a row too, is followed by
    // a tab, and each row ends with std::endl, which flushes.
    if (!m.hasInstance()) return out;
    for (int i = 1; i <= m.getRows(); ++i) {
        for (int j = 1; j <= m.getCols(); ++j) out << m(i, j) << "\t";
        out << std::endl;
    }
    return out;
}

} // namespace Lumidraft
