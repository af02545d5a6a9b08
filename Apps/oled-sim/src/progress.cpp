#include "progress.h"

#include <cmath>
#include <cstdio>

#include "program_name.h"

namespace oled_sim {

namespace {

using namespace std::chrono_literals;

constexpr auto quietStart = 2s;  // runs shorter than this show no line
constexpr auto refreshPeriod = 500ms;

std::string duration(double seconds)
{
    const auto whole = static_cast<uint64_t>(std::llround(seconds));
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

std::string progressLine(uint64_t done, uint64_t total, std::chrono::duration<double> elapsed)
{
    std::string line = "frame " + std::to_string(done) + " of " + std::to_string(total);
    if (total > 0) {
        line += " (" + std::to_string(done * 100 / total) + "%)";
    }
    const double seconds = elapsed.count();
    if (done == 0 || seconds <= 0.0) {
        return line;
    }
    const double rate = static_cast<double>(done) / seconds;
    line += ", " + std::to_string(std::llround(rate)) + " frames/s";
    if (total >= done) {
        line += ", about " + duration(static_cast<double>(total - done) / rate) + " left";
    }
    return line;
}

Progress::Progress(uint64_t totalFrames, bool enabled)
    : total_(totalFrames), enabled_(enabled), start_(std::chrono::steady_clock::now()), lastShown_(start_)
{
}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t framesDone)
{
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < quietStart || now - lastShown_ < refreshPeriod) {
        return;
    }
    lastShown_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %s\x1b[K", programName().c_str(),
                 progressLine(framesDone, total_, now - start_).c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    if (shown_) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace oled_sim
