#include "gif_recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "output_file.h"
#include "png_image.h"

namespace oled_sim {

namespace {

constexpr uint64_t nsPerCs = 10'000'000;
constexpr int defaultDelayCs = 20;  // a frame of the loop lasts about 0.2 s

// Centiseconds from the start, rounded to the nearest.
uint64_t toCs(uint64_t ns) { return (ns + nsPerCs / 2) / nsPerCs; }

struct Box {
    int left, top, right, bottom;  // inclusive, panel pixels
};

// The smallest box holding every pixel that differs; none when the images are equal.
std::optional<Box> changedBox(const sim::GlassImage& before, const sim::GlassImage& after)
{
    std::optional<Box> box;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.at(x, y) == after.at(x, y)) {
                continue;
            }
            if (!box) {
                box = Box{x, y, x, y};
            } else {
                box->left = std::min(box->left, x);
                box->right = std::max(box->right, x);
                box->bottom = y;
            }
        }
    }
    return box;
}

}  // namespace

GifRecorder::GifRecorder(const std::filesystem::path& path, int scale, int glassWidth, int glassHeight)
    : path_(path), scale_(scale), screen_(glassWidth, glassHeight), output_(std::make_unique<OutputFile>(path))
{
    // Opened here, not by giflib, which would make the file readable by its owner only.
    const int fd = ::open(output_->temporary().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    int error = 0;
    gif_ = EGifOpenFileHandle(fd, &error);
    if (gif_ == nullptr) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path.string() + ": " + GifErrorString(error));
    }
    EGifSetGifVersion(gif_, true);
    const std::array<GifColorType, 2> colours{GifColorType{0, 0, 0}, GifColorType{255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours.data());
    const int described = EGifPutScreenDesc(gif_, glassWidth * scale, glassHeight * scale, 1, 0, map);
    GifFreeMapObject(map);
    if (described == GIF_ERROR) {
        fail("screen descriptor");
    }
    // Loop for ever (the NETSCAPE2.0 application extension).
    const std::array<GifByteType, 3> loop{1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, loop.data()) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        fail("loop extension");
    }
}

GifRecorder::~GifRecorder()
{
    if (gif_ != nullptr) {
        EGifCloseFile(gif_, nullptr);
    }
}

void GifRecorder::fail(const char* what)
{
    const int error = gif_->Error;
    EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    throw std::runtime_error("cannot write " + path_.string() + " (" + what + "): " + GifErrorString(error));
}

void GifRecorder::addFrame(const sim::GlassImage& glass, uint64_t timeNs)
{
    if (!glass.sameSize(screen_)) {
        throw std::invalid_argument("a " + glass.sizeText() + " frame in a GIF of a " + screen_.sizeText() + " glass");
    }
    if (!pending_) {
        pending_ = glass;
        pendingNs_ = firstNs_ = timeNs;
        return;
    }
    lastFrameNs_ = timeNs - pendingNs_;
    pendingNs_ = timeNs;
    if (glass == *pending_) {
        return;
    }
    const uint64_t endCs = toCs(timeNs - firstNs_);
    if (endCs > writtenCs_) {
        writeFor(*pending_, endCs - writtenCs_);
        writtenCs_ = endCs;
    }
    pending_ = glass;
}

void GifRecorder::finish()
{
    if (gif_ == nullptr) {
        return;
    }
    if (pending_) {
        // The last picture stands from when it first appeared through the end of the
        // last frame, which lasts as long as the frame before it.
        const uint64_t lastFrameCs = lastFrameNs_ > 0 ? toCs(lastFrameNs_) : defaultDelayCs;
        const uint64_t endCs = toCs(pendingNs_ - firstNs_) + lastFrameCs;
        writeFor(*pending_, std::max<uint64_t>(endCs - std::min(endCs, writtenCs_), 1));
    }
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed == GIF_ERROR) {
        throw std::runtime_error("cannot write " + path_.string() + ": " + GifErrorString(error));
    }
    output_->commit();
}

void GifRecorder::writeFor(const sim::GlassImage& glass, uint64_t delayCs)
{
    // A frame's delay field holds at most 655.35 s: a picture that stood longer is
    // written again (an empty change) for the rest.
    constexpr uint64_t longestCs = 65535;
    while (delayCs > longestCs) {
        write(glass, static_cast<int>(longestCs));
        delayCs -= longestCs;
    }
    write(glass, static_cast<int>(delayCs));
}

void GifRecorder::write(const sim::GlassImage& glass, int delayCs)
{
    // Each frame after the first replaces only the box that changed and leaves the
    // rest of the previous frame in place.
    Box box{0, 0, glass.width() - 1, glass.height() - 1};
    if (written_) {
        box = changedBox(*written_, glass).value_or(Box{0, 0, 0, 0});
    }
    written_ = glass;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delayCs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    std::array<GifByteType, 4> extension{};
    const size_t length = EGifGCBToExtension(&control, extension.data());
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension.data()) == GIF_ERROR) {
        fail("frame timing");
    }

    const int width = (box.right - box.left + 1) * scale_;
    const int height = (box.bottom - box.top + 1) * scale_;
    if (EGifPutImageDesc(gif_, box.left * scale_, box.top * scale_, width, height, false, nullptr) == GIF_ERROR) {
        fail("image descriptor");
    }
    const auto pixels = scaledPixels(glass, scale_, 1, 0);
    const size_t stride = static_cast<size_t>(glass.width() * scale_);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const auto* row =
            pixels.data() + static_cast<size_t>(box.top * scale_ + y) * stride + static_cast<size_t>(box.left * scale_);
        std::copy(row, row + width, line.begin());
        if (EGifPutLine(gif_, line.data(), width) == GIF_ERROR) {
            fail("pixels");
        }
    }
}

}  // namespace oled_sim
