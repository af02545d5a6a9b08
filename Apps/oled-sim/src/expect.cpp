#include "expect.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "output_file.h"
#include "png_image.h"

namespace oled_sim {

Expectation parseExpectation(std::string_view text)
{
    const size_t colon = text.find(':');
    const std::string item(text);
    if (colon == std::string_view::npos) {
        throw std::invalid_argument("expected FRAME:FILE.png, got '" + item + "'");
    }
    uint64_t frame = 0;
    const std::string_view number = text.substr(0, colon);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size()) {
        throw std::invalid_argument("bad frame number in '" + item + "'");
    }
    if (frame == 0) {
        throw std::invalid_argument("frames count from 1 in '" + item + "'");
    }
    if (colon + 1 == text.size()) {
        throw std::invalid_argument("no picture in '" + item + "'");
    }
    return {frame, std::string(text.substr(colon + 1))};
}

std::string diffPath(const std::string& expected)
{
    return std::filesystem::path(expected).stem().string() + ".diff.png";
}

std::vector<std::string> diffPaths(const std::vector<Expectation>& expectations)
{
    std::vector<std::string> paths;
    for (const Expectation& e : expectations) {
        const bool severalFrames = std::any_of(expectations.begin(), expectations.end(), [&](const Expectation& other) {
            return other.file == e.file && other.frame != e.frame;
        });
        paths.push_back(severalFrames ? std::filesystem::path(e.file).stem().string() + ".frame" +
                                            std::to_string(e.frame) + ".diff.png"
                                      : diffPath(e.file));
    }
    return paths;
}

void checkPictureFile(const Expectation& expectation)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(expectation.file, error);
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular) {
        return;
    }
    const std::string what = status.type() == fs::file_type::directory ? "a folder" : "not a regular file";
    throw std::invalid_argument("'" + expectation.file + "' is " + what + ", not a picture");
}

PictureChecks::PictureChecks(std::vector<Expectation> expectations, bool record)
    : expectations_(std::move(expectations)), record_(record)
{
    const std::vector<std::string> diffs = diffPaths(expectations_);
    for (size_t i = 0; i < expectations_.size(); ++i) {
        const Expectation& e = expectations_[i];
        checks_.push_back({e, record_ ? sim::GlassImage{} : readPng(e.file), std::nullopt, diffs[i]});
    }
}

void PictureChecks::frameEnded(uint64_t frame, const sim::GlassImage& glass)
{
    for (Check& check : checks_) {
        if (check.expectation.frame != frame) continue;
        check.seen = glass;
        if (record_) {
            writeWhole(check.expectation.file, [&](const std::filesystem::path& path) { writePng(path, glass, 1); });
        }
    }
}

std::vector<std::string> PictureChecks::finish() const
{
    std::vector<std::string> failures;
    for (const Check& check : checks_) {
        const Expectation& e = check.expectation;
        const std::string frame = "frame " + std::to_string(e.frame);
        if (!check.seen) {
            failures.push_back(frame + ": not reached, nothing " + (record_ ? "recorded in " : "checked against ") +
                               e.file);
            continue;
        }
        if (record_) continue;
        if (!check.expected.sameSize(*check.seen)) {
            failures.push_back(frame + ": the glass is " + check.seen->sizeText() + ", " + e.file + " is " +
                               check.expected.sizeText());
            continue;
        }
        int differing = 0;
        for (size_t i = 0; i < check.expected.pixels().size(); ++i) {
            differing += check.expected.pixels()[i] != check.seen->pixels()[i] ? 1 : 0;
        }
        if (differing == 0) continue;
        std::string& line = failures.emplace_back(frame);
        line.append(": ").append(std::to_string(differing));
        line.append(differing == 1 ? " pixel differs" : " pixels differ").append(" from ").append(e.file);
        line.append(" (").append(check.diff).append(")");
        try {
            writeDiffPng(check.diff, check.expected, *check.seen);
        } catch (const std::runtime_error& error) {
            failures.emplace_back(error.what());  // the mismatch stands, said first
        }
    }
    return failures;
}

void writeDiffPng(const std::string& path, const sim::GlassImage& expected, const sim::GlassImage& seen)
{
    constexpr Rgb dimmedLit{70, 70, 70};
    constexpr Rgb dark{0, 0, 0};
    constexpr Rgb missing{255, 48, 48};  // lit in the expected picture, dark on the glass
    constexpr Rgb extra{40, 220, 255};   // lit on the glass only
    std::vector<Rgb> pixels(expected.pixels().size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool want = expected.pixels()[i] != 0;
        const bool got = seen.pixels()[i] != 0;
        pixels[i] = want == got ? (want ? dimmedLit : dark) : (want ? missing : extra);
    }
    const auto width = static_cast<uint32_t>(expected.width());
    const auto height = static_cast<uint32_t>(expected.height());
    writeWhole(path, [&](const std::filesystem::path& temporary) { writeRgbPng(temporary, pixels, width, height); });
}

}  // namespace oled_sim
