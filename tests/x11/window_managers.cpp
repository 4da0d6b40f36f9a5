// window_managers.cpp - the window managers of the X harness, each as a
// user of its Debian package starts it, in a HOME of the test's own.
#include "x11/window_managers.h"

#include <filesystem>
#include <fstream>

namespace x11test {
namespace {

bool WriteFile(const std::string &path, const std::string &text, std::string *why)
{
    std::ofstream f(path);
    f << text;
    if (!f.flush()) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}

// twm places a new window where the user clicks, holding a server grab
// until then; placed at random it asks nothing. Its default font
// ("variable") is not on a bare Xvfb; the server's built-in "fixed" is.
constexpr char kTwmrc[] = "RandomPlacement\nNoGrabServer\n"
                          "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                          "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";

// Without a configuration i3 starts its wizard, which asks questions;
// without the version line it converts this file as an old one.
std::string I3Config(const std::string &dir)
{
    return "# i3 config file (v4)\n"
           "font pango:monospace 8\n"
           "ipc-socket " + dir + "/i3.sock\n"
           "focus_follows_mouse no\n";
}

}  // namespace

const char *WindowManagerName(WindowManager wm)
{
    switch (wm) {
    case WindowManager::Bare: return "bare";
    case WindowManager::Openbox: return "openbox";
    case WindowManager::Twm: return "twm";
    case WindowManager::TwmStock: return "twm_stock";
    case WindowManager::Icewm: return "icewm";
    case WindowManager::I3: return "i3";
    case WindowManager::Xfwm4: return "xfwm4";
    }
    return "?";
}

bool PrepareManager(WindowManager wm, const std::string &dir, const std::string &display, ManagerLaunch *launch,
                    std::string *why)
{
    std::string home = dir + "/home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    // Nothing of the user's own desktop: no configuration, no session bus.
    launch->env = {"DISPLAY=" + display, "HOME=" + home, "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                   "XDG_RUNTIME_DIR=" + dir, "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "I3SOCK"};
    launch->ewmh = true;
    switch (wm) {
    case WindowManager::Bare:
        *why = "no window manager to start";
        return false;
    case WindowManager::Openbox:
        launch->argv = {"openbox", "--sm-disable"};
        return true;
    case WindowManager::Twm:
        launch->argv = {"twm", "-f", home + "/.twmrc"};
        launch->env.push_back("LC_ALL=C");  // one font set for all, no warnings
        launch->ewmh = false;
        return WriteFile(home + "/.twmrc", kTwmrc, why);
    case WindowManager::TwmStock:
        launch->argv = {"twm"};  // no ~/.twmrc: Debian's system.twmrc
        launch->ewmh = false;
        return true;
    case WindowManager::Icewm:
        launch->argv = {"icewm"};
        return true;
    case WindowManager::I3:
        launch->argv = {"i3", "-c", dir + "/i3.config"};
        return WriteFile(dir + "/i3.config", I3Config(dir), why);
    case WindowManager::Xfwm4:
        // xfwm4 reads its settings through xfconfd, on a session bus of its
        // own; its compositor stays off unless a test asks for one.
        launch->argv = {"dbus-run-session", "--", "xfwm4", "--compositor=off"};
        launch->env.push_back("NO_AT_BRIDGE=1");
        return true;
    }
    return false;
}

}  // namespace x11test
