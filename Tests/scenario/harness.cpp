#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "OLED.h"
#include "frame.h"
#include "png_image.h"

extern char** environ;

namespace scenario {

namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path newRunDir()
{
    static std::atomic<int> count{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("scenario-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "frames");
    return dir;
}

// Runs the program with stdin from /dev/null and stdout, stderr into files.
int spawn(const std::vector<std::string>& argv, const std::filesystem::path& out, const std::filesystem::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TraceEvent parseTraceLine(const std::string& line)
{
    std::istringstream in(line);
    TraceEvent event{};
    std::string kind;
    in >> event.us >> kind;
    if (kind == "i2c") {
        event.i2c = true;
        std::string address, ack, byte;
        in >> address >> ack;
        event.address = static_cast<uint8_t>(std::stoul(address, nullptr, 16));
        event.ack = ack == "ack";
        while (in >> byte) {
            event.bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
        }
    } else if (kind == "pin") {
        std::string pin;
        in >> pin >> event.level;
        event.port = pin.at(0);
        event.pin = std::stoi(pin.substr(1));
    } else {
        throw std::runtime_error("bad trace line: " + line);
    }
    return event;
}

std::string frameName(uint64_t f)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(f));
    return name;
}

}  // namespace

SimRun::SimRun(std::vector<std::string> args, Outputs outputs) : dir_(newRunDir())
{
    std::vector<std::string> argv{OLED_SIM_PATH, "--headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (outputs.pictures) {
        argv.insert(argv.end(), {"--png-dir", (dir_ / "frames").string(), "--png", (dir_ / "last.png").string()});
    }
    if (outputs.trace) {
        argv.insert(argv.end(),
                    {"--trace", (dir_ / "trace").string(), "--frame-times", (dir_ / "frame-times").string()});
    }
    exitCode_ = spawn(argv, dir_ / "stdout", dir_ / "stderr");
    stdout_ = slurp(dir_ / "stdout");
    stderr_ = slurp(dir_ / "stderr");
    if (outputs.trace && exitCode_ == 0) {
        std::ifstream trace(dir_ / "trace");
        for (std::string line; std::getline(trace, line);) {
            trace_.push_back(parseTraceLine(line));
        }
        std::ifstream times(dir_ / "frame-times");
        uint64_t frame = 0, us = 0;
        while (times >> frame >> us) {
            if (frame != frameEnds_.size()) {
                throw std::runtime_error("frame times out of order");
            }
            frameEnds_.push_back(us);
        }
    }
}

SimRun::~SimRun() { std::filesystem::remove_all(dir_); }

bool SimRun::hasFrame(uint64_t f) const { return std::filesystem::exists(dir_ / "frames" / frameName(f)); }

GlassImage SimRun::frame(uint64_t f) const { return oled_sim::readPng(dir_ / "frames" / frameName(f)); }

GlassImage SimRun::last() const { return oled_sim::readPng(dir_ / "last.png"); }

std::vector<TraceEvent> SimRun::eventsOfFrame(uint64_t f) const
{
    std::vector<TraceEvent> events;
    if (f == 0 || f >= frameEnds_.size()) {
        return events;
    }
    for (const TraceEvent& e : trace_) {
        if (e.us > frameEnds_[f - 1] && e.us <= frameEnds_[f]) {
            events.push_back(e);
        }
    }
    return events;
}

// ---- pictures ------------------------------------------------------------------------

GlassImage drawn(const std::function<void()>& draw)
{
    OLED_Fill(BLACK);
    draw();
    return test_support::sentFrame();
}

GlassImage inverted(const GlassImage& glass)
{
    GlassImage out(glass.width(), glass.height());
    for (size_t i = 0; i < out.pixels().size(); ++i) {
        out.pixels()[i] = glass.pixels()[i] == 0 ? 1 : 0;
    }
    return out;
}

GlassImage combined(const GlassImage& a, const GlassImage& b)
{
    GlassImage out(a.width(), a.height());
    for (size_t i = 0; i < out.pixels().size(); ++i) {
        out.pixels()[i] = a.pixels()[i] | b.pixels()[i];
    }
    return out;
}

bool blank(const GlassImage& glass) { return glass.litCount() == 0; }

namespace {

std::filesystem::path goldenPath(const std::string& name)
{
    return std::filesystem::path(GOLDEN_DIR) / (name + ".txt");
}

}  // namespace

bool recordingGolden()
{
    const char* record = std::getenv("OLED_RECORD_GOLDEN");
    return record != nullptr && std::string(record) == "1";
}

GlassImage golden(const std::string& name)
{
    const auto path = goldenPath(name);
    if (!std::filesystem::exists(path)) {
        throw std::runtime_error("no golden picture " + path.string() + " (record it with OLED_RECORD_GOLDEN=1)");
    }
    try {
        return GlassImage::fromPicture(slurp(path));
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
}

void recordGolden(const std::string& name, const GlassImage& glass)
{
    std::ofstream out(goldenPath(name));
    out << glass.picture();
    if (!out) {
        throw std::runtime_error("cannot write " + goldenPath(name).string());
    }
}

GlassImage bannerScreen() { return golden("banner"); }
GlassImage fontScreen() { return golden("fonts"); }
GlassImage rectangleScreen() { return golden("rectangles"); }
GlassImage polylineScreen() { return golden("polyline"); }

GlassImage circles(int firstCall, int lastCall)
{
    return drawn([=] {
        for (int call = firstCall; call <= lastCall; ++call) {
            OLED_DrawCircle(static_cast<uint8_t>(2 * (call - 1)), 31, static_cast<uint8_t>(call), WHITE);
        }
    });
}

GlassImage arcScreen(uint16_t startAngle)
{
    return drawn([=] {
        for (uint8_t radius = 5; radius <= 20; radius = static_cast<uint8_t>(radius + 5)) {
            OLED_DrawArc(63, 31, radius, startAngle, static_cast<uint16_t>(startAngle + 270), WHITE);
        }
    });
}

bool addsOneLine(const GlassImage& before, const GlassImage& after)
{
    for (int x1 = 0; x1 < GlassImage::defaultWidth; ++x1) {
        if (!after.at(x1, 0)) {
            continue;
        }
        for (int x2 = 0; x2 < GlassImage::defaultWidth; ++x2) {
            if (!after.at(x2, GlassImage::defaultHeight - 1)) {
                continue;
            }
            const GlassImage line =
                drawn([=] { OLED_DrawLine(static_cast<uint8_t>(x1), 0, static_cast<uint8_t>(x2), 63, WHITE); });
            if (combined(before, line) == after) {
                return true;
            }
        }
    }
    return false;
}

std::string describe(const GlassImage& actual, const GlassImage& expected)
{
    return "\nactual:\n" + actual.picture() + "expected:\n" + expected.picture();
}

}  // namespace scenario
