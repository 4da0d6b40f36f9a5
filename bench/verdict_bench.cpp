// verdict_bench.cpp - the whole verdict (finding and judging the cards,
// not reading the file) on one core: a 3840 x 2160 desktop screenshot with
// ZantBug's window scaled to 150% among other windows, and a bare 234 x 111
// client area.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "card/card_picture.h"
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
    const zantbug::MonoPicture &card = zantbug::CardPicture();
    RgbImage img(zantbug::kClientWidth, zantbug::kClientHeight);
    Fill(img, 0, 0, img.width, img.height, 0xFFFFFF);
    for (int left : {0, zantbug::kRightCardX})
        for (int y = 0; y < card.height; y++)
            for (int x = 0; x < card.width; x++)
                img.SetPixel(left + x, y, card.Black(x, y) ? 0x00FF00 : 0xFF0000);
    return img;
}

RgbImage Desktop4K()
{
    RgbImage d(3840, 2160);
    for (int y = 0; y < d.height; y++)
        for (int x = 0; x < d.width; x++)
            d.SetPixel(x, y, uint32_t(0x20 + y * 0x40 / d.height) << 8 | uint32_t(0x60 + x * 0x40 / d.width));
    const uint32_t clients[] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0x202020, 0xF0F0F0};
    for (int k = 0; k < 10; k++) {
        int x = 100 + (k * 733) % 3200, y = 80 + (k * 419) % 1700, w = 300 + (k * 97) % 500, h = 200 + (k * 61) % 300;
        Fill(d, x, y, w, h, 0xF0F0F0);
        Fill(d, x + 1, y + 1, w - 2, 34, 0x2B5797);
        Fill(d, x + 12, y + 46, w - 24, h - 58, clients[k % 5]);
        for (int line = 0; line < (h - 80) / 24; line++)
            Fill(d, x + 30, y + 60 + line * 24, 40 + (line * 53) % (w - 100), 10, 0x000000);
    }
    RgbImage client = Client();
    cv::Mat src(client.height, client.width, CV_8UC3, client.rgb.data()), big;
    cv::resize(src, big, cv::Size(351, 167), 0, 0, cv::INTER_LINEAR);
    int x0 = 2231, y0 = 1304;
    Fill(d, x0 - 12, y0 - 46, big.cols + 24, big.rows + 58, 0xF0F0F0);
    Fill(d, x0 - 11, y0 - 45, big.cols + 22, 34, 0x2B5797);
    for (int y = 0; y < big.rows; y++)
        for (int x = 0; x < big.cols; x++) {
            const uint8_t *p = big.ptr<uint8_t>(y) + 3 * x;
            d.SetPixel(x0 + x, y0 + y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return d;
}

void Judge(benchmark::State &state, const RgbImage &img)
{
    cv::setNumThreads(1);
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

}  // namespace

BENCHMARK_MAIN();
