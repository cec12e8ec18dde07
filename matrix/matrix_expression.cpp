/*
 * Builds the nodes of matrix expressions: the operators check operand shapes and return a
 * MatrixExpression that keeps its operands' addresses, a kind, and a scalar or ranges, without
 * computing anything. Operands are held by address rather than copied, so they must outlive the
 * expression. View and Elementwise nodes reach into a source matrix's storage through rowLow and
 * colLow, so reading and writing them touches that matrix. Other nodes have no elements and are
 * evaluated through an EvaluationPlan when assigned to a matrix or a view; elementwise() marks a
 * whole matrix so that * and ^ choose their element forms.
 */
#include "matrix/matrix_expression.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <typeinfo>

#include "core/exception.h"
#include "matrix/evaluation_plan.h"

namespace Lumidraft {

namespace {

[[noreturn]] void raiseFormat()
{
    throw Exception(typeid(MatrixExpression), "EXPRESSION ERROR", "Operad format was failed.");
}

// Number of indices from low to high, never negative: a range that selects nothing gives an
// empty view.
int spanOf(int low, int high)
{
    // Counted in long long so high - low + 1 cannot overflow. Example: 3 to 2 gives 0.
    const long long n = static_cast<long long>(high) - low + 1;
    return n > 0 ? static_cast<int>(n) : 0;
}

Range closed(int low, int high)
{
    Range r;
    low <= r <= high;
    return r;
}

// Print characters by kind; 11 to 15 are this implementation's own.
char kindCharacter(int kind)
{
    static const char characters[] = "NS+-*/+-*/.^~IE";
    // Kinds 1 to 15 index the string from its first character; any other kind prints '?'.
    return kind >= 1 && kind <= 15 ? characters[kind - 1] : '?';
}

} // namespace

MatrixExpression::MatrixExpression(const Matrix& l, const Matrix& r, int k)
    : left(const_cast<Matrix*>(&l)), right(const_cast<Matrix*>(&r)), firstInteger(0), secondInteger(0),
      scalar(0.0), rowLow(1), colLow(1)
{
    if (k != Sum && k != Difference && k != Product && k != Quotient && k != ElementProduct) raiseFormat();
    kind = k;
    rows = l.getRows();
    // Only a Product takes its columns from the right operand: 2 x 3 times 3 x 4 gives 2 x 4.
    // Shape agreement is checked by the operator functions, not here.
    cols = k == Product ? r.getCols() : l.getCols();
}

MatrixExpression::MatrixExpression(const Matrix& l, double s, int k)
    : left(const_cast<Matrix*>(&l)), right(nullptr), firstInteger(0), secondInteger(0), scalar(s), rowLow(1),
      colLow(1)
{
    if (k != ScalarSum && k != ScalarDifference && k != ScalarProduct && k != ScalarQuotient && k != Power &&
        k != ElementPower)
        raiseFormat();
    kind = k;
    rows = l.getRows();
    cols = l.getCols();
}

MatrixExpression::MatrixExpression(Matrix& source, const Range& rr, const Range& cr, int k)
    : left(&source), right(nullptr), firstInteger(0), secondInteger(0), rowRange(rr), colRange(cr), scalar(0.0),
      rowLow(1), colLow(1)
{
    if (k != View && k != Elementwise) raiseFormat();
    kind = k;
    // Clipped to the source: an end without a limit, or beyond the source, means its first or
    // last row or column.
    rowLow = rowRange.first(1);
    colLow = colRange.first(1);
    rows = spanOf(rowLow, rowRange.last(source.getRows()));
    cols = spanOf(colLow, colRange.last(source.getCols()));
}

MatrixExpression::MatrixExpression(int first, int second, int k)
    : left(nullptr), right(nullptr), firstInteger(first), secondInteger(second), scalar(0.0), rowLow(1), colLow(1)
{
    if (k != IntegerPair) raiseFormat();
    kind = k;
    // The two integers serve as the shape; this node has no operands.
    rows = first;
    cols = second;
}

// The base starts as Matrix(), so a copied node has no storage of its own and shares operands and
// ranges with the original; no elements are copied.
MatrixExpression::MatrixExpression(const MatrixExpression& other)
    : Matrix(), left(other.left), right(other.right), firstInteger(other.firstInteger),
      secondInteger(other.secondInteger), rowRange(other.rowRange), colRange(other.colRange), scalar(other.scalar),
      rowLow(other.rowLow), colLow(other.colLow)
{
    kind = other.kind;
    rows = other.rows;
    cols = other.cols;
}

MatrixExpression::~MatrixExpression() = default;

void MatrixExpression::dump(int indent) const
{
    std::cout << std::string(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ') << "Matrix op"
              << kindCharacter(kind) << ":" << static_cast<const void*>(this) << std::endl;
    // Operands print one level deeper; a node that refers to itself is not followed.
    if (left && left != this) left->dump(indent + 1);
    if (right && right != this) right->dump(indent + 1);
}

void MatrixExpression::swap(Matrix& other)
{
    // Always goes through a temporary, even for two views, because a view cannot exchange pointers
    // with its matrix; the assignments need equal shapes.
    if (!hasInstance() || !other.hasInstance()) raiseNoMemory();
    Matrix temporary(rows, cols);
    temporary = *this;
    *this = other;
    other = temporary;
}

// Only a view has elements, and only while the matrix it views has storage.
bool MatrixExpression::hasInstance() const { return isView() && left->hasInstance(); }

Matrix* MatrixExpression::instance() const { return isView() ? left->instance() : nullptr; }

void MatrixExpression::rowAccess(double*& first, int& stride) const
{
    if (!isView())
        throw Exception(typeid(*this), "OPERAND ERROR",
                        "This expression has no elements of its own; assign it to a Matrix first.");
    left->rowAccess(first, stride);
    // An empty view returns its matrix's start unchecked, since nothing is read through it.
    if (rows <= 0 || cols <= 0) return;
    // The source may have changed shape since the view was taken; never reach outside it, on
    // either side.
    if (rowLow < 1 || colLow < 1 || rowLow - 1 + static_cast<long long>(rows) > left->getRows() ||
        colLow - 1 + static_cast<long long>(cols) > left->getCols())
        throw Exception(typeid(*this), "EXPRESSION ERROR", "View lies outside its matrix.");
    // Example: stride 5, rowLow 2, colLow 3 move first by 1 * 5 + 2 = 7 elements, to the block's
    // top-left element.
    first += static_cast<std::ptrdiff_t>(rowLow - 1) * stride + (colLow - 1);
}

bool MatrixExpression::refersTo(const Matrix& m) const
{
    // Recursive, so an expression that reads m at any depth is detected.
    return (left && left->refersTo(m)) || (right && right->refersTo(m));
}

void MatrixExpression::evaluateInto(Matrix& target, bool add) const
{
    EvaluationPlan plan(rows, cols);
    plan.applyNode(*this, add);
    plan.run(target, false);
}

MatrixExpression& MatrixExpression::operator=(const MatrixExpression& source)
{
    // Shape is checked before storage, so a mismatch is reported even for a view without storage.
    requireSameSize(source);
    if (!hasInstance()) raiseNoMemory();
    // An empty block takes nothing, whichever path the source would go (the aliasing one would
    // otherwise try to allocate an empty temporary), and reads nothing of a source or of its own
    // matrix, so it is not refused for a block that no longer fits: the same for all three forms.
    if (rows <= 0 || cols <= 0) return *this;
    if (source.hasInstance()) {
        // A view source is copied directly; the block copy handles two overlapping blocks of one
        // matrix.
        copyFrom(source);
        return *this;
    }
    // An expression that reads the matrix this block belongs to is evaluated aside, then copied in.
    EvaluationPlan::assign(*this, *instance(), source, [this](Matrix& result) { copyFrom(result); });
    return *this;
}

MatrixExpression& MatrixExpression::operator=(const Matrix& source)
{
    requireSameSize(source);
    if (!hasInstance()) raiseNoMemory();
    if (rows <= 0 || cols <= 0) return *this;
    copyFrom(source);
    return *this;
}

MatrixExpression& MatrixExpression::operator=(double value)
{
    // A scalar has no shape, so only storage and emptiness are checked.
    if (!hasInstance()) throw Exception(typeid(*this), "OPERAND ERROR", "This operated matrix has no instance");
    if (rows <= 0 || cols <= 0) return *this;
    fill(value);
    return *this;
}

MatrixExpression MatrixExpression::operator()(const Range& rr, const Range& cr)
{
    return MatrixExpression(*this, rr, cr, View);
}

MatrixExpression MatrixExpression::operator()(const Range& rr, int col)
{
    return MatrixExpression(*this, rr, closed(col, col), View);
}

MatrixExpression MatrixExpression::operator()(int row, const Range& cr)
{
    return MatrixExpression(*this, closed(row, row), cr, View);
}

double& MatrixExpression::operator()(int row, int col)
{
    double* first = nullptr;
    int stride = 0;
    rowAccess(first, stride);
    // An Elementwise node also reaches storage through rowAccess, but only a View allows
    // single-element access.
    if (kind != View || first == nullptr) raiseNoMemory();
    if (row < 1 || row > rows || col < 1 || col > cols)
        throw Exception(typeid(*this), "INDEX ERROR", "Matrix index out of range.");
    // Indices are relative to the block: (1, 1) is the source element at (rowLow, colLow).
    return first[static_cast<std::ptrdiff_t>(row - 1) * stride + (col - 1)];
}

Matrix& MatrixExpression::shiftCircular(int rowShift, int colShift)
{
    // A view shifts its block in place; other nodes have nothing to shift.
    if (!isView() || rows <= 0 || cols <= 0) return *this;
    // The block is copied into a matrix of its own, shifted there and copied back, so nothing
    // outside the block moves.
    Matrix block(*this);
    block.shiftCircular(rowShift, colShift);
    copyFrom(block);
    return *this;
}

Matrix& MatrixExpression::transpose()
{
    // A square view transposes its block in place; a block of another shape cannot be.
    if (!isView() || rows <= 0 || cols <= 0) return *this;
    // A non-square block would need a different shape inside its matrix, so it is refused as a
    // size mismatch.
    if (rows != cols) raiseSizeMismatch();
    Matrix block(*this);
    block.transpose();
    copyFrom(block);
    return *this;
}

Matrix& MatrixExpression::reshape(int r, int c)
{
    // A node has no storage of its own to reinterpret: only its present shape is accepted.
    if (r != rows || c != cols)
        throw Exception(typeid(*this), "EXPRESSION ERROR", "Only a matrix with its own storage can be reshaped.");
    return *this;
}

namespace {

// The operands of +, - and the elementwise product must have one shape.
void requireSameShape(const Matrix& a, const Matrix& b, const char* operation)
{
    if (a.getRows() != b.getRows() || a.getCols() != b.getCols())
        throw Exception(typeid(Matrix), "EXPRESSION ERROR",
                        std::string("Matrix size did not matched: ") + operation + " of a " + std::to_string(a.getRows()) +
                            " x " + std::to_string(a.getCols()) + " and a " + std::to_string(b.getRows()) + " x " +
                            std::to_string(b.getCols()) + " matrix.");
}

} // namespace

MatrixExpression operator+(const Matrix& a, const Matrix& b)
{
    requireSameShape(a, b, "sum");
    return MatrixExpression(a, b, MatrixExpression::Sum);
}

MatrixExpression operator-(const Matrix& a, const Matrix& b)
{
    requireSameShape(a, b, "difference");
    return MatrixExpression(a, b, MatrixExpression::Difference);
}

MatrixExpression operator*(const Matrix& a, const Matrix& b)
{
    // Elementwise on either side turns * into the element product, which needs equal shapes
    // instead of matching inner sizes.
    if (a.getKind() == MatrixExpression::Elementwise || b.getKind() == MatrixExpression::Elementwise) {
        requireSameShape(a, b, "elementwise product");
        return MatrixExpression(a, b, MatrixExpression::ElementProduct);
    }
    if (a.getCols() != b.getRows())
        throw Exception(typeid(Matrix), "EXPRESSION ERROR",
                        "Matrix size did not matched: a product needs as many columns on the left (" +
                            std::to_string(a.getCols()) + ") as rows on the right (" + std::to_string(b.getRows()) +
                            ").");
    return MatrixExpression(a, b, MatrixExpression::Product);
}

MatrixExpression operator+(const Matrix& a, double s) { return MatrixExpression(a, s, MatrixExpression::ScalarSum); }

MatrixExpression operator-(const Matrix& a, double s)
{
    return MatrixExpression(a, s, MatrixExpression::ScalarDifference);
}

MatrixExpression operator*(const Matrix& a, double s)
{
    return MatrixExpression(a, s, MatrixExpression::ScalarProduct);
}

MatrixExpression operator*(double s, const Matrix& a)
{
    // Scalar forms need no shape check; s * a and a * s build the same ScalarProduct node.
    return MatrixExpression(a, s, MatrixExpression::ScalarProduct);
}

MatrixExpression operator/(const Matrix& a, double s)
{
    return MatrixExpression(a, s, MatrixExpression::ScalarQuotient);
}

MatrixExpression operator^(const Matrix& a, double s)
{
    // An elementwise operand gets the element power at any shape; a matrix power needs a square
    // matrix.
    if (a.getKind() == MatrixExpression::Elementwise) return MatrixExpression(a, s, MatrixExpression::ElementPower);
    if (a.getRows() != a.getCols())
        throw Exception(typeid(Matrix), "EXPRESSION ERROR",
                        "Only a square matrix has a matrix power; this one is " + std::to_string(a.getRows()) + " x " +
                            std::to_string(a.getCols()) + " (use elementwise(m) ^ s for element powers).");
    return MatrixExpression(a, s, MatrixExpression::Power);
}

MatrixExpression elementwise(const Matrix& a)
{
    // A view over all of a, marked Elementwise; the const_cast lets a const matrix be viewed, and
    // writing through the view changes a.
    return MatrixExpression(const_cast<Matrix&>(a), closed(1, a.getRows()), closed(1, a.getCols()),
                            MatrixExpression::Elementwise);
}

} // namespace Lumidraft
