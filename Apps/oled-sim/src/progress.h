// A progress line for long headless runs on standard error, redrawn in place: the
// frames done, the speed and the time left. Short runs show nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace oled_sim {

// "frame 1200 of 90000 (1%), 30012 frames/s, about 3 s left"
std::string progressLine(uint64_t done, uint64_t total, std::chrono::duration<double> elapsed);

class Progress {
public:
    // Shows nothing unless `enabled`.
    Progress(uint64_t totalFrames, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(uint64_t framesDone);
    // Takes the line away again.
    void finish();

private:
    uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace oled_sim
