// paint_bench.cpp - the paint path against its floors: BitBlt of a card,
// a whole PaintCards on the headless display, LoadBitmapA of a card.
//
// Each measured operation has a floor beside it, the least memory traffic
// that could produce the same bytes:
//   BitBlt 71x96 mono to 32-bit   memcpy of the 71*96*4 destination bytes
//   PaintCards, erase included    fill of the client area, the two cards'
//                                 rows copied in, and the client area copied
//                                 once to the display
//   LoadBitmapA of one card       a new block of the card's 96*12 bit bytes
//                                 copied out of the resource, freed again
// After the run one line per pair gives the ratio to the floor, a figure
// with no target: a paint happens once per exposure, and what users feel is
// start-up and memory (startup_bench).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "base/region.h"
#include "base/surface.h"
#include "gdi32/gdi_internal.h"
#include "zantbug.h"

namespace {

constexpr int kCardW = 71;
constexpr int kCardH = 96;
constexpr int kClientW = 234;
constexpr int kClientH = 111;
constexpr size_t kCardBytes = size_t(kCardW) * kCardH * 4;

// ---- BitBlt ---------------------------------------------------------------------

void BM_Floor_Memcpy71x96(benchmark::State &state)
{
    std::vector<uint8_t> src(kCardBytes, 0x5A), dst(kCardBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kCardBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCardBytes));
}
BENCHMARK(BM_Floor_Memcpy71x96);

// The card from the program's resources into a window-sized surface, as
// PaintCards draws it: surface DC clipped to the whole client area, text
// and background colours set, SRCCOPY.
void BM_BitBlt_Card71x96(benchmark::State &state)
{
    w32::Surface surface;
    surface.Resize(kClientW, kClientH);
    w32::Region clip;
    clip.Add(RECT{0, 0, kClientW, kClientH});
    HDC hdc = w32::gdi::CreateSurfaceDC(&surface, clip);
    HBITMAP hbm = LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCE(IDB_CARD_RSV00));
    HDC hdcMem = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(hdcMem, hbm);
    SetBkColor(hdc, CARD_FACE);
    SetTextColor(hdc, CARD_INK);
    if (!hdc || !hbm || !hdcMem) {
        state.SkipWithError("could not set up the DCs");
        return;
    }
    for (auto _ : state) {
        BitBlt(hdc, 0, 0, kCardW, kCardH, hdcMem, 0, 0, SRCCOPY);
        benchmark::DoNotOptimize(surface.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCardBytes));
    SelectObject(hdcMem, old);
    DeleteDC(hdcMem);
    DeleteObject(hbm);
    w32::gdi::ReleaseSurfaceDC(hdc);
}
BENCHMARK(BM_BitBlt_Card71x96);

// ---- PaintCards -----------------------------------------------------------------

void BM_Floor_PaintCards(benchmark::State &state)
{
    static_assert(sizeof(wchar_t) == sizeof(uint32_t));
    std::vector<uint32_t> surface(size_t(kClientW) * kClientH), shown(surface.size());
    std::vector<uint32_t> card(size_t(kCardW) * kCardH, 0xFF0000);
    // Sizes the compiler cannot see, so that these are glibc's vectorised
    // calls and not inline string instructions, which are slower here.
    size_t clientW = kClientW, cardBytes = kCardW * 4;
    benchmark::DoNotOptimize(clientW);
    benchmark::DoNotOptimize(cardBytes);
    for (auto _ : state) {
        // Row by row, as any rectangle of a wider surface is; wmemset is
        // glibc's fill of 32-bit units (wchar_t here).
        for (int y = 0; y < kClientH; y++)
            std::wmemset(reinterpret_cast<wchar_t *>(&surface[size_t(y) * kClientW]), wchar_t(0xFFFFFF), clientW);
        for (int left : {0, RIGHT_CARD_X})
            for (int y = 0; y < kCardH; y++)
                std::memcpy(&surface[size_t(y) * kClientW + left], &card[size_t(y) * kCardW], cardBytes);
        for (int y = 0; y < kClientH; y++)
            std::memcpy(&shown[size_t(y) * kClientW], &surface[size_t(y) * kClientW], clientW * 4);
        benchmark::DoNotOptimize(shown.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_PaintCards);

// The program's own class and window procedure on the headless display:
// each iteration invalidates the whole client area (with erase) and paints
// it through UpdateWindow, so it is BeginPaint, the erase, both blits,
// EndPaint and the driver's present. The procedure is MainWndProc behind a
// counter of WM_PAINTs.
long g_paints;

// MainWndProc, counting the paints it is sent.
LRESULT CALLBACK CountingWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        g_paints++;
    return MainWndProc(hwnd, message, wParam, lParam);
}

void BM_PaintCards_Headless(benchmark::State &state)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountingWndProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "ZantBug";
    RegisterClassA(&wc);  // fails harmlessly when an earlier round registered it
    HWND hwnd = CreateWindowExA(WS_EX_LEFT, "ZantBug", "ZANT Bug", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 250, 150, NULL, NULL, wc.hInstance, NULL);
    if (!hwnd) {
        state.SkipWithError("could not create the window");
        return;
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    long before = g_paints;
    for (auto _ : state) {
        InvalidateRect(hwnd, NULL, TRUE);
        UpdateWindow(hwnd);
    }
    // 1 when every iteration painted: what was timed is a real paint.
    state.counters["paints_per_iter"] = double(g_paints - before) / double(state.iterations());
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PaintCards_Headless);

// ---- LoadBitmapA ----------------------------------------------------------------

void BM_Floor_LoadBitmap(benchmark::State &state)
{
    constexpr size_t kBits = 12 * kCardH;  // 71 bits padded to 32-bit rows
    std::vector<uint8_t> resource(kBits, 0xA5);
    for (auto _ : state) {
        void *p = std::malloc(kBits);
        benchmark::DoNotOptimize(p);
        std::memcpy(p, resource.data(), kBits);
        benchmark::ClobberMemory();
        std::free(p);
    }
}
BENCHMARK(BM_Floor_LoadBitmap);

void BM_LoadBitmapA_Card(benchmark::State &state)
{
    HINSTANCE hinst = GetModuleHandleA(NULL);
    for (auto _ : state) {
        HBITMAP hbm = LoadBitmapA(hinst, MAKEINTRESOURCE(IDB_CARD_RSV00));
        benchmark::DoNotOptimize(hbm);
        DeleteObject(hbm);
    }
}
BENCHMARK(BM_LoadBitmapA_Card);

// ---- ratios -----------------------------------------------------------------------

// The console output as usual, and each benchmark's time per iteration kept
// for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own console output.
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            std::string name = r.run_name.function_name;
            double ns = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    median_[name] = ns;
            } else {
                last_[name] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Time per iteration: the median of the repetitions when there were
    // several, else the one run; 0 when the benchmark did not run.
    double Ns(const std::string &name) const
    {
        if (auto it = median_.find(name); it != median_.end())
            return it->second;
        auto it = last_.find(name);
        return it == last_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> median_, last_;
};

void PrintRatio(const RatioReporter &rep, const char *what, const char *bench, const char *floor, double target)
{
    double t = rep.Ns(bench), f = rep.Ns(floor);
    if (t <= 0 || f <= 0)
        return;
    std::printf("%-34s %9.1f ns, floor %8.1f ns: %6.2fx the floor", what, t, f, t / f);
    if (target > 0)
        std::printf(" (target %.1fx): %s", target, t / f <= target ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // The program's window lives on the headless display, with no script.
    setenv("W32_DRIVER", "headless", 1);
    unsetenv("W32_HEADLESS_SCRIPT");
    unsetenv("W32_HEADLESS_TRACE");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    PrintRatio(reporter, "BitBlt 71x96 mono -> 32-bit", "BM_BitBlt_Card71x96", "BM_Floor_Memcpy71x96", 0);
    PrintRatio(reporter, "PaintCards, headless, erase incl.", "BM_PaintCards_Headless", "BM_Floor_PaintCards", 0);
    PrintRatio(reporter, "LoadBitmapA of one card", "BM_LoadBitmapA_Card", "BM_Floor_LoadBitmap", 0);
    return 0;
}
