// The decoders behind decodePicture, one per format; each takes a buffer whose signature is its own.
#pragma once

#include "image/codecs/picture_codec.h"

#include <cstdio>
#include <string>

namespace Lumidraft::files::detail {

void decodePng(const std::uint8_t* data, std::size_t size, PictureSink& sink);
void decodeJpeg(const std::uint8_t* data, std::size_t size, PictureSink& sink, const DecodeOptions& options);
// The first warning libjpeg would give while decoding the JPEG, in its words ("Corrupt JPEG data:
// 6 extraneous bytes before marker 0xd1"), or an empty string; for a decoder that reports none.
std::string jpegWarning(const std::uint8_t* data, std::size_t size);
// The error that refuses a JPEG for a warning.
PictureError refusedJpegWarning(const std::string& warning);
// Writes the whole PNG to an open file; raises PictureError.
void encodePng(std::FILE* file, const PictureFormat& format, PictureRows& rows);

} // namespace Lumidraft::files::detail
