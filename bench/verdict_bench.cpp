// verdict_bench.cpp - zantbug-verdict's cost.
//
// In process, on one thread: the whole verdict (finding and judging the
// cards, not reading the file) on a 3840 x 2160 desktop screenshot with
// ZantBug's window scaled to 150% among other windows, and on a bare
// 234 x 111 client area.
//
// As a user runs it: the whole zantbug-verdict process on the PNG of that
// desktop, and of a 7680 x 4320 one with the window at 300%, against
// png_decode_floor, a C program that only decodes the same file with
// libpng. Both are run in turn; the counters are the medians of their wall
// times and peak resident memory (the child's ru_maxrss), and their ratios.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "card/card_picture.h"
#include "verdict/image_file.h"
#include "verdict/parallel.h"
#include "verdict/verdict.h"

namespace {

using zantbug::verdict::RgbImage;

void Fill(RgbImage &img, int x, int y, int w, int h, uint32_t colour)
{
    for (int j = std::max(y, 0); j < std::min(y + h, img.height); j++)
        for (int i = std::max(x, 0); i < std::min(x + w, img.width); i++)
            img.SetPixel(i, j, colour);
}

// The client area a correct platform shows.
RgbImage Client()
{
    RgbImage img(zantbug::kClientWidth, zantbug::kClientHeight);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            img.SetPixel(x, y, zantbug::ExpectedClientColour(x, y));
    return img;
}

// A desktop of w x h with ten windows on it and ZantBug's, its client area
// resized smoothly to `scale`, at (x0, y0).
RgbImage Desktop(int w, int h, double scale, int x0, int y0)
{
    RgbImage d(w, h);
    for (int y = 0; y < d.height; y++)
        for (int x = 0; x < d.width; x++)
            d.SetPixel(x, y, uint32_t(0x20 + y * 0x40 / d.height) << 8 | uint32_t(0x60 + x * 0x40 / d.width));
    const uint32_t clients[] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0x202020, 0xF0F0F0};
    for (int k = 0; k < 10; k++) {
        double f = w / 3840.0;
        int x = int((100 + (k * 733) % 3200) * f), y = int((80 + (k * 419) % 1700) * f);
        int ww = int((300 + (k * 97) % 500) * f), wh = int((200 + (k * 61) % 300) * f);
        Fill(d, x, y, ww, wh, 0xF0F0F0);
        Fill(d, x + 1, y + 1, ww - 2, 34, 0x2B5797);
        Fill(d, x + 12, y + 46, ww - 24, wh - 58, clients[k % 5]);
        for (int line = 0; line < (wh - 80) / 24; line++)
            Fill(d, x + 30, y + 60 + line * 24, 40 + (line * 53) % (ww - 100), 10, 0x000000);
    }
    RgbImage client = Client();
    cv::Mat src(client.height, client.width, CV_8UC3, client.rgb.data()), big;
    cv::resize(src, big, cv::Size(int(client.width * scale + 0.5), int(client.height * scale + 0.5)), 0, 0,
               cv::INTER_LINEAR);
    Fill(d, x0 - 12, y0 - 46, big.cols + 24, big.rows + 58, 0xF0F0F0);
    Fill(d, x0 - 11, y0 - 45, big.cols + 22, 34, 0x2B5797);
    for (int y = 0; y < big.rows; y++)
        for (int x = 0; x < big.cols; x++) {
            const uint8_t *p = big.ptr<uint8_t>(y) + 3 * x;
            d.SetPixel(x0 + x, y0 + y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return d;
}

RgbImage Desktop4K() { return Desktop(3840, 2160, 1.5, 2231, 1304); }

void Judge(benchmark::State &state, const RgbImage &img)
{
    zantbug::verdict::SetThreads(1);
    zantbug::verdict::Verdict v = zantbug::verdict::Judge(img);
    if (v.outcome != zantbug::verdict::Outcome::Pass) {
        state.SkipWithError("the benchmark's screenshot does not pass");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(zantbug::verdict::Judge(img));
}

void BM_Verdict_Desktop3840x2160_Window150(benchmark::State &state)
{
    static const RgbImage img = Desktop4K();
    Judge(state, img);
}
BENCHMARK(BM_Verdict_Desktop3840x2160_Window150)->Unit(benchmark::kMillisecond);

void BM_Verdict_ClientArea234x111(benchmark::State &state)
{
    static const RgbImage img = Client();
    Judge(state, img);
}
BENCHMARK(BM_Verdict_ClientArea234x111)->Unit(benchmark::kMillisecond);

// ---- the whole process against decoding alone --------------------------------------

struct Run {
    double ms = 0;
    double mb = 0;  // peak resident memory
    int status = -1;
};

// Runs exe on file and says how long it took and its peak memory. This is
// done from a fresh, small process (this program exec'd again with
// --measure): a child forked from the benchmark, which holds the 8K
// screenshot, would count the benchmark's memory as its own, as the peak
// resident memory of a process includes what it was forked with.
Run Measure(const char *exe, const char *file)
{
    Run r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Quiet: the sentences are not what is measured.
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(exe, exe, file, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid)
        return r;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.mb = use.ru_maxrss / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Run RunProcess(const char *exe, const std::string &file)
{
    Run r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "verdict_bench", "--measure", exe, file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char text[128] = {};
    size_t got = 0;
    ssize_t n;
    while (got + 1 < sizeof text && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0)
        got += size_t(n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (std::sscanf(text, "%lf %lf %d", &r.ms, &r.mb, &r.status) != 3)
        r.status = -1;
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void AgainstDecoding(benchmark::State &state, const RgbImage &img, const std::string &name)
{
    std::string file = "/tmp/verdict_bench-" + std::to_string(getpid()) + "-" + name + ".png";
    if (!zantbug::verdict::WritePng(file, img)) {
        state.SkipWithError("cannot write the screenshot");
        return;
    }
    std::vector<double> decodeMs, decodeMb, verdictMs, verdictMb;
    for (auto _ : state) {
        Run d = RunProcess(DECODE_FLOOR_EXE, file), v = RunProcess(VERDICT_EXE, file);
        if (d.status != 0 || v.status != 0) {
            state.SkipWithError("the decode failed, or the screenshot does not pass");
            break;
        }
        decodeMs.push_back(d.ms);
        decodeMb.push_back(d.mb);
        verdictMs.push_back(v.ms);
        verdictMb.push_back(v.mb);
    }
    unlink(file.c_str());
    double dms = Median(decodeMs), vms = Median(verdictMs), dmb = Median(decodeMb), vmb = Median(verdictMb);
    state.counters["decode_ms"] = dms;
    state.counters["verdict_ms"] = vms;
    state.counters["time_ratio"] = dms > 0 ? vms / dms : 0;
    state.counters["decode_MB"] = dmb;
    state.counters["verdict_MB"] = vmb;
    state.counters["memory_ratio"] = dmb > 0 ? vmb / dmb : 0;
}

void BM_Process_Desktop3840x2160_Window150_AgainstDecoding(benchmark::State &state)
{
    static const RgbImage img = Desktop4K();
    AgainstDecoding(state, img, "4k");
}
BENCHMARK(BM_Process_Desktop3840x2160_Window150_AgainstDecoding)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_Process_Desktop7680x4320_Window300_AgainstDecoding(benchmark::State &state)
{
    static const RgbImage img = Desktop(7680, 4320, 3, 4470, 2610);
    AgainstDecoding(state, img, "8k");
}
BENCHMARK(BM_Process_Desktop7680x4320_Window300_AgainstDecoding)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--measure") {
        Run r = Measure(argv[2], argv[3]);
        std::printf("%.3f %.3f %d\n", r.ms, r.mb, r.status);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
