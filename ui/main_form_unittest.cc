/*
 * Drives the main window through its skin-built controls, with a fake media engine behind a real
 * DLNAPlayer and a fake command recorder in front, and checks what the window shows and what it
 * asks for. The fixture builds the window only in Start() and wires the player's events to the
 * window's logic. FromEngine() delivers engine events from a separate thread, then drains the
 * manual UI loop so that posted updates land before the assertions. Commands are read back as
 * strings such as "Seek(n)" from commands_.calls. Settings and the autorun entry live in a scratch
 * folder, and each case writes the file state it needs.
 */
#include "ui/main_form.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "base/autorun.h"
#include "base/manual_task_runner.h"
#include "base/paths.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/fake_media_player.h"
#include "tests/support/paths.h"
#include "ui/simple_message_box.h"
#include "ui/testing/fake_player_commands.h"
#include "ui/testing/product_skin_test.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/container.h"
#include "ui/toolkit/digital_time.h"
#include "ui/toolkit/horizontal_scroll_label.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/track_bar.h"
#include "ui/volume_indicator.h"
#include "ui/volume_view.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using zemor_ui::CheckBox;

// The window over a fake player manager and a player with a fake engine; the per-user folders
// point into a scratch folder; the UI loop is a manual one, so the 10 s disconnect runs on a
// fake clock.
class MainFormTest : public fakes::ProductSkinTest {
 protected:
  // Points the per-user config and data folders into the scratch folder before anything reads
  // them, and creates the data folder so that tests can write dlna.ini into it directly.
  void SetUp() override {
    fakes::ProductSkinTest::SetUp();
    setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch_.path() / "data").c_str(), 1);
    std::filesystem::create_directories(base::DataFolder());
    player_.SetEngine(&engine_);
    engine_.ClearCalls();  // The volume and mute it was given when installed.
  }
  void TearDown() override {
    // Undoes SetUp and Start in reverse order: the player stops reporting to the logic before the
    // window that owns the logic is destroyed, and the engine is detached only once the window is
    // gone.
    player_.SetListener(nullptr);
    form_.reset();
    player_.SetEngine(nullptr);
    fakes::ProductSkinTest::TearDown();
  }

  // Builds the window and runs the program's start-up calls.
  void Start(bool show = true) {
    // Each call builds a fresh window; tests that loop over cases clear the listener and reset
    // form_ themselves before calling this again.
    form_ = std::make_unique<MainForm>(&commands_, &player_);
    // From here on, the player's events reach the window's logic; without this step, the
    // OnStarted/OnPlaying calls in OpenSong would change nothing on screen.
    player_.SetListener(form_->logic());
    form_->Create(nullptr);
    form_->SetText(QStringLiteral("Zemor手机投放"));
    form_->SetShowCaption(false);
    // show=false leaves the window hidden, so a test can check that an opening song brings it up.
    if (show) {
      form_->SetVisible(true);
    }
    form_->SetCanSize(false);
    form_->Centerize();
    form_->BringToFront();
  }

  // Looks a descendant up by object name and casts it; a missing widget or one of another type
  // yields null and records a failure naming it, and the test goes on.
  template <class T = QWidget>
  T* Find(const char* name) {
    T* w = dynamic_cast<T*>(form_->findChild<QWidget*>(QString::fromLatin1(name)));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // The message box open over the window, if any.
  SimpleMessageBox* OpenBox() {
    // Searches all descendants, not only direct children, and returns the first message box it
    // meets.
    for (QWidget* w : form_->findChildren<QWidget*>()) {
      if (auto* box = dynamic_cast<SimpleMessageBox*>(w)) {
        return box;
      }
    }
    return nullptr;
  }

  // Engine events come on another thread; the window acts once the UI loop runs.
  template <class F>
  void FromEngine(F f) {
    // The join keeps the call synchronous for the test while still making it off the UI thread;
    // RunUntilIdle then runs whatever the window posted to its loop.
    std::thread(f).join();
    loop_->RunUntilIdle();
  }
  void OpenSong() {
    // The order the logic expects for a new song: the URI is set, then the engine reports start,
    // open and play, all for stream id 0.
    FromEngine([this] {
      form_->logic()->OnUpnpSetUri();
      player_.sink()->OnStarted(0);
      player_.sink()->OnOpened(0);
      player_.sink()->OnPlaying(0);
    });
  }

  // Reads the whole file into one string; a missing file gives an empty string, so any find() on
  // it returns npos.
  std::string ReadDlnaIni() {
    std::ifstream file(base::DataFolder() / "dlna.ini");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Declared first, so it is destroyed after every other member.
  test_support::ScopedTempDir scratch_{"zemor-main-form-test"};
  // The manual runner owns the fake clock; FastForwardBy advances it and runs the tasks that fall
  // due, such as the delayed disconnect.
  std::shared_ptr<base::ManualTaskRunner> loop_ = base::ManualTaskRunner::Create();
  dlna::FakeMediaPlayer engine_;
  dlna::DLNAPlayer player_;
  fakes::FakePlayerCommands commands_;
  std::unique_ptr<MainForm> form_;
};

// Checks the tree built from the skin: the exact stacking order of the named widget children, a
// skin item behind each one, the fixed texts and bar ranges, and the show-window message.
TEST_F(MainFormTest, ControlsAreBoundSetUpAndStackedInOrder) {
  Start();
  // Stacking (and so painting) order: the pictures first, the guide, then the controls.
  std::vector<std::string> names;
  // children() lists the widgets in stacking order, so the vector order is also the painting
  // order; unnamed and non-widget children are skipped.
  for (QObject* child : form_->children()) {
    if (child->isWidgetType() && !child->objectName().isEmpty()) {
      names.push_back(child->objectName().toStdString());
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "DLNAFormBackground", "DLNAFormZemorLogo", "DLNAFormPhonePic", "DLNAFormSolidLine",
                "DLNAGuideContianer", "DLNAFormClose", "DLNAFormMiniSize", "DLNAFormSongStatus",
                "DLNAFormPlayPause", "DLNAFormTimeStatus", "DLNAFormProgressBar",
                "DLNAFormDisconnect", "DLNAFormSenderId", "DLNAFormVolume",
                "DLNAFormVolumeIndicator", "DLNAHelpLabel", "DLNASwitchCheckBox", "DlnaAutoRun"}));
  for (const std::string& name : names) {
    auto* control = dynamic_cast<zemor_ui::Control*>(Find(name.c_str()));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_NE(control->Item(), nullptr) << name << " has no skin item";
  }
  // DLNAGuidePic is not among the window's direct named children, so it is only checked to exist
  // somewhere below the window.
  EXPECT_NE(Find<zemor_ui::Control>("DLNAGuidePic"), nullptr);

  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Zemor手机投放"));
  EXPECT_EQ(Find<zemor_ui::Button>("DLNAFormDisconnect")->text(), QStringLiteral("断开连接"));
  EXPECT_FALSE(Find("DLNAFormDisconnect")->isVisible());
  EXPECT_EQ(Find<zemor_ui::Label>("DLNAFormSenderId")->GetText(), QStringLiteral("当前无连接"));
  EXPECT_EQ(Find<CheckBox>("DlnaAutoRun")->text(), QStringLiteral("开机自启动"));
  EXPECT_EQ(Find<zemor_ui::Label>("DLNAHelpLabel")->GetText(), QStringLiteral("使用帮助"));
  EXPECT_EQ(
      Find<zemor_ui::Label>("DLNAGuideLabel")->GetText(),
      QStringLiteral("注：确保手机和电脑在同一wifi环境下\r\n1、手机Zemor进入歌词写真，在左上角"
                     "查找投放图标\r\n2、点击投放图标并选中需要投放的设备"));
  // The progress bar counts in 1000 steps and stays disabled until a song opens.
  auto* bar = Find<zemor_ui::TrackBar>("DLNAFormProgressBar");
  EXPECT_EQ(bar->GetRange().min, 0);
  EXPECT_EQ(bar->GetRange().max, 1000);
  EXPECT_FALSE(bar->isEnabled());
  auto* volume = Find<zemor_ui::TrackBar>("DLNAFormVolume");
  EXPECT_EQ(volume->GetRange().max, 100);
  // The volume bar runs from 0 to 100 and starts at 50.
  EXPECT_EQ(volume->GetTrackBarPos(), 50);

  // A second start's message: the tray icon is made, the window shown.
  form_->HideWindow();
  // Hiding alone makes no tray icon; the show-window message creates one, shows the window and is
  // reported as handled.
  EXPECT_FALSE(form_->HasTrayIcon());
  EXPECT_TRUE(form_->SendMessage(MainForm::kShowWindowMessage));
  EXPECT_TRUE(form_->HasTrayIcon());
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainFormTest, SongOpensAndStopsOnTheControls) {
  // Hidden at first, so the check below proves that the song itself shows the window.
  Start(/*show=*/false);
  OpenSong();
  EXPECT_TRUE(form_->isVisible());  // A song brings the window up.
  EXPECT_TRUE(form_->HasTrayIcon());
  EXPECT_EQ(Find<zemor_ui::HorizontalScrollLabel>("DLNAFormSongStatus")->GetText(),
            QStringLiteral("晴天"));
  EXPECT_EQ(Find<zemor_ui::Label>("DLNAFormSenderId")->GetText(), QStringLiteral("小明的手机"));
  EXPECT_TRUE(Find("DLNAFormDisconnect")->isVisible());
  EXPECT_TRUE(Find("DLNAFormProgressBar")->isEnabled());
  EXPECT_EQ(Find<CheckBox>("DLNAFormPlayPause")->GetState(), CheckBox::kChecked);
  EXPECT_FALSE(Find("DLNAHelpLabel")->isVisible());  // Help controls gone, guide folded.
  EXPECT_EQ(form_->height(), 260);

  // The duration must be set on the fake engine before a position arrives, because the bar
  // position is computed against it.
  engine_.duration = base::MediaTimeFromSeconds(200);
  FromEngine([this] {
    player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(65));
    player_.sink()->OnBuffering(50, 35'000);
  });
  // 65 s of 200 s is 325 of the bar's 1000 steps; a buffering value of 50 gives a cache mark of
  // 500, which is the percentage times ten.
  EXPECT_EQ(Find<zemor_ui::TrackBar>("DLNAFormProgressBar")->GetTrackBarPos(), 325);
  EXPECT_EQ(Find<zemor_ui::TrackBar>("DLNAFormProgressBar")->GetCachePos(), 500);
  EXPECT_EQ(Find<zemor_ui::DigitalTime>("DLNAFormTimeStatus")->DisplayText(),
            QStringLiteral("01:05/03:25"));
  EXPECT_EQ(Find("DLNAFormTimeStatus")->accessibleName(), QStringLiteral("01:05/03:25"));

  // A stop resets the controls at once, but the sender label keeps a waiting text; the disconnect
  // comes only when 10 s pass on the fake clock.
  FromEngine([this] { player_.sink()->OnStopped(0); });
  EXPECT_EQ(Find<CheckBox>("DLNAFormPlayPause")->GetState(), CheckBox::kUnchecked);
  EXPECT_EQ(Find<zemor_ui::TrackBar>("DLNAFormProgressBar")->GetTrackBarPos(), 0);
  EXPECT_EQ(Find<zemor_ui::TrackBar>("DLNAFormProgressBar")->GetCachePos(), 0);
  EXPECT_FALSE(Find("DLNAFormProgressBar")->isEnabled());
  EXPECT_EQ(Find<zemor_ui::HorizontalScrollLabel>("DLNAFormSongStatus")->GetText(), QString());
  EXPECT_EQ(Find<zemor_ui::Label>("DLNAFormSenderId")->GetText(), QStringLiteral("缓冲中"));
  loop_->FastForwardBy(10s);
  EXPECT_EQ(Find<zemor_ui::Label>("DLNAFormSenderId")->GetText(), QStringLiteral("DLNA设备已断开"));
  EXPECT_FALSE(Find("DLNAFormDisconnect")->isVisible());
}

TEST_F(MainFormTest, HeldThumbIgnoresPositionsAndSeeksOnRelease) {
  Start();
  OpenSong();
  engine_.duration = base::MediaTimeFromSeconds(200);
  auto* bar = Find<zemor_ui::TrackBar>("DLNAFormProgressBar");
  // Pressing at three quarters of the width grabs the thumb there, so the held position is above
  // 600 of 1000.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  const int held = bar->GetTrackBarPos();
  EXPECT_GT(held, 600);
  // A position report while the thumb is held updates the time text but not the thumb.
  FromEngine([this] { player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(10)); });
  EXPECT_EQ(bar->GetTrackBarPos(), held);  // The time runs on, the thumb stays in the hand.
  EXPECT_EQ(Find<zemor_ui::DigitalTime>("DLNAFormTimeStatus")->DisplayText(),
            QStringLiteral("00:10/03:25"));
  // The seek target is duration/1000 per step times the thumb position; no such seek may be sent
  // while the button is still down.
  EXPECT_EQ(commands_.Count("Seek(" +
                            std::to_string(base::MediaTimeFromSeconds(200) / 1000 * held) + ")"),
            0);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  EXPECT_EQ(commands_.calls.back(),
            "Seek(" + std::to_string(base::MediaTimeFromSeconds(200) / 1000 * held) + ")");
  FromEngine([this] { player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(10)); });
  // After the release, positions move the thumb again: 10 s of 200 s is 50 of 1000.
  EXPECT_EQ(bar->GetTrackBarPos(), 50);
}

TEST_F(MainFormTest, CloseRequestDisconnectsAndHidesButTheProgramGoesOn) {
  Start();
  OpenSong();
  commands_.calls.clear();
  // A close sends only Disconnect, hides the window and clears the song text.
  form_->close();  // What Alt+F4 and the window manager's close do.
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"Disconnect"});
  EXPECT_EQ(Find<zemor_ui::HorizontalScrollLabel>("DLNAFormSongStatus")->GetText(), QString());
  // Not the quit sequence: playback is not shut down and player events still arrive.
  OpenSong();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(commands_.Count("Shutdown"), 0);
}

TEST_F(MainFormTest, GuideFollowsShowHelpAndTheChoiceIsSavedOnQuit) {
  // A missing file or any stored value other than 0 shows the guide; one click on the help label
  // flips the choice, and the quit writes the flipped value.
  const struct {
    const char* stored;  // dlna.ini before the start; null: none.
    bool guideShown;
    const char* saved;  // "ShowHelp" after the user clicked the help label once and quit.
  } kCases[] = {
      {nullptr, true, "0"},
      {"[DLNA]\nShowHelp=1\n", true, "0"},
      {"[DLNA]\nShowHelp=0\n", false, "1"},
      {"[DLNA]\nShowHelp=7\n", true, "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored ? c.stored : "no dlna.ini");
    // Removed first, so that one case's file does not leak into the next one.
    std::filesystem::remove(base::DataFolder() / "dlna.ini");
    if (c.stored) {
      std::ofstream(base::DataFolder() / "dlna.ini") << c.stored;
    }
    Start();
    EXPECT_EQ(Find("DLNAGuideContianer")->isVisible(), c.guideShown);
    // The window is 520 tall with the guide shown and 260 with it folded.
    EXPECT_EQ(form_->height(), c.guideShown ? 520 : 260);
    // The switch box is checked exactly when the guide is hidden.
    EXPECT_EQ(Find<CheckBox>("DLNASwitchCheckBox")->GetState() == CheckBox::kChecked,
              !c.guideShown);

    QTest::mouseClick(Find("DLNAHelpLabel"), Qt::LeftButton);
    EXPECT_EQ(form_->height(), c.guideShown ? 260 : 520);

    // The quit sequence ends the running main loop.
    QTimer::singleShot(0, form_.get(), [this] { form_->RunQuitSequence(); });
    QTimer guard;  // Only against a quit sequence that never ends the loop.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(99); });
    guard.start(10'000);
    // An exit code of 99 comes from the guard timer and fails this check instead of hanging the
    // test.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(commands_.Count("Shutdown"), 1);
    EXPECT_NE(ReadDlnaIni().find(std::string("[DLNA]")), std::string::npos);
    EXPECT_NE(ReadDlnaIni().find(std::string("ShowHelp=") + c.saved), std::string::npos)
        << ReadDlnaIni();
    // The same clean-up as TearDown, needed between cases because the next Start() builds a new
    // window.
    player_.SetListener(nullptr);
    form_.reset();
    commands_.calls.clear();
  }
}

// The entry after the quit is the entry before it, flipped when the box was clicked.
TEST_F(MainFormTest, AutorunBoxShowsAndSetsTheEntry) {
  const struct {
    bool entryBefore;
    bool click;
    bool entryAfter;
  } kCases[] = {
      {false, false, false}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.entryBefore << c.click);
    // Cleared first, so that an entry left by an earlier case cannot change this one's starting
    // state.
    base::RemoveAutorunEntry(base::kAutorunName);
    if (c.entryBefore) {
      ASSERT_TRUE(base::AddAutorunEntry(base::kAutorunName, "\"/opt/zemor/zemor_dlna\" -Mini"));
    }
    Start();
    auto* box = Find<CheckBox>("DlnaAutoRun");
    EXPECT_EQ(box->GetState() == CheckBox::kChecked, c.entryBefore);
    if (c.click) {
      QTest::mouseClick(box, Qt::LeftButton);
    }
    EXPECT_EQ(base::IsAutorunEnabled(), c.entryBefore);  // Nothing is written before the quit.
    // The quit sequence writes the box state out as the autorun entry.
    form_->RunQuitSequence();
    EXPECT_EQ(base::IsAutorunEnabled(), c.entryAfter);
    player_.SetListener(nullptr);
    form_.reset();
  }
}

TEST_F(MainFormTest, VolumeWheelDragAndMute) {
  Start();
  auto* bar = Find<VolumeView>("DLNAFormVolume");
  auto* speaker = Find<VolumeIndicator>("DLNAFormVolumeIndicator");
  // The player reports 100, which moves the bar to its end before the wheel test.
  FromEngine([this] { player_.SetVolume(100); });
  ASSERT_EQ(bar->GetTrackBarPos(), 100);
  commands_.calls.clear();

  // One notch up at 100: 105 goes to the player, the bar stays at its end.
  QWheelEvent up(QPointF(10, 5), bar->mapToGlobal(QPointF(10, 5)), {}, QPoint(0, 120), Qt::NoButton,
                 {}, Qt::NoScrollPhase, false);
  // An angle delta of 120 is one notch, which asks for 5 more, giving 105 even though the bar
  // cannot pass 100.
  QApplication::sendEvent(bar, &up);
  // Wheel input always lifts mute first, then sends the new volume.
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"MuteOff", "SetVolume(105)"}));
  EXPECT_EQ(bar->GetTrackBarPos(), 100);
  EXPECT_EQ(form_->logic()->volume(), 105);
  // The logic takes the player's reported volume over the one it asked for.
  FromEngine([this] { player_.SetVolume(105); });  // The player clamps and reports 100.
  EXPECT_EQ(form_->logic()->volume(), 100);

  // Less than a notch: no step, but the volume is sent again.
  commands_.calls.clear();
  QWheelEvent nudge(QPointF(10, 5), bar->mapToGlobal(QPointF(10, 5)), {}, QPoint(0, -60),
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  // Half a notch (-60) makes no step, yet MuteOff and the current volume are still sent.
  QApplication::sendEvent(bar, &nudge);
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"MuteOff", "SetVolume(100)"}));

  // Dragged to 0: no mute off, only the volume.
  commands_.calls.clear();
  // Pressing and releasing at x = 0 sets 0; a volume set by dragging sends no MuteOff.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(0, bar->height() / 2));
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"SetVolume(0)"});
  // The player reports 80, so after unmuting the bar must show 80 again.
  FromEngine([this] { player_.SetVolume(80); });

  // The speaker asks; only the player's event mutes. Muted, the bar shows 0; unmuted, the volume.
  commands_.calls.clear();
  // A click only sends MuteOn; the speaker stays unmuted until the player reports the mute.
  QTest::mouseClick(speaker, Qt::LeftButton);
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"MuteOn"});
  EXPECT_FALSE(speaker->IsMuted());
  FromEngine([this] { player_.SetMute(1); });
  EXPECT_TRUE(speaker->IsMuted());
  EXPECT_EQ(speaker->Frame(), VolumeIndicator::kMutedFrame);
  EXPECT_EQ(bar->GetTrackBarPos(), 0);
  QTest::mouseClick(speaker, Qt::LeftButton);
  EXPECT_EQ(commands_.calls.back(), "MuteOff");
  FromEngine([this] { player_.SetMute(0); });
  EXPECT_FALSE(speaker->IsMuted());
  EXPECT_EQ(speaker->Frame(), 3);
  EXPECT_EQ(bar->GetTrackBarPos(), 80);
}

TEST_F(MainFormTest, KeyboardReachesEveryControlAndScreenReadersHaveNames) {
  Start();
  OpenSong();
  engine_.duration = base::MediaTimeFromSeconds(200);
  // The window must be active before the first focus check, or focusWidget() would be null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  // The window holds the focus at first (no control shows a focus frame); Tab then walks the
  // controls that take focus, in this order, and comes back round.
  EXPECT_EQ(QApplication::focusWidget(), form_.get());
  // "DLNAForm" is the window itself, which takes part in the Tab cycle; the last entry repeats the
  // first to show the wrap-around.
  const std::vector<std::string> kOrder = {
      "DLNAFormPlayPause", "DLNAFormProgressBar", "DLNAFormDisconnect", "DLNAFormVolumeIndicator",
      "DLNAFormVolume",    "DlnaAutoRun",         "DLNAFormMiniSize",   "DLNAFormClose",
      "DLNAForm",          "DLNAFormPlayPause"};
  std::vector<std::string> reached;
  for (size_t i = 0; i < kOrder.size(); ++i) {
    // Each Tab goes to whichever widget holds the focus now, so the walk follows the real chain.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(reached, kOrder);

  // Every control says what it is or what it shows.
  for (QWidget* w : form_->findChildren<QWidget*>()) {
    // Only visible named widgets are checked, so the folded help controls are left out.
    if (w->isVisible() && !w->objectName().isEmpty()) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
  }
  EXPECT_EQ(Find("DLNAFormVolume")->accessibleName(), QStringLiteral("音量"));
  EXPECT_EQ(Find("DLNAFormPlayPause")->accessibleName(), QStringLiteral("播放/暂停"));
  EXPECT_TRUE(Find("DLNAFormProgressBar")->accessibleName().contains(QStringLiteral("进度")));

  // Arrow keys move the bars: the volume goes to the player, the progress bar seeks.
  commands_.calls.clear();
  // One arrow step moves the volume by 1, from 50 to 51, again with MuteOff first.
  QTest::keyClick(Find("DLNAFormVolume"), Qt::Key_Right);
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"MuteOff", "SetVolume(51)"}));
  commands_.calls.clear();
  QTest::keyClick(Find("DLNAFormProgressBar"), Qt::Key_Right);
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"Seek(20000000)"});  // 10 of 1000: 2 s.

  // Return presses the focused button.
  commands_.calls.clear();
  // The focus is set explicitly because the arrow-key clicks above may have moved it.
  Find("DLNAFormPlayPause")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(Find("DLNAFormPlayPause"), Qt::Key_Return);
  // The song is playing, so Return on the play/pause box sends Pause.
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"Pause"});
  Find("DLNAFormDisconnect")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(Find("DLNAFormDisconnect"), Qt::Key_Return);
  EXPECT_EQ(commands_.calls.back(), "Disconnect");
  // Disconnect from the keyboard also hides the window, as in the close test.
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(MainFormTest, EngineLoadFailureShowsTheMessageBoxOverTheWindow) {
  Start();
  QString title, text, button;
  // Queued before the modal call, so the box's own nested loop runs it: it reads the texts and
  // clicks the first button, which ends that loop.
  QTimer::singleShot(0, form_.get(), [&] {
    SimpleMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    title = box->windowTitle();
    text =
        dynamic_cast<zemor_ui::Label*>(box->findChild<QWidget*>(QStringLiteral("MessageBoxText")))
            ->GetText();
    auto* first = dynamic_cast<zemor_ui::Button*>(
        box->findChild<QWidget*>(QStringLiteral("MessageBoxFirstButton")));
    button = first->text();
    first->click();
  });
  form_->logic()->OnEngineLoadFailed();  // On the UI loop: runs the box at once.
  EXPECT_EQ(title, QStringLiteral("加载错误"));
  EXPECT_EQ(text, QStringLiteral("加载ZMPlayer.dll失败，请重新安装Zemor播放器。"));
  EXPECT_EQ(button, QStringLiteral("确定"));
  EXPECT_EQ(OpenBox(), nullptr);  // Gone with its loop.
}

}  // namespace
}  // namespace ui
