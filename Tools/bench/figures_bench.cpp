// What the figures cost on the host: a long line, a circle, the arc screen's four arcs,
// and the sine and cosine the arcs spend their time in.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "OLED.h"
#include "OLED_trig.h"

namespace {

void lineOf127Pixels(benchmark::State& state)
{
    for (auto _ : state) OLED_DrawLine(0, 0, 126, 63, WHITE);
    state.SetItemsProcessed(state.iterations() * 127);
}
BENCHMARK(lineOf127Pixels);

void circleOfRadius20(benchmark::State& state)
{
    for (auto _ : state) OLED_DrawCircle(63, 31, 20, WHITE);
}
BENCHMARK(circleOfRadius20);

// The arc screen's frame: four 270-degree arcs of 27 chords each.
void arcScreenFourArcs(benchmark::State& state)
{
    for (auto _ : state) {
        for (const uint8_t radius : {uint8_t{5}, uint8_t{10}, uint8_t{15}, uint8_t{20}})
            OLED_DrawArc(63, 31, radius, 0, 270, WHITE);
    }
    state.SetItemsProcessed(state.iterations() * 4 * 28);  // end points
}
BENCHMARK(arcScreenFourArcs);

// Angles across the arc's whole range, 0 to 1144 radians.
std::vector<float> sampleAngles()
{
    std::vector<float> angles;
    for (int i = 0; i < 1024; ++i) angles.push_back(static_cast<float>(i * 1.1178));
    return angles;
}

// One end point's worth: both offsets at radius 20.
void ourEndPointOffsets(benchmark::State& state)
{
    const std::vector<float> angles = sampleAngles();
    for (auto _ : state) {
        for (float a : angles) {
            int32_t dx, dy;
            OLED_ArcOffsets(a, 20, &dx, &dy);
            benchmark::DoNotOptimize(dx);
            benchmark::DoNotOptimize(dy);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size()));
}
BENCHMARK(ourEndPointOffsets);

void librarySinAndCos(benchmark::State& state)
{
    const std::vector<float> angles = sampleAngles();
    for (auto _ : state) {
        for (float a : angles) {
            benchmark::DoNotOptimize(std::sin(static_cast<double>(a)));
            benchmark::DoNotOptimize(std::cos(static_cast<double>(a)));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size()));
}
BENCHMARK(librarySinAndCos);

}  // namespace
