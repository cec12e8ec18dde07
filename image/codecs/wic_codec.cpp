// PNG and JPEG on Windows through the Windows Imaging Component, the system's own decoders and
// PNG encoder (no library to ship beside the program). Samples are taken in the pixel format the
// decoder gives, in the file's own depth (16-bit stays 16-bit), and unpacked here: palettes
// expanded, sub-byte levels stretched, channels put in the order the images keep. WIC's format
// converters are not asked for any of that, since they differ between systems (wine's refuses
// indexed to 24-bit BGR, which Windows performs); they serve only a format this does not know.
#include "image/codecs/codecs.h"

#include <windows.h>
#include <wincodec.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace Lumidraft::files::detail {

namespace {

template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (p_)
            p_->Release();
    }
    T** out() { return &p_; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for the calls of one decode or encode, whatever the thread had set up before.
class ComSession {
public:
    ComSession() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComSession()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    HRESULT result_;
};

std::string hresultText(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("Windows Imaging Component error ") + code;
}

void check(HRESULT hr, const char* what)
{
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
    if (FAILED(hr))
        throw PictureError(std::string(what) + hresultText(hr) + ")");
}

void createFactory(Com<IWICImagingFactory>& factory)
{
    const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr))
        throw PictureError("the Windows Imaging Component is not available (" + hresultText(hr) + ")");
}

// Errors by which WIC says it cannot do something, as opposed to a file it cannot read.
bool unsupported(HRESULT hr)
{
    return hr == static_cast<HRESULT>(0x88982F81) ||  // WINCODEC_ERR_UNSUPPORTEDOPERATION
           hr == static_cast<HRESULT>(0x88982F80) ||  // WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT
           hr == static_cast<HRESULT>(0x88982F50) ||  // WINCODEC_ERR_COMPONENTNOTFOUND
           hr == static_cast<HRESULT>(0x88982F8B) ||  // WINCODEC_ERR_UNSUPPORTEDVERSION
           hr == E_NOTIMPL;
}

// Checks a call on the file's pixels: a refusal is reported as what it is, anything else as damage.
void checkDecode(HRESULT hr, const std::string& damaged)
{
    if (SUCCEEDED(hr))
        return;
    if (!unsupported(hr))
        check(hr, damaged.c_str());
    throw PictureError("this system's Windows Imaging Component cannot do what the picture needs (" + hresultText(hr) +
                       ")");
}

// How the samples of one WIC pixel format become the samples a sink takes.
enum class Unpack {
    copy,      // already in the sink's form
    grayBits,  // 1, 2 or 4 bits a level, stretched to 8
    indexed,   // 1, 2, 4 or 8 bits an index into the palette
    swap8,     // BGR or BGRA, 8 bits a sample
    dropPad8,  // BGRX, 8 bits a sample
    swap16,    // BGR or BGRA, 16 bits a sample
};

struct Source {
    const GUID* format;
    int bits;     // per pixel, as WIC stores it
    int channels; // given to the sink (indexed: 3, or 4 with transparency)
    int depth;    // of the samples given to the sink
    Unpack how;
};

const Source sources[] = {
    {&GUID_WICPixelFormatBlackWhite, 1, 1, 8, Unpack::grayBits},
    {&GUID_WICPixelFormat2bppGray, 2, 1, 8, Unpack::grayBits},
    {&GUID_WICPixelFormat4bppGray, 4, 1, 8, Unpack::grayBits},
    {&GUID_WICPixelFormat8bppGray, 8, 1, 8, Unpack::copy},
    {&GUID_WICPixelFormat16bppGray, 16, 1, 16, Unpack::copy},
    {&GUID_WICPixelFormat1bppIndexed, 1, 3, 8, Unpack::indexed},
    {&GUID_WICPixelFormat2bppIndexed, 2, 3, 8, Unpack::indexed},
    {&GUID_WICPixelFormat4bppIndexed, 4, 3, 8, Unpack::indexed},
    {&GUID_WICPixelFormat8bppIndexed, 8, 3, 8, Unpack::indexed},
    {&GUID_WICPixelFormat24bppRGB, 24, 3, 8, Unpack::copy},
    {&GUID_WICPixelFormat24bppBGR, 24, 3, 8, Unpack::swap8},
    {&GUID_WICPixelFormat32bppBGR, 32, 3, 8, Unpack::dropPad8},
    {&GUID_WICPixelFormat32bppRGBA, 32, 4, 8, Unpack::copy},
    {&GUID_WICPixelFormat32bppBGRA, 32, 4, 8, Unpack::swap8},
    {&GUID_WICPixelFormat48bppRGB, 48, 3, 16, Unpack::copy},
    {&GUID_WICPixelFormat48bppBGR, 48, 3, 16, Unpack::swap16},
    {&GUID_WICPixelFormat64bppRGBA, 64, 4, 16, Unpack::copy},
    {&GUID_WICPixelFormat64bppBGRA, 64, 4, 16, Unpack::swap16},
};

const Source* sourceFor(const WICPixelFormatGUID& format)
{
    for (const Source& s : sources)
        if (IsEqualGUID(format, *s.format))
            return &s;
    return nullptr;
}

bool isCmyk(const WICPixelFormatGUID& format)
{
    return IsEqualGUID(format, GUID_WICPixelFormat32bppCMYK) || IsEqualGUID(format, GUID_WICPixelFormat64bppCMYK);
}

// The palette as 8-bit RGBA, 256 entries: indices past the file's palette give opaque black,
// as they do off Windows.
std::vector<std::uint8_t> paletteOf(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                                    const std::string& damaged)
{
    Com<IWICPalette> palette;
    check(factory->CreatePalette(palette.out()), damaged.c_str());
    checkDecode(frame->CopyPalette(palette.get()), damaged);
    UINT count = 0;
    checkDecode(palette->GetColorCount(&count), damaged);
    std::vector<WICColor> colors(count);
    UINT got = 0;
    if (count > 0)
        checkDecode(palette->GetColors(count, colors.data(), &got), damaged);
    std::vector<std::uint8_t> rgba(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        const WICColor c = static_cast<UINT>(i) < got ? colors[i] : 0xFF000000u; // 0xAARRGGBB
        rgba[4 * i] = static_cast<std::uint8_t>(c >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(c);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(c >> 24);
    }
    return rgba;
}

// One row of WIC's pixels into the sink's samples (out holds width x channels samples).
void unpackRow(const Source& source, int channels, const std::uint8_t* in, std::uint8_t* out, std::size_t width,
               const std::vector<std::uint8_t>& palette)
{
    const auto bitsAt = [&](std::size_t x) {
        const std::size_t bit = x * source.bits;
        return (in[bit / 8] >> (8 - source.bits - bit % 8)) & ((1 << source.bits) - 1);
    };
    switch (source.how) {
    case Unpack::copy:
        std::memcpy(out, in, width * channels * (source.depth / 8));
        break;
    case Unpack::grayBits: {
        const int top = (1 << source.bits) - 1;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(bitsAt(x) * 255 / top);
        break;
    }
    case Unpack::indexed:
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(out + x * channels, &palette[4 * bitsAt(x)], channels);
        break;
    case Unpack::swap8:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + x * channels;
            std::uint8_t* q = out + x * channels;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            if (channels == 4)
                q[3] = p[3];
        }
        break;
    case Unpack::dropPad8:
        for (std::size_t x = 0; x < width; ++x) {
            out[3 * x] = in[4 * x + 2];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x];
        }
        break;
    case Unpack::swap16: {
        const auto* p = reinterpret_cast<const std::uint16_t*>(in);
        auto* q = reinterpret_cast<std::uint16_t*>(out);
        for (std::size_t x = 0; x < width; ++x, p += channels, q += channels) {
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            if (channels == 4)
                q[3] = p[3];
        }
        break;
    }
    }
}

std::uint32_t big32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n)
{
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int b = 0; b < 8; ++b)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int clampedSize(std::uint32_t v)
{
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The PNG's chunk structure: every length inside the file and every CRC right, the header first,
// the end chunk present. WIC reads only as far as the pixels need, so without this a file cut
// short or altered after its pixels would load here and be refused by the other builds. Gives the
// format the header announces (in the channels it decodes to) for the size check.
PictureFormat checkPngChunks(const std::uint8_t* data, std::size_t size)
{
    const auto damaged = [](const std::string& why) { return PictureError("the PNG file is damaged (" + why + ")"); };
    PictureFormat format;
    int colorType = 0;
    bool transparency = false;
    for (std::size_t at = 8;;) {
        if (size - at < 12)
            throw damaged("the file ends before the picture does");
        const std::uint32_t length = big32(data + at);
        if (length > size - at - 12)
            throw damaged("the file ends before the picture does");
        const std::uint8_t* type = data + at + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (crc32(type, length + 4) != big32(type + 4 + length))
            throw damaged(name + ": CRC error");
        if (at == 8) {
            if (name != "IHDR" || length != 13)
                throw damaged("it does not begin with its header");
            format.width = clampedSize(big32(type + 4));
            format.height = clampedSize(big32(type + 8));
            format.bitDepth = type[12] == 16 ? 16 : 8;
            colorType = type[13];
        }
        if (name == "tRNS")
            transparency = true;
        if (name == "IEND")
            break;
        at += 12 + length;
    }
    const bool alpha = (colorType & 4) != 0 || transparency;
    format.channels = alpha ? 4 : (colorType & 2) ? 3 : 1;
    return format;
}

// The JPEG's frame header, found by walking its markers: the size for the check before decoding.
PictureFormat checkJpegHeader(const std::uint8_t* data, std::size_t size)
{
    const PictureError ended("the JPEG file is damaged (Premature end of JPEG file)");
    for (std::size_t at = 2;;) {
        if (at >= size)
            throw ended;
        if (data[at] != 0xFF)
            throw PictureError("the JPEG file is damaged (no marker where one belongs)");
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at + 3 > size)
            throw ended;
        const int marker = data[at++];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            throw PictureError("the JPEG file is damaged (no frame header before the picture data)");
        const std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
        if (length < 2 || length > size - at)
            throw ended;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8)
                throw PictureError("the JPEG file is damaged (a frame header too short)");
            PictureFormat format;
            format.height = (data[at + 3] << 8) | data[at + 4];
            format.width = (data[at + 5] << 8) | data[at + 6];
            format.channels = data[at + 7] == 1 ? 1 : 3;
            format.bitDepth = 8;
            return format;
        }
        at += length;
    }
}

void decodeWithWic(const std::uint8_t* data, std::size_t size, PictureSink& sink, const char* kind,
                   bool acceptJpegWarnings)
{
    const std::string damaged = std::string("the ") + kind + " file is damaged (";
    if (size > UINT_MAX)
        throw PictureError(damaged + "larger than 4 GB)");
    // The size is checked from the header before WIC, which may allocate the whole picture as it
    // opens the file.
    const bool png = std::string(kind) == "PNG";
    const PictureFormat announced = png ? checkPngChunks(data, size) : checkJpegHeader(data, size);
    sink.accept(announced);
    // WIC reports no warnings: the damage libjpeg would warn about is looked for here, once the
    // size is known to be one an image can take.
    if (!png && !acceptJpegWarnings) {
        const std::string warning = jpegWarning(data, size);
        if (!warning.empty())
            throw refusedJpegWarning(warning);
    }
    ComSession session;
    Com<IWICImagingFactory> factory;
    createFactory(factory);
    Com<IWICStream> stream;
    check(factory->CreateStream(stream.out()), damaged.c_str());
    check(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)), damaged.c_str());
    Com<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
          damaged.c_str());
    Com<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.out()), damaged.c_str());
    UINT width = 0, height = 0;
    check(frame->GetSize(&width, &height), damaged.c_str());
    WICPixelFormatGUID source{};
    check(frame->GetPixelFormat(&source), damaged.c_str());
    if (isCmyk(source))
        throw PictureError("it is a CMYK JPEG; JPEGs are read in grey or RGB only");
    // A format this does not know is converted by WIC to 8-bit BGRA, if this system can.
    const Source* known = sourceFor(source);
    Com<IWICBitmapSource> converted;
    IWICBitmapSource* pixels = frame.get();
    if (!known) {
        known = sourceFor(GUID_WICPixelFormat32bppBGRA);
        checkDecode(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.out()), damaged);
        pixels = converted.get();
    }
    int channels = known->channels;
    std::vector<std::uint8_t> palette;
    if (known->how == Unpack::indexed) {
        palette = paletteOf(factory.get(), frame.get(), damaged);
        // A PNG has an alpha channel when it has a tRNS chunk, whatever its entries hold, as off
        // Windows; WIC also gives grey with a transparent level as a palette.
        bool alpha = announced.channels == 4;
        if (!png)
            for (std::size_t i = 3; i < palette.size(); i += 4)
                alpha = alpha || palette[i] != 255;
        channels = alpha ? 4 : 3;
    }
    if (png && channels != announced.channels)
        throw PictureError("this system's Windows Imaging Component gives the PNG in " + std::to_string(channels) +
                           " channels where the file has " + std::to_string(announced.channels));

    PictureFormat format;
    format.width = width > INT_MAX ? INT_MAX : static_cast<int>(width);
    format.height = height > INT_MAX ? INT_MAX : static_cast<int>(height);
    format.channels = channels;
    format.bitDepth = known->depth;
    sink.accept(format);

    const std::size_t stride = (static_cast<std::size_t>(width) * known->bits + 7) / 8;
    if (stride * height > UINT_MAX)
        throw PictureError(std::string("the picture is too large to decode here (") + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels)");
    std::vector<std::uint8_t> buffer(stride * height);
    checkDecode(pixels->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(buffer.size()), buffer.data()),
                damaged);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels * (known->depth / 8);
    std::vector<std::uint8_t> scratch(rowBytes);
    sink.begin();
    for (UINT y = 0; y < height; ++y) {
        std::uint8_t* direct = sink.rowTarget(static_cast<int>(y));
        unpackRow(*known, channels, buffer.data() + stride * y, direct ? direct : scratch.data(), width, palette);
        if (!direct)
            sink.row(static_cast<int>(y), scratch.data());
    }
}

} // namespace

void decodePng(const std::uint8_t* data, std::size_t size, PictureSink& sink)
{
    decodeWithWic(data, size, sink, "PNG", false);
}

void decodeJpeg(const std::uint8_t* data, std::size_t size, PictureSink& sink, const DecodeOptions& options)
{
    decodeWithWic(data, size, sink, "JPEG", options.acceptJpegWarnings);
}

namespace {

const char* const writeFailed = "the PNG file could not be written (";

// The whole PNG in memory. fileOrder16 hands the encoder 16-bit samples big-endian, for an encoder
// that copies them to the file as they come.
std::vector<std::uint8_t> encodeToMemory(IWICImagingFactory* factory, const PictureFormat& format, PictureRows& rows,
                                         bool fileOrder16)
{
    Com<IStream> stream;
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), writeFailed);
    Com<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), writeFailed);
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), writeFailed);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.out(), options.out()), writeFailed);
    check(frame->Initialize(options.get()), writeFailed);
    check(frame->SetSize(static_cast<UINT>(format.width), static_cast<UINT>(format.height)), writeFailed);
    const bool wide = format.bitDepth == 16;
    const WICPixelFormatGUID wanted =
        format.channels == 1   ? (wide ? GUID_WICPixelFormat16bppGray : GUID_WICPixelFormat8bppGray)
        : format.channels == 3 ? (wide ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppBGR)
                               : (wide ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA);
    WICPixelFormatGUID given = wanted;
    check(frame->SetPixelFormat(&given), writeFailed);
    if (!IsEqualGUID(given, wanted))
        throw PictureError(std::string(writeFailed) + "the encoder does not take this pixel format)");
    const std::size_t stride = static_cast<std::size_t>(format.width) * format.channels * (wide ? 2 : 1);
    std::vector<std::uint8_t> row(stride);
    for (int y = 0; y < format.height; ++y) {
        std::memcpy(row.data(), rows.row(y), stride);
        if (!wide && format.channels > 1)
            for (std::size_t i = 0; i < stride; i += format.channels)
                std::swap(row[i], row[i + 2]);
        if (wide && fileOrder16)
            for (std::size_t i = 0; i < stride; i += 2)
                std::swap(row[i], row[i + 1]);
        check(frame->WritePixels(1, static_cast<UINT>(stride), static_cast<UINT>(stride), row.data()), writeFailed);
    }
    check(frame->Commit(), writeFailed);
    check(encoder->Commit(), writeFailed);

    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.get(), &memory), writeFailed);
    STATSTG stat{};
    check(stream->Stat(&stat, STATFLAG_NONAME), writeFailed);
    const auto* encoded = static_cast<const std::uint8_t*>(GlobalLock(memory));
    if (!encoded)
        throw PictureError(std::string(writeFailed) + "its memory could not be read)");
    std::vector<std::uint8_t> bytes(encoded, encoded + static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return bytes;
}

class ProbePixel final : public PictureRows {
public:
    const void* row(int) override { return samples_; }

private:
    const std::uint16_t samples_[4] = {0x0102, 0x0102, 0x0102, 0x0102};
};

// Whether this system's PNG encoder takes 16-bit samples in the file's byte order rather than in
// the native order its decoder gives them (encoders differ here): found once per channel count by
// encoding one pixel and decoding it again.
bool encoderTakesFileOrder(IWICImagingFactory* factory, int channels)
{
    static int known[5] = {}; // 0 not yet known, 1 native order, 2 file order
    if (!known[channels]) {
        PictureFormat format;
        format.width = format.height = 1;
        format.channels = channels;
        format.bitDepth = 16;
        ProbePixel pixel;
        std::vector<std::uint8_t> png = encodeToMemory(factory, format, pixel, false);
        Com<IWICStream> stream;
        check(factory->CreateStream(stream.out()), writeFailed);
        check(stream->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size())), writeFailed);
        Com<IWICBitmapDecoder> decoder;
        check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
              writeFailed);
        Com<IWICBitmapFrameDecode> frame;
        check(decoder->GetFrame(0, frame.out()), writeFailed);
        std::uint16_t back[4] = {};
        check(frame->CopyPixels(nullptr, sizeof back, sizeof back, reinterpret_cast<BYTE*>(back)), writeFailed);
        known[channels] = back[0] == 0x0201 ? 2 : 1;
    }
    return known[channels] == 2;
}

} // namespace

void encodePng(std::FILE* file, const PictureFormat& format, PictureRows& rows)
{
    ComSession session;
    Com<IWICImagingFactory> factory;
    createFactory(factory);
    const bool fileOrder = format.bitDepth == 16 && encoderTakesFileOrder(factory.get(), format.channels);
    const std::vector<std::uint8_t> bytes = encodeToMemory(factory.get(), format, rows, fileOrder);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw PictureError(std::string(writeFailed) + "the file could not be written)");
}

} // namespace Lumidraft::files::detail
