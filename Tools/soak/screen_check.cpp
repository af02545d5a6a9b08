#include "screen_check.h"

#include "press_schedule.h"

namespace soak {

namespace {

using runner::demo::arcs;
using runner::demo::circles;
using runner::demo::lines;

using sim::Image;

bool covers(const Image& now, const Image& before)
{
    for (size_t i = 0; i < now.pixels().size(); ++i)
        if (before.pixels()[i] != 0 && now.pixels()[i] == 0) return false;
    return true;
}

bool everyRowLit(const Image& p)
{
    for (int y = 0; y < 64; ++y) {
        bool any = false;
        for (int x = 0; x < 128 && !any; ++x) any = p.at(x, y);
        if (!any) return false;
    }
    return true;
}

// One line from the top row to the bottom row: every row lit in one run of pixels,
// each run touching the one of the row above.
bool oneLineTopToBottom(const Image& p)
{
    int lastFirst = 0, lastEnd = 0;
    for (int y = 0; y < 64; ++y) {
        int first = -1, end = -1, runs = 0;
        for (int x = 0; x < 128; ++x) {
            if (!p.at(x, y)) continue;
            if (x != end) ++runs, first = x;
            end = x + 1;
        }
        if (runs != 1 || (y > 0 && (first > lastEnd || end < lastFirst))) return false;
        lastFirst = first;
        lastEnd = end;
    }
    return true;
}

// Rows 31 - d and 31 + d alike for d = 1..31 (row 63 has no partner on the panel).
bool symmetricAboutRow31(const Image& p)
{
    for (int d = 1; d <= 31; ++d)
        for (int x = 0; x < 128; ++x)
            if (p.at(x, 31 - d) != p.at(x, 31 + d)) return false;
    return true;
}

// Centre (63, 31), radius up to 20.
bool insideArcBox(const Image& p)
{
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            if (p.at(x, y) && (x < 43 || x > 83 || y < 11 || y > 51)) return false;
    return true;
}

}  // namespace

uint16_t ScreenCheck::nextArcAngle(int screen)
{
    const uint16_t angle = arcAngle_;
    if (screen == arcs) arcAngle_ = static_cast<uint16_t>(arcAngle_ + 10);
    return angle;
}

void ScreenCheck::skip(int screen)
{
    nextArcAngle(screen);
    previous_.reset();
}

std::optional<std::string> ScreenCheck::check(int screen, bool erased, const Image& sent)
{
    std::optional<std::string> problem = checkDrawn(screen, erased, nextArcAngle(screen), sent);
    previous_ = sent;
    previousScreen_ = screen;
    if (problem) *problem = "screen " + std::to_string(screen) + ": " + *problem;
    return problem;
}

std::optional<std::string> ScreenCheck::checkDrawn(int screen, bool erased, uint16_t arcStart, const Image& sent)
{
    if (runner::demo::drawsSamePictureEveryFrame(screen)) {
        std::optional<Image>& first = firstVisit_[static_cast<size_t>(screen)];
        if (!first) {
            if (sent.litCount() == 0) return "draws nothing";
            for (int other = 0; other < screenCount; ++other)
                if (firstVisit_[static_cast<size_t>(other)] == sent)
                    return "looks like screen " + std::to_string(other);
            first = sent;
        }
        if (sent != *first) return "differs from its first frame";
        return std::nullopt;
    }
    for (const std::optional<Image>& first : firstVisit_)
        if (first == sent) return "shows a fixed screen's picture";

    const bool continued = !erased && previous_ && previousScreen_ == screen;
    switch (screen) {
    case lines:
        if (!everyRowLit(sent)) return "a line screen with a row left dark";
        if (erased && !oneLineTopToBottom(sent)) return "not one line from top to bottom on a fresh line screen";
        if (continued && !covers(sent, *previous_)) return "a line screen lost pixels";
        return std::nullopt;
    case circles:
        if (sent.litCount() == 0) return std::nullopt;  // the screen starts over
        if (!symmetricAboutRow31(sent)) return "circles not centred on row 31";
        if (continued && !covers(sent, *previous_)) return "a circle screen lost pixels";
        return std::nullopt;
    case arcs:
        // No segment is drawn when the end angle's ten-degree index is not above the start's.
        if (static_cast<uint16_t>(arcStart + 270) / 10 <= arcStart / 10)
            return sent.litCount() == 0 ? std::nullopt
                                        : std::optional<std::string>("arcs drawn with the end angle wrapped");
        if (sent.litCount() == 0) return "no arcs at start angle " + std::to_string(arcStart);
        if (!insideArcBox(sent)) return "arcs outside the box of radius 20 about (63, 31)";
        if (continued && sent == *previous_) return "the arcs did not turn";
        return std::nullopt;
    default: return "no such screen";
    }
}

}  // namespace soak
