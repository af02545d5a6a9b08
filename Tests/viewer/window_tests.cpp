// oled-sim's window on a virtual X display (Xvfb): keys pressed with xdotool reach the
// firmware, and the panel in the window shows what a headless run of the same presses
// writes as its PNG. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
// After gtest and the viewer's headers: Xlib defines macros (None, Status, ...) that
// they use as names.
// clang-format off
#include "png_image.h"
#include "sdl_view.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each wait is bounded: an ASan build starts the viewer in a few seconds, many more
// on a machine shared with other builds; these leave room for that and still fail
// in about a minute at most.
constexpr auto serverStartLimit = 15s;
constexpr auto windowLimit = 30s;
constexpr auto pictureLimit = 30s;
constexpr auto exitLimit = 20s;
constexpr auto pollPeriod = 50ms;

std::optional<std::filesystem::path> onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t begin = 0; begin <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', begin), dirs.size());
        const auto candidate = std::filesystem::path(dirs.substr(begin, end - begin)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

bool waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(pollPeriod);
    }
    return done();
}

// A child process, killed and reaped if still running when it goes out of scope, and
// killed too if this test dies first. Its output goes to `outputFd` (or nowhere).
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment,
          const std::filesystem::path& directory = {}, int outputFd = -1, int keepFd = -1)
    {
        std::vector<std::string> environment = extraEnvironment;
        for (char** e = environ; *e != nullptr; ++e) {
            environment.emplace_back(*e);  // later entries lose to the extra ones
        }
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> out;
            for (auto& s : strings) out.push_back(s.data());
            out.push_back(nullptr);
            return out;
        };
        auto args = pointers(argv);
        auto env = pointers(environment);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(outputFd >= 0 ? outputFd : nothing, STDOUT_FILENO);
            ::dup2(outputFd >= 0 ? outputFd : nothing, STDERR_FILENO);
            if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
                ::_exit(127);
            }
            for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
                if (fd != keepFd) {
                    ::close(fd);
                }
            }
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
    }
    ~Child()
    {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running()
    {
        if (pid_ <= 0 || status_) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    std::optional<int> exitCode() const { return status_; }
    void terminate() { ::kill(pid_, SIGTERM); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program to its end; its exit code.
int runToEnd(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment = {})
{
    Child child(std::move(argv), extraEnvironment);
    if (!child.started() || !waitFor(exitLimit, [&] { return !child.running(); })) {
        return -1;
    }
    return *child.exitCode();
}

// Xvfb on a display number it picks itself, told back through a pipe.
class VirtualDisplay {
public:
    // The server's messages go to `quiet`.
    VirtualDisplay(const std::filesystem::path& xvfb, int quiet)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        server_ = std::make_unique<Child>(std::vector<std::string>{xvfb.string(), "-displayfd", std::to_string(fds[1]),
                                                                   "-screen", "0", "2560x1600x24", "-nolisten", "tcp"},
                                          std::vector<std::string>{}, std::filesystem::path{}, quiet, fds[1]);
        ::close(fds[1]);
        std::string number;
        const auto end = Clock::now() + serverStartLimit;
        pollfd input{fds[0], POLLIN, 0};
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            if (::poll(&input, 1, 100) > 0) {
                char bytes[16];
                const ssize_t n = ::read(fds[0], bytes, sizeof bytes);
                if (n <= 0) {
                    break;
                }
                number.append(bytes, static_cast<size_t>(n));
            }
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            name_ = ":" + number.substr(0, number.find('\n'));
        }
    }

    const std::string& name() const { return name_; }  // empty when the server did not start

private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

class XConnection {
public:
    explicit XConnection(const std::string& name) : display_(XOpenDisplay(name.c_str()))
    {
        // Windows come and go while the viewer starts (SDL opens and closes some of its
        // own); a request about one that is gone is no reason to stop.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }

    // The top-level window of class "oled-sim", if mapped.
    std::optional<Window> viewerWindow() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
            return found;
        }
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display_, children[i], &hint) != 0) {
                XWindowAttributes attributes{};
                if (std::string(hint.res_class) == "oled-sim" &&
                    XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return found;
    }

    std::string title(Window window) const
    {
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, name, 0, 256, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data != nullptr) {
            text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }

    // What the window shows, as 8-bit RGB.
    struct Shot {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        bool lit(int x, int y) const { return rgb[static_cast<size_t>(3 * (y * width + x) + 1)] >= 128; }
    };
    Shot screenshot(Window window) const
    {
        Shot shot;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return shot;
        }
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.resize(static_cast<size_t>(3 * shot.width * shot.height));
        uint8_t* out = shot.rgb.data();
        // Xvfb at depth 24 keeps 32-bit pixels, red in bits 16..23: read them directly
        // rather than through XGetPixel, a call per pixel.
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                            image->blue_mask == 0xFF && image->byte_order == LSBFirst;
        for (int y = 0; y < shot.height; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(image->data) +
                              static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
            for (int x = 0; x < shot.width; ++x) {
                const unsigned long pixel = direct ? (static_cast<unsigned long>(row[4 * x + 2]) << 16 |
                                                      static_cast<unsigned long>(row[4 * x + 1]) << 8 | row[4 * x])
                                                   : XGetPixel(image, x, y);
                *out++ = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
                *out++ = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
                *out++ = static_cast<uint8_t>(pixel & image->blue_mask);
            }
        }
        XDestroyImage(image);
        return shot;
    }

private:
    Display* display_;
};

// The panel as the window draws it: the middle of each panel pixel's square. A
// window larger than the drawing shows it enlarged by a whole number, centred.
sim::GlassImage panelIn(const XConnection::Shot& shot)
{
    using namespace oled_sim::window_layout;
    sim::GlassImage glass;
    const int scale = std::min(shot.width / windowWidth, shot.height / windowHeight);
    if (scale < 1) {
        return glass;
    }
    const int left = (shot.width - windowWidth * scale) / 2;
    const int top = (shot.height - windowHeight * scale) / 2;
    for (int y = 0; y < sim::GlassImage::defaultHeight; ++y) {
        for (int x = 0; x < sim::GlassImage::defaultWidth; ++x) {
            glass.set(x, y,
                      shot.lit(left + (panelLeft + x * cell) * scale + cell * scale / 2,
                               top + (panelTop + y * cell) * scale + cell * scale / 2));
        }
    }
    return glass;
}

// Whether the window shows square panel pixels of one size: along row `y` of the
// panel, each lit pixel's square is as wide as the scale says.
bool evenGrid(const XConnection::Shot& shot, const sim::GlassImage& glass, int y)
{
    using namespace oled_sim::window_layout;
    const int scale = std::min(shot.width / windowWidth, shot.height / windowHeight);
    const int left = (shot.width - windowWidth * scale) / 2;
    const int top = (shot.height - windowHeight * scale) / 2;
    const int row = top + (panelTop + y * cell) * scale + cell * scale / 2;
    for (int x = 0; x < sim::GlassImage::defaultWidth; ++x) {
        const int start = left + (panelLeft + x * cell) * scale;
        for (int dx = 0; dx < cell * scale; ++dx) {
            // Each square: (cell - 1) * scale pixels of the pixel, then the grid line.
            const bool inside = dx < (cell - 1) * scale;
            if (shot.lit(start + dx, row) != (inside && glass.at(x, y))) {
                return false;
            }
        }
    }
    return true;
}

void savePng(const XConnection::Shot& shot, const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(shot.width);
    image.height = static_cast<png_uint_32>(shot.height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, shot.rgb.data(), 0, nullptr);
}

struct ScratchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("window_tests-" + std::to_string(::getpid()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

TEST(Window, KeysReachTheFirmwareAndThePanelShowsTheGlass)
{
    const auto xvfb = onPath("Xvfb");
    if (!xvfb) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; scripts/bootstrap installs it)";
    }
    const auto xdotool = onPath("xdotool");
    ASSERT_TRUE(xdotool) << "xdotool is not installed (Debian package xdotool; scripts/bootstrap installs it)";

    const ScratchDir scratch;
    // The fonts screen in inverse mode, as a headless run of the same presses ends.
    const auto expectedPath = scratch.path / "expected.png";
    ASSERT_EQ(runToEnd({OLED_SIM_PATH, "--headless", "--frames", "4", "--press", "next@2,inverse@3", "--png",
                        expectedPath.string()}),
              0);
    const sim::GlassImage expected = oled_sim::readPng(expectedPath);

    const int serverLog = ::open((scratch.path / "xvfb-log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const VirtualDisplay display(*xvfb, serverLog);
    ::close(serverLog);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    XConnection x(display.name());
    ASSERT_NE(x.get(), nullptr) << "cannot connect to " << display.name();

    // SDL and the X libraries keep some memory to the end of the process; the leak
    // checker would turn that into exit code 1 after a clean quit.
    const auto errors = scratch.path / "viewer-errors";
    const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child viewer({OLED_SIM_PATH, "--window"},
                 {"DISPLAY=" + display.name(), "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER=x11"}, scratch.path,
                 errorsFd);
    ::close(errorsFd);
    ASSERT_TRUE(viewer.started());

    std::optional<Window> window;
    ASSERT_TRUE(waitFor(windowLimit, [&] { return (window = x.viewerWindow()).has_value() || !viewer.running(); }) &&
                window)
        << "no window within the time limit: " << slurp(errors);
    const std::string id = std::to_string(*window);
    const auto key = [&](const std::string& name) {
        return runToEnd({xdotool->string(), "windowfocus", id, "key", name}, {"DISPLAY=" + display.name()}) == 0;
    };

    // The loop runs once the banner is up; keys before that would fall in start-up.
    XConnection::Shot shot;
    ASSERT_TRUE(waitFor(pictureLimit,
                        [&] {
                            shot = x.screenshot(*window);
                            return panelIn(shot) != sim::GlassImage{};
                        }))
        << "the banner did not show in the window of " << shot.width << " x " << shot.height;
    EXPECT_EQ(x.title(*window), "oled-sim \u2014 banner");
    ASSERT_TRUE(key("Right"));
    ASSERT_TRUE(key("space"));

    const bool shown = waitFor(pictureLimit, [&] {
        shot = x.screenshot(*window);
        return panelIn(shot) == expected;
    });
    if (!shown) {
        savePng(shot, "window_tests-failure.png");
    }
    ASSERT_TRUE(shown) << "the panel in the window:\n"
                       << panelIn(shot).picture() << "expected:\n"
                       << expected.picture() << "(the window is in window_tests-failure.png)";
    EXPECT_EQ(x.title(*window), "oled-sim \u2014 fonts");
    EXPECT_TRUE(evenGrid(shot, expected, 20));

    // Resized to a little over twice the size: twice, centred, every square alike.
    {
        using namespace oled_sim::window_layout;
        const std::string width = std::to_string(2 * windowWidth + 37);
        const std::string height = std::to_string(2 * windowHeight + 21);
        // Whole on the screen, or X cannot read it back.
        ASSERT_EQ(runToEnd({xdotool->string(), "windowmove", id, "0", "0", "windowsize", id, width, height},
                           {"DISPLAY=" + display.name()}),
                  0);
        const bool resized = waitFor(pictureLimit, [&] {
            shot = x.screenshot(*window);
            return shot.width == 2 * windowWidth + 37 && panelIn(shot) == expected && evenGrid(shot, expected, 20);
        });
        if (!resized) {
            savePng(shot, "window_tests-failure.png");
        }
        EXPECT_TRUE(resized) << "after resizing to " << width << " x " << height << ": " << shot.width << " x "
                             << shot.height << "\n"
                             << panelIn(shot).picture() << "(the window is in window_tests-failure.png)";
    }

    // S saves the glass into the viewer's current folder.
    ASSERT_TRUE(key("s"));
    std::optional<std::filesystem::path> saved;
    EXPECT_TRUE(waitFor(pictureLimit, [&] {
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
            if (entry.path().filename().string().rfind("oled-sim-fonts-", 0) == 0) {
                saved = entry.path();
            }
        }
        return saved.has_value();
    }));
    if (saved) {
        EXPECT_EQ(oled_sim::readPng(*saved), expected);
    }

    ASSERT_TRUE(key("q"));
    ASSERT_TRUE(waitFor(exitLimit, [&] { return !viewer.running(); })) << "still running after q";
    EXPECT_EQ(viewer.exitCode(), 0) << slurp(errors);
    EXPECT_EQ(slurp(errors), "");
}

// No display, or one that has gone away: --window fails with one line saying why
// (SDL would otherwise fall back to a driver that shows nothing).
TEST(Window, WithoutADisplayFailsInOneLine)
{
    const ScratchDir scratch;
    const auto errors = scratch.path / "errors";
    for (const std::string display : {"", ":4999"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Child viewer({OLED_SIM_PATH, "--window", "--frames", "1"},
                     {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"},
                     scratch.path, errorsFd);
        ::close(errorsFd);
        ASSERT_TRUE(waitFor(exitLimit, [&] { return !viewer.running(); }));
        EXPECT_EQ(viewer.exitCode(), 1);
        const std::string message = slurp(errors);
        EXPECT_EQ(message.rfind("oled-sim: no window: ", 0), 0U) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

}  // namespace
