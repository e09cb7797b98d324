// The lock window's tiled background at 3840 x 2160: from a 1 x 1 picture
// (the worst case, one tile per pixel) and from a 256 x 256 one. Each
// rendering must stay well under 100 ms; the time per rendering is reported.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "client/background_picture.h"

namespace {

using namespace orlo::client;

void BM_TiledBackground(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(qRgb(30, 90, 150));
    picture.setPixel(0, 0, qRgb(250, 250, 0));
    for (auto _ : state) {
        QImage shown = RenderBackground(picture, {3840, 2160}, PictureLayout::kTiled);
        benchmark::DoNotOptimize(shown.constBits());
        if (shown.pixel(3839 / side * side, 2159 / side * side) != qRgb(250, 250, 0))
            state.SkipWithError("tiles misplaced");
    }
}
BENCHMARK(BM_TiledBackground)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // tiling draws through a pixmap
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
