// Dot fields: many round or square dots of one size drawn on the current canvas in one batch,
// in one colour or a colour each, with exact pixel coverage.
#pragma once

#include "geometry/color.h"
#include "geometry/point.h"

#include <span>

namespace Lumidraft {

enum class DotShape { square, round };

// Draws dot k at (x[k], y[k]) (or centres[k]), in canvas coordinates where integers name pixel
// centres, as drawPoint's do; later dots cover earlier ones. A dot of size s covers pixel (i, j)
// when, with u = i - x and v = j - y,
//   square: -s/2 <= u < s/2 and -s/2 <= v < s/2   (s x s pixels for a whole s, wherever it lies)
//   round:  u^2 + v^2 < (s/2)^2                     (pixel centres strictly inside the circle)
// Colours blend as every drawing does; an opaque square dot of a whole size gives exactly the
// pixels drawRect gives. The tests are made in single precision: coordinates are exact to about
// 1e-4 pixel across a 2048-pixel canvas. A size of 0 draws nothing.
//
// Everything is checked before anything is drawn. Raises Exception (Canvas, "ARGUMENT ERROR")
// when the arrays differ in length, an array of non-zero length has no data, the size is negative
// or not finite, or a position or colour component is not finite; (Canvas, "API ERROR") when no
// canvas is open; and (Canvas, "API ERROR") when the context has no OpenGL 2.0 shaders.
void drawDots(std::span<const double> x, std::span<const double> y, double size, const Color& color,
              DotShape shape = DotShape::round);
void drawDots(std::span<const double> x, std::span<const double> y, double size, std::span<const Color> colors,
              DotShape shape = DotShape::round);
void drawDots(std::span<const Point> centres, double size, const Color& color, DotShape shape = DotShape::round);
void drawDots(std::span<const Point> centres, double size, std::span<const Color> colors,
              DotShape shape = DotShape::round);

} // namespace Lumidraft
