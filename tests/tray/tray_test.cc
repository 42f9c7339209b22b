// The tray icon and its menu in a real X session (Xvfb): docked in an XEmbed tray (trayer) and
// registered as a StatusNotifierItem with a watcher on a private session bus, driven by real
// pointer and key events (xdotool) and D-Bus calls, in the test window program.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/desktop_session.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/wait_until.h"
#include "ui/dlna_tray_icon_menu.h"

namespace {

using std::chrono::seconds;
using test_support::Process;
using test_support::ProcessOptions;
using test_support::VirtualDisplay;
using test_support::WaitUntil;
using zemor_ui::CPoint;
using zemor_ui::CRect;

constexpr auto kWait = seconds(15);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kMenuWidth = 96;  // The skin's "DLNATrayIconMenu".
constexpr int kMenuHeight = 36;
// Where StartTrayer puts the tray: the top-right corner, 200 x 32.
constexpr CRect kTrayStrip{kScreenWidth - 200, 0, kScreenWidth, 32};

ProcessOptions WithEnv(std::vector<std::string> env) {
  ProcessOptions options;
  options.env = std::move(env);
  return options;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
  }
  return words;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xprop", "xwininfo", "xlogo",
                             "dbus-daemon", "gdbus", "/usr/bin/python3"}) {
      if (!test_support::FindExecutable(tool)) {
        GTEST_SKIP() << tool << " is missing: run scripts/install-deps.sh";
      }
    }
    ASSERT_TRUE(display_.Start(kScreenWidth, kScreenHeight)) << display_.Error();
  }

  void StartTrayer(Process& trayer) {
    ASSERT_TRUE(trayer.Start(
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
         "--height", "32", "--SetDockType", "true", "--transparent", "false"},
        WithEnv(display_.Env())));
    // Ready once its panel window exists (it takes the tray selection before mapping it).
    ASSERT_TRUE(WaitUntil(
        [&] {
          return !Words(display_.Run({"xdotool", "search", "--classname", "panel"}).out).empty();
        },
        kWait))
        << "trayer: " << trayer.Stderr() << (trayer.IsRunning() ? " (running)" : " (ended)");
  }

  void StartProgram(const std::string& busAddress = "disabled:") {
    const ProcessOptions options = WithEnv(display_.Env(busAddress));
    ASSERT_TRUE(program_.Start({(test_support::BinaryDir() / "bin" / "tray_test_window").string()},
                               options))
        << program_.Error();
    ASSERT_TRUE(program_.WaitForOutput("ready", kWait)) << program_.Stderr();
  }

  // Runs `action` and waits for the program's `line` to appear once more.
  void ExpectLineAfter(const std::string& line, const std::function<void()>& action) {
    const size_t before = program_.CountInOutput(line);
    action();
    EXPECT_TRUE(program_.WaitForOutputCount(line, before, kWait))
        << "no \"" << line << "\"; stdout:\n"
        << program_.Stdout() << "stderr:\n"
        << program_.Stderr();
  }

  void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = display_.Run(argv);
    EXPECT_TRUE(r.Success()) << r.err;
  }

  void ClickAt(CPoint p, int button) {
    Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", std::to_string(button)});
  }

  // A right click on the tray icon. Qt takes a second press of the same button close in time and
  // place for a double click, which opens no menu; a move away does not help, since Qt keeps
  // only the last of the motion events queued together. A left click first (which only shows
  // the window) makes the right press a fresh one.
  void RightClickIcon(CPoint icon) {
    Xdo({"mousemove", std::to_string(icon.x), std::to_string(icon.y), "click", "1", "click", "3"});
  }

  // The rectangle of the last "menu shown" line, once the menu has also become active (and so
  // holds the pointer).
  CRect OpenMenu(const std::function<void()>& action) {
    ExpectLineAfter("menu active", action);
    const std::string out = program_.Stdout();
    const size_t at = out.rfind("menu shown ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no menu shown";
      return {};
    }
    auto w = Words(out.substr(at + 11, out.find('\n', at) - at - 11));
    if (w.size() != 4) {
      ADD_FAILURE() << "bad menu line";
      return {};
    }
    return {std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3])};
  }

  // The XEmbed icon window of `program` (its X class name), docked and mapped in the tray: its
  // centre.
  std::optional<CPoint> DockedIcon(const std::string& program = "tray_test_window") {
    std::optional<CPoint> centre;
    WaitUntil(
        [&] {
          auto ids = display_.Run({"xdotool", "search", "--classname", program});
          for (const auto& id : Words(ids.out)) {
            auto embed = display_.Run({"xprop", "-id", id, "_XEMBED_INFO"});
            auto info = display_.Run({"xwininfo", "-id", id});
            // Docked: an XEmbed client, mapped, inside the tray's socket (an icon whose tray went
            // away is left on the root window until Qt replaces it).
            const auto tree = display_.Run({"xwininfo", "-children", "-id", id});
            if (embed.out.find("not found") != std::string::npos ||
                embed.out.find("_XEMBED_INFO") == std::string::npos ||
                info.out.find("IsViewable") == std::string::npos ||
                tree.out.find("Parent window id:") == std::string::npos ||
                tree.out.substr(tree.out.find("Parent window id:"), 60).find("(the root window)") !=
                    std::string::npos) {
              continue;
            }
            auto geometry = display_.Run({"xdotool", "getwindowgeometry", "--shell", id});
            int x = -1, y = -1, width = 0, height = 0;
            for (const auto& kv : Words(geometry.out)) {
              const auto eq = kv.find('=');
              const std::string key = kv.substr(0, eq);
              const int value = std::stoi(kv.substr(eq + 1));
              if (key == "X")
                x = value;
              if (key == "Y")
                y = value;
              if (key == "WIDTH")
                width = value;
              if (key == "HEIGHT")
                height = value;
            }
            // Inside the strip the tray was started in (a window manager may still be moving a
            // new panel there).
            const CPoint c{x + width / 2, y + height / 2};
            if (width > 0 && height > 0 && kTrayStrip.Contains(c)) {
              centre = c;
              return true;
            }
          }
          return false;
        },
        kWait);
    return centre;
  }

  // Whether a window of the menu's size is mapped at `rect` (xwininfo's "WxH+X+Y").
  bool MenuWindowAt(const CRect& rect) {
    const std::string geometry = std::to_string(rect.Width()) + "x" +
                                 std::to_string(rect.Height()) + "+" + std::to_string(rect.left) +
                                 "+" + std::to_string(rect.top);
    return display_.Run({"xwininfo", "-root", "-tree"}).out.find(geometry) != std::string::npos;
  }

  // Waits until the menu's X window is gone: the X server has then also handled the release of
  // the menu's pointer grab, which the program asked for before it.
  void WaitForMenuGone() {
    const std::string size = std::to_string(kMenuWidth) + "x" + std::to_string(kMenuHeight) + "+";
    EXPECT_TRUE(WaitUntil(
        [&] {
          return display_.Run({"xwininfo", "-root", "-tree"}).out.find(size) == std::string::npos;
        },
        kWait));
  }

  void ExpectMenuClosesWithoutQuitting(const std::function<void()>& action) {
    ExpectLineAfter("menu hidden", action);
    WaitForMenuGone();
    EXPECT_TRUE(program_.IsRunning());
    EXPECT_EQ(program_.CountInOutput("quit"), 0u);
  }

  void ExpectQuitFromMenu(const CRect& menu) {
    ClickAt({(menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2}, 1);
    auto status = program_.Wait(kWait);
    ASSERT_TRUE(status.has_value()) << "still running after the quit entry";
    EXPECT_TRUE(status->Success()) << status->ToString() << program_.Stderr();
    EXPECT_EQ(program_.CountInOutput("quit\n"), 1u) << program_.Stdout();
  }

  const CRect screen_{0, 0, kScreenWidth, kScreenHeight};
  VirtualDisplay display_;
  Process program_;
};

// Without a window manager (Qt focuses the menu itself) and under openbox (click to focus,
// stacking, the grab taken only after the window manager mapped the menu).
class TrayXEmbedTest : public TrayTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool WithWindowManager() const { return GetParam(); }
};

TEST_P(TrayXEmbedTest, IconShowsTheWindowOpensTheMenuAndComesBackWithTheTray) {
  Process windowManager;
  if (WithWindowManager()) {
    if (!test_support::FindExecutable("openbox")) {
      GTEST_SKIP() << "openbox is missing: run scripts/install-deps.sh";
    }
    ASSERT_TRUE(windowManager.Start({"openbox", "--sm-disable"}, WithEnv(display_.Env())));
    // Ready once it manages the screen (it names itself on the root window).
    ASSERT_TRUE(WaitUntil(
        [&] {
          return display_.Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                     .out.find("window id") != std::string::npos;
        },
        kWait))
        << "openbox: " << windowManager.Stderr();
  }
  // Another program, started (and, under the window manager, activated) first.
  Process xlogo;
  ASSERT_TRUE(xlogo.Start({"xlogo", "-geometry", "100x100+50+600"}, WithEnv(display_.Env())));
  std::string xlogoWindow;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!WithWindowManager()) {
          auto ids = Words(
              display_.Run({"xdotool", "search", "--onlyvisible", "--classname", "xlogo"}).out);
          xlogoWindow = ids.empty() ? "" : ids.front();
          return !xlogoWindow.empty();
        }
        // Under the window manager: activated (its client window, not the frame around it).
        for (const auto& id :
             Words(display_.Run({"xdotool", "search", "--classname", "xlogo"}).out)) {
          display_.Run({"xdotool", "windowactivate", id});
        }
        if (display_.Run({"xdotool", "getactivewindow", "getwindowname"}).out != "xlogo\n") {
          return false;
        }
        xlogoWindow = Words(display_.Run({"xdotool", "getactivewindow"}).out).front();
        return true;
      },
      kWait))
      << "xlogo: " << xlogo.Stderr() << (xlogo.IsRunning() ? " (running)" : " (ended)");
  Process trayer;
  StartTrayer(trayer);
  StartProgram();
  auto icon = DockedIcon();
  ASSERT_TRUE(icon) << "the icon never docked; stderr:\n" << program_.Stderr();

  ExpectLineAfter("window shown", [&] { ClickAt(*icon, 1); });

  // A right click opens the menu at the cursor: the tray sits in the top-right corner, so the
  // menu opens below and to the left of it.
  CRect menu = OpenMenu([&] { RightClickIcon(*icon); });
  EXPECT_EQ(menu, ui::PlaceTrayIconMenu(*icon, kMenuWidth, kMenuHeight, screen_));
  ExpectMenuClosesWithoutQuitting([&] { Xdo({"key", "Escape"}); });

  OpenMenu([&] { RightClickIcon(*icon); });
  ExpectMenuClosesWithoutQuitting([&] { ClickAt({400, 500}, 1); });

  OpenMenu([&] { RightClickIcon(*icon); });
  ExpectMenuClosesWithoutQuitting([&] { Xdo({"key", "alt"}); });

  // Another program takes the focus.
  OpenMenu([&] { RightClickIcon(*icon); });
  ExpectMenuClosesWithoutQuitting([&] {
    Xdo({WithWindowManager() ? "windowactivate" : "windowfocus", xlogoWindow});
  });

  // The panel restarts: the icon docks again and still answers.
  trayer.Terminate(seconds(5));
  Process trayer2;
  StartTrayer(trayer2);
  icon = DockedIcon();
  ASSERT_TRUE(icon) << "the icon did not come back";
  ExpectLineAfter("window shown", [&] { ClickAt(*icon, 1); });

  ExpectQuitFromMenu(OpenMenu([&] { RightClickIcon(*icon); }));
}

INSTANTIATE_TEST_SUITE_P(WindowManager,
                         TrayXEmbedTest,
                         ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Openbox" : "None";
                         });

TEST_F(TrayTest, QuitRequestWhileTheMenuIsOpenEndsTheProgram) {
  Process trayer;
  StartTrayer(trayer);
  StartProgram();
  auto icon = DockedIcon();
  ASSERT_TRUE(icon);
  OpenMenu([&] { RightClickIcon(*icon); });
  ASSERT_TRUE(program_.Signal(SIGTERM));
  auto status = program_.Wait(kWait);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program while its menu was open";
  EXPECT_TRUE(status->Success()) << status->ToString();
  EXPECT_EQ(program_.CountInOutput("quit signal"), 1u);
}

TEST_F(TrayTest, StatusNotifierItemRegistersAndAnswersActivateAndContextMenu) {
  test_support::SessionBus bus;
  ASSERT_TRUE(bus.Start()) << bus.Error();
  const std::vector<std::string> busEnv{"DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
  const auto watcherScript = test_support::SourceDir() / "tests" / "tray" / "sni_watcher.py";
  auto startWatcher = [&](Process& watcher) {
    ASSERT_TRUE(watcher.Start({"/usr/bin/python3", watcherScript.string()}, WithEnv(busEnv)));
    ASSERT_TRUE(watcher.WaitForOutput("watcher ready", kWait)) << watcher.Stderr();
  };
  Process watcher;
  startWatcher(watcher);
  StartProgram(bus.Address());
  ASSERT_TRUE(watcher.WaitForOutput("registered :", kWait)) << program_.Stderr();
  const std::string out = watcher.Stdout();
  const size_t at = out.find("registered ") + 11;
  const std::string key = out.substr(at, out.find('\n', at) - at);  // ":1.N/StatusNotifierItem"
  const std::string service = key.substr(0, key.find('/'));
  const std::string path = key.substr(key.find('/'));

  auto call = [&](const std::string& method) {
    auto r =
        test_support::RunIn("",
                            {"gdbus", "call", "--session", "--dest", service, "--object-path", path,
                             "--method", "org.kde.StatusNotifierItem." + method, "0", "0"},
                            seconds(10), busEnv);
    EXPECT_TRUE(r.Success()) << method << ": " << r.err;
  };
  ExpectLineAfter("window shown", [&] { call("Activate"); });

  // The host's coordinates are only a hint: the menu opens at the pointer.
  Xdo({"mousemove", "640", "400"});
  CRect menu = OpenMenu([&] { call("ContextMenu"); });
  EXPECT_EQ(menu, ui::PlaceTrayIconMenu({640, 400}, kMenuWidth, kMenuHeight, screen_));
  ExpectMenuClosesWithoutQuitting([&] { Xdo({"key", "Escape"}); });

  // The panel's watcher restarts: the item registers again by itself.
  watcher.Terminate(seconds(5));
  Process watcher2;
  startWatcher(watcher2);
  ASSERT_TRUE(watcher2.WaitForOutput("registered " + key, kWait));

  Xdo({"mousemove", "1270", "790"});
  menu = OpenMenu([&] { call("ContextMenu"); });
  EXPECT_EQ(menu, (CRect{1270 - kMenuWidth, 790 - kMenuHeight, 1270, 790}));
  ExpectQuitFromMenu(menu);
}

TEST_F(TrayTest, WithoutATrayTheProgramSaysSoOnceAndRuns) {
  StartProgram();
  EXPECT_TRUE(program_.WaitForOutput("no system tray", kWait));
  EXPECT_EQ(program_.CountInOutput("no system tray"), 1u);
  EXPECT_TRUE(program_.IsRunning());
  ASSERT_TRUE(program_.Signal(SIGTERM));
  auto status = program_.Wait(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Success()) << status->ToString() << program_.Stderr();
}

// The same with the program itself, started with its window shown (which makes the icon) as a
// throw-away user inside network namespaces, since it serves UPnP.
TEST_F(TrayTest, ProgramMenuClosesAndQuitsTheProgram) {
  ZEMOR_SKIP_IF_NO_PROGRAM_SANDBOX();
  test_support::ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.Up()) << sandbox.Error();
  Process trayer;
  StartTrayer(trayer);

  auto start = [&](Process& program) {
    std::vector<std::string> env = display_.Env();
    env.push_back("SDL_AUDIODRIVER=dummy");
    ASSERT_TRUE(
        program.Start(sandbox.Command({(test_support::BinaryDir() / "bin" / "zemor_dlna").string(),
                                       "--show_cmd_normal"}),
                      sandbox.Options(env)))
        << program.Error();
    ASSERT_TRUE(program.WaitForOutput("CreateMainWindow(){ visible(1) }", kWait))
        << program.Stderr();
  };
  // The menu opens below and to the left of the icon in the top-right tray.
  auto openMenu = [&](const CPoint& icon) {
    const CRect expected = ui::PlaceTrayIconMenu(icon, kMenuWidth, kMenuHeight, screen_);
    RightClickIcon(icon);
    EXPECT_TRUE(WaitUntil([&] { return MenuWindowAt(expected); }, kWait)) << "no menu";
    // Active: it has the keyboard focus (and so holds the pointer).
    const std::string size = std::to_string(kMenuWidth) + "x" + std::to_string(kMenuHeight);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return display_.Run({"xdotool", "getwindowfocus", "getwindowgeometry"})
                     .out.find("Geometry: " + size) != std::string::npos;
        },
        kWait))
        << "the menu never got the focus";
    return expected;
  };

  {
    Process program;
    start(program);
    auto icon = DockedIcon("zemor_dlna");
    ASSERT_TRUE(icon) << program.Stderr();
    openMenu(*icon);
    Xdo({"key", "Escape"});
    WaitForMenuGone();
    EXPECT_TRUE(program.IsRunning());

    const CRect menu = openMenu(*icon);
    ClickAt({(menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2}, 1);
    auto status = program.Wait(kWait);
    ASSERT_TRUE(status) << "the quit entry did not end the program";
    EXPECT_TRUE(status->Success()) << status->ToString() << program.Stderr();
  }
  {
    Process program;
    start(program);
    auto icon = DockedIcon("zemor_dlna");
    ASSERT_TRUE(icon) << program.Stderr();
    openMenu(*icon);
    ASSERT_TRUE(program.Signal(SIGTERM));
    auto status = program.Wait(kWait);
    ASSERT_TRUE(status) << "SIGTERM did not end the program while its menu was open";
    EXPECT_TRUE(status->Success()) << status->ToString() << program.Stderr();
  }
}

}  // namespace
