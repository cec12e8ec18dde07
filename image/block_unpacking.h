// Client memory unpacked exactly as an image block holds it (rows aligned to 4 bytes, no row
// length, skips or swaps), for the scope of one transfer, whatever state the caller left behind.
// Internal to the framework: the image's direct draw and the video-memory store both use it.
#pragma once

#include "platform/gl.h"

namespace Lumidraft::detail {

class ImageBlockUnpacking {
public:
    ImageBlockUnpacking()
    {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    ~ImageBlockUnpacking() { glPopClientAttrib(); }
    ImageBlockUnpacking(const ImageBlockUnpacking&) = delete;
    ImageBlockUnpacking& operator=(const ImageBlockUnpacking&) = delete;
};

} // namespace Lumidraft::detail
