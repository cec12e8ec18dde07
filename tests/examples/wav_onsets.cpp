// Prints the frame at which each sound in a WAV file starts: the first frame that is not silent
// after at least 100 silent ones (or at the file's start), one a line, and the frame count last.
//   wav_onsets FILE.wav
#include "audio/wav_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wav_onsets FILE.wav\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Lumidraft::Sound::Data data;
    std::string reason;
    if (!Lumidraft::audio::readWav(bytes, data, reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    long long silent = 100;
    for (long long f = 0; f < data.frames(); ++f) {
        bool sounding = false;
        for (int c = 0; c < data.channels; ++c)
            sounding = sounding || data.samples[static_cast<std::size_t>(f * data.channels + c)] != 0.0f;
        if (sounding && silent >= 100)
            std::printf("onset %lld\n", f);
        silent = sounding ? 0 : silent + 1;
    }
    std::printf("frames %lld rate %d channels %d\n", static_cast<long long>(data.frames()), data.rate, data.channels);
    return 0;
}
