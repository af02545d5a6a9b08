// An animated GIF of a run, each frame shown as long as it stood on the glass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "sim/oled_panel.h"

struct GifFileType;

namespace oled_sim {

class OutputFile;

class GifRecorder {
public:
    // Opens the file, under a temporary name until finish(), for frames of a glass of
    // glassWidth x glassHeight pixels (128 x 64 unless told); throws
    // std::runtime_error when it cannot. A recorder destroyed unfinished leaves
    // nothing behind.
    GifRecorder(const std::filesystem::path& path, int scale, int glassWidth = sim::GlassImage::defaultWidth,
                int glassHeight = sim::GlassImage::defaultHeight);
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // The glass as it appeared at `timeNs` (simulated). A frame is written once the
    // next one arrives, which tells how long it stood; frames that change nothing
    // lengthen the one before. Every frame is of the size given when opening.
    void addFrame(const sim::GlassImage& glass, uint64_t timeNs);
    // Writes the last picture and closes the file. It stands until the end of the
    // last frame, which lasts as long as the frame before it.
    void finish();

private:
    void writeFor(const sim::GlassImage& glass, uint64_t delayCs);
    void write(const sim::GlassImage& glass, int delayCs);
    void fail(const char* what);

    std::filesystem::path path_;
    int scale_;
    sim::GlassImage screen_;  // the size of every frame
    std::unique_ptr<OutputFile> output_;
    GifFileType* gif_ = nullptr;
    std::optional<sim::GlassImage> pending_;
    uint64_t pendingNs_ = 0;
    uint64_t firstNs_ = 0;
    uint64_t writtenCs_ = 0;                  // centiseconds of the frames written so far
    uint64_t lastFrameNs_ = 0;                // how long the latest frame stood
    std::optional<sim::GlassImage> written_;  // what a viewer shows after the frames written
};

}  // namespace oled_sim
