// Instructions per pixel of the figures and of text on the host, counted by callgrind:
// a 127-pixel line, a radius-20 circle wholly on the panel, and the banner's three
// lines of 11x18 text. Run as it is, it runs itself again under valgrind's callgrind
// and prints the figures; it needs valgrind installed.
//   cmake --preset bench && cmake --build --preset bench --target pixel-cost
//   build/bench/Tools/bench/pixel-cost
#include <valgrind/callgrind.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OLED.h"

I2C_HandleTypeDef hi2c1;

extern "C" {
void HAL_Delay(uint32_t) {}
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef*, uint16_t, uint16_t, uint16_t, uint8_t*, uint16_t, uint32_t)
{
    return HAL_OK;
}
}

namespace {

constexpr int repeats = 1000;

struct Figure {
    const char* name;
    double goal;    // instructions per pixel
    double before;  // measured the same way on the pixel-by-pixel routes
    long pixels;    // per drawing
    void (*draw)();
};

// Pixel writes of the circle's walk: four per pass.
long circlePixels(int radius)
{
    int x = -radius, y = 0, error = 2 - 2 * radius;
    long pixels = 0;
    do {
        pixels += 4;
        int error2 = error;
        if (error2 <= y) {
            ++y;
            error += 2 * y + 1;
            if (-x == y && error2 <= x) error2 = 0;
        }
        if (error2 > x) {
            ++x;
            error += 2 * x + 1;
        }
    } while (x <= 0);
    return pixels;
}

void drawLine() { OLED_DrawLine(0, 0, 126, 63, WHITE); }
void drawCircle() { OLED_DrawCircle(63, 31, 20, WHITE); }
void drawBanner()
{
    OLED_SetCursor(25, 5);
    OLED_WriteString("Morvane", Font_11x18, WHITE);
    OLED_SetCursor(36, 23);
    OLED_WriteString("Pavik", Font_11x18, WHITE);
    OLED_SetCursor(3, 41);
    OLED_WriteString("Quintaframe", Font_11x18, WHITE);
}

const Figure figures[] = {
    {"line, 127 pixels", 30, 44.4, 127, drawLine},
    {"circle, radius 20", 31, 39.6, circlePixels(20), drawCircle},
    {"text, per glyph-cell pixel", 29, 24.9, 23L * 11 * 18, drawBanner},
};

// Inside callgrind: each figure's repeats, then a dump of the counts named after it.
void measure()
{
    for (const Figure& f : figures) {
        f.draw();  // warm: first calls and page faults
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < repeats; ++i) f.draw();
        CALLGRIND_DUMP_STATS_AT(f.name);
    }
}

// The instruction total of a callgrind dump ("totals: N" or "summary: N").
long long dumpTotal(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::atoll(line.c_str() + line.find(':') + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (RUNNING_ON_VALGRIND) {
        measure();
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s (no arguments; runs itself under valgrind --tool=callgrind)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pixel-cost." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "valgrind --tool=callgrind --callgrind-out-file=" + (dir / "cg.out").string() + " " +
                                std::filesystem::canonical("/proc/self/exe").string() + " >" + (dir / "log").string() +
                                " 2>&1";
    const int status = std::system(command.c_str());
    int failed = 0;
    if (status != 0) {
        std::fprintf(stderr, "pixel-cost: valgrind failed (is it installed?), see %s\n", (dir / "log").c_str());
        return 1;
    }
    std::printf("host instructions per pixel (callgrind, %d drawings each)\n", repeats);
    std::printf("%-28s %8s %8s %8s\n", "figure", "now", "goal", "before");
    for (size_t i = 0; i < std::size(figures); ++i) {
        const long long total = dumpTotal(dir / ("cg.out." + std::to_string(i + 1)));
        if (total < 0) {
            std::fprintf(stderr, "pixel-cost: no callgrind dump for %s in %s\n", figures[i].name, dir.c_str());
            return 1;
        }
        const double perPixel =
            static_cast<double>(total) / (static_cast<double>(repeats) * static_cast<double>(figures[i].pixels));
        failed += perPixel > figures[i].goal;
        std::printf("%-28s %8.1f %8.1f %8.1f%s\n", figures[i].name, perPixel, figures[i].goal, figures[i].before,
                    perPixel > figures[i].goal ? "  OVER GOAL" : "");
    }
    std::filesystem::remove_all(dir);
    std::printf("goals: %s\n", failed == 0 ? "met" : "NOT MET");
    return 0;
}
