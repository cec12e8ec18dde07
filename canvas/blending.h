// The blend factors every translucent drawing uses: a colour of alpha a covers a fraction a of
// what lies below it. The buffer's own alpha is composited the same way (a + below x (1 - a)), so
// a translucent stroke over an opaque picture leaves it opaque, which a compositing window
// system shows as it is rather than partly see-through.
#pragma once

namespace Lumidraft::detail {

// Sets the blend factors (blending itself is switched on or off by the caller): colour by source
// alpha and one minus source alpha, alpha by one and one minus source alpha. A context older than
// OpenGL 1.4 has no separate factors and gets source alpha, one minus source alpha for both.
void setAlphaBlendFactors();

} // namespace Lumidraft::detail
