// oled-sim's outputs are whole or absent: a signal ends the run at the end of a frame
// with every output complete, a failed run leaves none, and outputs that would block,
// land on one another or on a frame --png-dir writes are refused before the run.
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
    };
    // oled-sim in `dir` with `args`; `whileRunning` is called once it has started and
    // until it returns false.
    Run run(std::vector<std::string> args, const std::function<bool(pid_t)>& whileRunning = {})
    {
        args.insert(args.begin(), OLED_SIM_PATH);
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
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        while (whileRunning && whileRunning(pid)) std::this_thread::sleep_for(20ms);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        fs::remove(err);
        fs::remove(dir / "stdout.txt");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text.str()};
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
    };
    for (std::vector<std::string> args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + ' ';
        args.insert(args.end(), {"--headless", "--frames", "10"});
        const Run refused = run(args);
        EXPECT_EQ(refused.exit, 2) << joined << refused.errors;
        EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << joined << refused.errors;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"fr", "frame-0003.png", "fw.elf", "link.png", "pipe"}));
    // Frames past the run's last are no clash; the terminal takes the trace.
    EXPECT_EQ(run({"--headless", "--frames", "2", "--png-dir", "fr", "--png", "fr/frame-0004.png"}).exit, 0);
}

}  // namespace
