// What the run's records cost, against the same work without them, in the same run:
// - a demo-like frame (clear, 100 squares, flip, on the scripted machine with Mesa's software
//   renderer drawing on the calling thread) with the timing log on, against the same frame with
//   it off; process CPU time, so the log's writer thread is counted (goal: at most 1.02);
// - DataFile::row with 10 values against one plain write of the same text to a file opened the
//   same way (goal: at most 1.5; a row costs about a microsecond, far below a frame). Beside it,
//   without a goal, what formatting the text alone adds to the write.
// This machine's speed drifts by a tenth and more from one tenth of a second to the next, as
// much as either goal allows, so both are measured in short alternating batches (the order
// turned round every pair) and each goal is met on the median of the pairs' ratios.
#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "files/csv_text.h"
#include "platform/gl.h"
#include "records/data_file.h"

#include "bench/bench_canvas.h"
#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

using Lumidraft::Canvas;
using Lumidraft::Color;
using Lumidraft::DataFile;
using Lumidraft::Rectangle;

const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("lumidraft-data-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

Canvas& canvas() { return Lumidraft::bench::scriptedCanvas(); }

// CPU time in nanoseconds, of the whole process (the timing log's writer thread included) or of
// the calling thread alone.
double cpuNs(bool wholeProcess)
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (wholeProcess)
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    else
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ns = [](const FILETIME& f) { return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) * 100; };
    return ns(kernel) + ns(user);
#else
    timespec now{};
    ::clock_gettime(wholeProcess ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
#endif
}

struct FrameTimes {
    std::vector<double> plain, logged; // ns per frame, one entry per batch
};

// Batches of frames with the timing log off and on in turn. Opening a log (a file and a writer
// thread) and closing it (the CSV and its picture) happen outside the timed frames; every flip of
// a logged batch adds its row, and the process's CPU time counts the writer thread.
constexpr int framesPerBatch = 4;

FrameTimes framesAgainstLogged(int pairs, int frames)
{
    Canvas& c = canvas();
    static Lumidraft::bench::DemoSquares squares;
    const Color grey(0.5);
    FrameTimes times;
    auto batch = [&](bool logged, int index) {
        if (logged)
            c.logTiming((scratch() / ("timing-" + std::to_string(index) + ".csv")).string());
        const double start = cpuNs(true);
        for (int f = 0; f < frames; ++f) {
            Lumidraft::ActiveCanvas::clear(grey);
            for (Rectangle& r : squares.rects)
                r.draw();
            c.tag("frame"); // as an experiment tags its phases, on both sides
            Lumidraft::ActiveCanvas::flip(0);
            glFinish();
        }
        (logged ? times.logged : times.plain).push_back((cpuNs(true) - start) / frames);
        if (logged)
            c.logTiming("");
    };
    batch(false, -1); // the renderer's first frames compile its shaders: not measured
    times.plain.clear();
    for (int p = 0; p < pairs; ++p)
        for (const std::size_t logged : Lumidraft::bench::roundOrder(p, 2))
            batch(logged == 1, p);
    return times;
}

// The same values each time, so both sides write the very same text.
void writeRow(DataFile& data)
{
    data.row({{"trial", 12}, {"block", 3}, {"contrast", 0.25}, {"orientation", 45.0}, {"key", "rightArrow"},
              {"rt_ms", 512.3}, {"correct", 1}, {"stimulus", "gabor, large"}, {"sf", 2.5},
              {"phase", 0.7853981633974483}});
}

const std::string& rowText()
{
    static const std::string text = [] {
        const auto path = (scratch() / "row-text.csv").string();
        {
            DataFile data(path);
            writeRow(data);
        }
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string all(4096, '\0');
        all.resize(std::fread(all.data(), 1, all.size(), f));
        std::fclose(f);
        return all.substr(all.find('\n') + 1); // the row without the header
    }();
    return text;
}

// A file opened as DataFile opens its CSV, and one plain write to it.
int openPlain(const std::string& path)
{
#if defined(_WIN32)
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

long writePlain(int fd, const char* text, std::size_t size)
{
#if defined(_WIN32)
    return ::_write(fd, text, static_cast<unsigned>(size));
#else
    return static_cast<long>(::write(fd, text, size));
#endif
}

void closePlain(int fd)
{
#if defined(_WIN32)
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// The row's text made by the calls DataFile makes, in a fixed order with the types known (no
// fields to build, no names to check), then one write: what formatting alone adds.
void fixedWrite(int fd)
{
    char text[512];
    using Lumidraft::files::writeCsvField, Lumidraft::files::writeInteger, Lumidraft::files::writeReal;
    char* at = text;
    at = writeInteger(at, 12), *at++ = ',';
    at = writeInteger(at, 3), *at++ = ',';
    at = writeReal(at, 0.25), *at++ = ',';
    at = writeReal(at, 45.0), *at++ = ',';
    at = writeCsvField(at, "rightArrow"), *at++ = ',';
    at = writeReal(at, 512.3), *at++ = ',';
    at = writeInteger(at, 1), *at++ = ',';
    at = writeCsvField(at, "gabor, large"), *at++ = ',';
    at = writeReal(at, 2.5), *at++ = ',';
    at = writeReal(at, 0.7853981633974483), *at++ = '\n';
    benchmark::DoNotOptimize(writePlain(fd, text, static_cast<std::size_t>(at - text)));
}

struct RowTimes {
    std::vector<double> row, plain, fixed; // ns per call, one entry per batch
};

// Batches of rows, plain writes and fixed-call writes in turn, the order turned round every
// batch, each batch's thread CPU time divided by its calls.
RowTimes rowsAgainstWrites(int batches)
{
    constexpr int calls = 64;
    const auto rowsPath = (scratch() / "rows.csv").string();
    const std::string& text = rowText();
    RowTimes times;
    {
        DataFile data(rowsPath);
        writeRow(data); // the header goes with the first row
        const int plain = openPlain((scratch() / "plain.csv").string());
        const int fixed = openPlain((scratch() / "fixed.csv").string());
        auto batch = [&](int which) {
            const double start = cpuNs(false);
            for (int k = 0; k < calls; ++k) {
                if (which == 0)
                    writeRow(data);
                else if (which == 1)
                    benchmark::DoNotOptimize(writePlain(plain, text.data(), text.size()));
                else
                    fixedWrite(fixed);
            }
            const double ns = (cpuNs(false) - start) / calls;
            (which == 0 ? times.row : which == 1 ? times.plain : times.fixed).push_back(ns);
        };
        for (int b = 0; b < batches; ++b)
            for (const std::size_t which : Lumidraft::bench::roundOrder(b, 3))
                batch(static_cast<int>(which));
        closePlain(plain);
        closePlain(fixed);
    }
    for (const char* name : {"rows.csv", "plain.csv", "fixed.csv", "rows.json"})
        std::filesystem::remove(scratch() / name);
    return times;
}

std::vector<double> pairRatios(const std::vector<double>& numerator, const std::vector<double>& denominator)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < numerator.size() && i < denominator.size(); ++i)
        if (denominator[i] > 0)
            ratios.push_back(numerator[i] / denominator[i]);
    return ratios;
}

} // namespace

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // Mesa's software renderer on the calling thread: the frame's whole cost in one place, the
    // same on both sides.
    ::setenv("LP_NUM_THREADS", "0", 0);
#endif
    benchmark::Initialize(&argc, argv);
    const FrameTimes frames = framesAgainstLogged(60, framesPerBatch);
    using Lumidraft::bench::median;
    const double frameRatio = median(pairRatios(frames.logged, frames.plain));
    const RowTimes rows = rowsAgainstWrites(3000);
    const double rowRatio = median(pairRatios(rows.row, rows.plain));
    std::printf("frames: %zu batches of %d frames each side, median ns per frame: logged %.0f, plain %.0f\n",
                frames.plain.size(), framesPerBatch, median(frames.logged), median(frames.plain));
    std::printf("  frame logged / plain, ratio of the totals: %.3f\n",
                std::accumulate(frames.logged.begin(), frames.logged.end(), 0.0) /
                    std::accumulate(frames.plain.begin(), frames.plain.end(), 0.0));
    std::printf("rows: %zu batches of 64 calls each, median ns per call: row %.0f, plain write %.0f, fixed calls %.0f\n",
                rows.row.size(), median(rows.row), median(rows.plain), median(rows.fixed));
    std::printf("  row / plain write, ratio of the totals: %.3f\n",
                std::accumulate(rows.row.begin(), rows.row.end(), 0.0) /
                    std::accumulate(rows.plain.begin(), rows.plain.end(), 0.0));
    std::printf("  the row's text formatted by fixed calls, then written / plain write: %.3f (no goal)\n",
                median(pairRatios(rows.fixed, rows.plain)));
    // The goal lines: ours and the baseline are medians per frame or call; the goal is met on the
    // median of the batch pairs' ratios, which printGoal recomputes from ours / baseline only
    // approximately, so both sides are scaled to give exactly that ratio.
    const double framePlainNs = median(frames.plain);
    const double rowPlainNs = median(rows.plain);
    Lumidraft::bench::printGoal("demo-like frame, timing log on / off (process CPU)",
                                framePlainNs * frameRatio / 1e3, framePlainNs / 1e3, "us", 1.02);
    Lumidraft::bench::printGoal("DataFile::row of 10 values / one plain write of its text (CPU)",
                                rowPlainNs * rowRatio / 1e3, rowPlainNs / 1e3, "us", 1.5);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
    return 0;
}
