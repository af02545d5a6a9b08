// oled-sim's outputs are whole or absent: a signal ends the run at the end of a frame
// (or while it waits for a debugger) with every output complete, a failed run leaves
// none, a host firmware that ends the process leaves one line and none, and outputs
// that would block, land on one another or on a frame --png-dir writes are refused
// before the run. The firmware's printf stays off the viewer's standard output.
#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "png_image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own for each test, the current folder of the runs in it.
class Outputs : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("outputs-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Run {
        int exit;
        std::string errors;
        std::string output;
    };
    // `program` (oled-sim) in `dir` with `args`, without a display; `whileRunning` is
    // called once it has started and until it returns false.
    Run run(std::vector<std::string> args, const std::function<bool(pid_t)>& whileRunning = {},
            const std::string& program = OLED_SIM_PATH)
    {
        args.insert(args.begin(), program);
        const fs::path err = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const bool display = entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
                                 entry.starts_with("SDL_VIDEODRIVER=");
            if (!display) environment.push_back(*e);
        }
        environment.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        while (whileRunning && whileRunning(pid)) std::this_thread::sleep_for(20ms);
        // Every run ends within a bound: a hang fails the test instead of holding it.
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still running after a minute: killed";
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        const std::string errors = slurp(err);
        const std::string output = slurp(dir / "stdout.txt");
        fs::remove(err);
        fs::remove(dir / "stdout.txt");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), errors, output};
    }
    static std::string slurp(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every file left in the folder, temporaries included.
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string frameName(uint64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return name;
}

int gifPictures(const fs::path& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return -1;
    const int pictures = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return pictures;
}

TEST_F(Outputs, ASignalEndsTheRunAtAFrameWithEveryOutputWhole)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Run stopped =
            run({"--headless", "--quiet", "--frames", "1000000", "--press", "next@2", "--gif", "run.gif", "--png",
                 "last.png", "--png-dir", "frames", "--trace", "bus.trace", "--frame-times", "times.txt"},
                [&](pid_t pid) {
                    if (!fs::exists(dir / "frames" / "frame-0004.png")) return true;
                    ::kill(pid, signal);
                    return false;
                });
        EXPECT_EQ(stopped.exit, 128 + signal);
        EXPECT_EQ(std::count(stopped.errors.begin(), stopped.errors.end(), '\n'), 1) << stopped.errors;
        EXPECT_NE(stopped.errors.find(signal == SIGINT ? "SIGINT" : "SIGTERM"), std::string::npos) << stopped.errors;

        // The last frame written is the last picture, and the frame times end with it.
        uint64_t frames = 0;
        while (fs::exists(dir / "frames" / frameName(frames + 1))) ++frames;
        ASSERT_GE(frames, 4U);
        EXPECT_EQ(oled_sim::readPng(dir / "last.png"), oled_sim::readPng(dir / "frames" / frameName(frames)));
        EXPECT_GT(gifPictures(dir / "run.gif"), 1);
        std::ifstream times(dir / "times.txt");
        std::string line, lastLine;
        while (std::getline(times, line)) lastLine = line;
        EXPECT_EQ(lastLine.substr(0, lastLine.find(' ')), std::to_string(frames));
        std::ifstream trace(dir / "bus.trace", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.back(), '\n');
        for (const std::string& name : files()) EXPECT_NE(name[0], '.') << "a temporary left: " << name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// Waiting at reset for gdb, the core has run nothing: the outputs hold the glass at reset.
TEST_F(Outputs, ASignalEndsARunThatWaitsForADebugger)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Run stopped = run({"--headless", "--frames", "3", "--firmware", OLED_FIRMWARE_ELF, "--gdb", "0", "--png",
                                 "last.png", "--gif", "run.gif"},
                                [&](pid_t pid) {
                                    if (slurp(dir / "stderr.txt").find("waiting for a debugger") == std::string::npos)
                                        return true;
                                    ::kill(pid, signal);
                                    return false;
                                });
        EXPECT_EQ(stopped.exit, 128 + signal) << stopped.errors;
        const std::vector<std::string> lines = linesOf(stopped.errors);
        ASSERT_EQ(lines.size(), 2U) << stopped.errors;  // where it waits, then why it stopped
        EXPECT_EQ(lines[1], std::string("oled-sim: stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                " after frame 0; the outputs hold the run up to there");
        EXPECT_EQ(oled_sim::readPng(dir / "last.png"), sim::GlassImage{});
        EXPECT_EQ(gifPictures(dir / "run.gif"), 1);
        EXPECT_EQ(files(), (std::vector<std::string>{"last.png", "run.gif"}));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// A host build's firmware that ends the viewer's process: one line says how and in
// which frame, the run fails, and no output or temporary file is left; the frames
// --png-dir wrote before stay whole.
TEST_F(Outputs, AFirmwareThatEndsTheProcessLeavesOneLineAndNoOutput)
{
    struct End {
        std::vector<std::string> input;  // in frame 5
        const char* line;
    };
    const std::vector<End> ends{
        {{"--press", "HMI_BTN_1@5"}, "the firmware called exit(3) in frame 5"},
        {{"--hold", "HMI_SW_1@5-5"}, "the firmware called abort() (SIGABRT) in frame 5"},
        {{"--hold", "HMI_SW_2@5-5"}, "the firmware crashed (SIGFPE, a division by zero or an overflow) in frame 5"},
        {{"--hold", "HMI_SW_3@5-5"}, "the firmware crashed (SIGSEGV, a bad memory access) in frame 5"},
        {{"--hold", "HMI_SW_4@5-5"}, "the firmware crashed (SIGSEGV, a bad memory access) in frame 5"},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.line);
        std::vector<std::string> args{"--headless", "--frames",  "8",       "--png",     "last.png",
                                      "--gif",      "run.gif",   "--trace", "bus.trace", "--frame-times",
                                      "times.txt",  "--png-dir", "frames"};
        args.insert(args.end(), end.input.begin(), end.input.end());
        const Run ended = run(args, {}, ENDING_SIM_PATH);
        EXPECT_EQ(ended.exit, 1) << ended.errors;
        std::vector<std::string> viewerLines;
        for (const std::string& line : linesOf(ended.errors)) {
            if (!line.starts_with("firmware: ")) viewerLines.push_back(line);  // the firmware's printf
        }
        EXPECT_EQ(viewerLines, std::vector<std::string>{std::string("ending-test-sim: ") + end.line});
        std::vector<std::string> expected{"frames"};
        for (uint64_t frame = 1; frame <= 4; ++frame) expected.push_back(frameName(frame));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// The firmware's printf goes to standard error: standard output holds the frame times alone.
TEST_F(Outputs, FirmwareTextStaysOffTheViewersStandardOutput)
{
    const Run printing = run({"--headless", "--frames", "3", "--frame-times", "-"}, {}, ENDING_SIM_PATH);
    EXPECT_EQ(printing.exit, 0) << printing.errors;
    const std::vector<std::string> times = linesOf(printing.output);
    ASSERT_EQ(times.size(), 4U) << printing.output;  // frame 0, at reset, and three more
    for (size_t i = 0; i < times.size(); ++i) EXPECT_TRUE(times[i].starts_with(std::to_string(i) + ' ')) << times[i];
    EXPECT_EQ(linesOf(printing.errors), (std::vector<std::string>{"firmware: frame 2", "firmware: frame 3"}));
}

// Without a display and a terminal, and without --frames, the run says why it has no view.
TEST_F(Outputs, NoViewSaysWhy)
{
    const Run bare = run({}, {}, ENDING_SIM_PATH);
    EXPECT_EQ(bare.exit, 2);
    EXPECT_EQ(bare.errors,
              "ending-test-sim: no window: no display (DISPLAY is not set), and no terminal view: "
              "standard output is not a terminal: a headless run needs --frames N\n");
}

TEST_F(Outputs, AFailedRunLeavesNoOutput)
{
    // The ARM binary given too short a time without a frame: the run fails in the
    // start-up's second wait, with every output open.
    const Run failed =
        run({"--headless", "--frames", "3", "--firmware", OLED_FIRMWARE_ELF, "--hang-timeout", "0.5", "--png-dir",
             "frames", "--png", "last.png", "--gif", "run.gif", "--trace", "bus.trace", "--frame-times", "times.txt"});
    EXPECT_EQ(failed.exit, 1) << failed.errors;
    EXPECT_NE(failed.errors.find("no frame for"), std::string::npos) << failed.errors;
    EXPECT_EQ(files(), (std::vector<std::string>{"frames"}));
}

TEST_F(Outputs, RefusedBeforeTheRun)
{
    fs::create_directories(dir / "fr");
    fs::create_symlink("out.png", dir / "link.png");
    fs::create_symlink("../elsewhere.gif", dir / "fr" / "frame-0003.png");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::ofstream(dir / "fw.elf") << "not really";
    const std::vector<std::vector<std::string>> cases{
        {"--png-dir", ".", "--png", "frame-0002.png"},
        {"--png-dir", "fr", "--gif", "fr/frame-0001.png"},
        {"--png-dir", "fr", "--trace", "fr/../fr/frame-0009.png"},
        {"--png-dir", "fr", "--gif", "elsewhere.gif"},  // through fr/frame-0003.png
        {"--trace", "/dev/stdout", "--frame-times", "-"},
        {"--png", "out.png", "--gif", "link.png"},  // a symlink to an output not yet written
        {"--trace", "pipe"},
        {"--png", "pipe"},
        {"--firmware", "pipe"},
        {"--firmware", "fw.elf", "--trace", "./fw.elf"},
        {"--png", "/dev/stdout"},
        {"--png-dir", "pipe"},
        {"--expect", "1:pipe"},
        {"--expect", "1:fr"},
    };
    for (std::vector<std::string> args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + ' ';
        args.insert(args.end(), {"--headless", "--frames", "10"});
        const Run refused = run(args);
        EXPECT_EQ(refused.exit, 2) << joined << refused.errors;
        EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << joined << refused.errors;
    }
    EXPECT_EQ(run({"--headless", "--frames", "3", "--expect", "1:."}).errors,
              "oled-sim: --expect 1:.: '.' is a folder, not a picture\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"fr", "frame-0003.png", "fw.elf", "link.png", "pipe"}));
    // Frames past the run's last are no clash; the terminal takes the trace.
    EXPECT_EQ(run({"--headless", "--frames", "2", "--png-dir", "fr", "--png", "fr/frame-0004.png"}).exit, 0);
}

}  // namespace
