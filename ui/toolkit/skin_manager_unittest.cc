/*
 * Tests three things: skin loading fails quietly for a missing file and with exactly one trace
 * line for a damaged one; art is rendered at the requested pixel ratio; and the product skin holds
 * every item its windows bind. Each test builds its own SkinManager. The QApplication comes from
 * the shared test environment, and skin files from SkinPath.
 */
#include "ui/toolkit/skin_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "base/trace.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/testing/qt_app_environment.h"

namespace zemor_ui {
namespace {

// Collects the trace lines (which otherwise go to standard error) while it lives.
class TraceCapture {
 public:
  // Routes base::Trace lines into lines for the capture's lifetime. The destructor resets the sink
  // to null, so two captures must not overlap.
  TraceCapture() {
    base::SetTraceSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~TraceCapture() { base::SetTraceSinkForTesting(nullptr); }
  std::vector<std::string> lines;
};

TEST(SkinManagerTest, MissingSkinIsQuietDamagedSkinIsReportedOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile valid(testing::SkinPath("ui_toolkit_unittests"));
  ASSERT_TRUE(valid.open(QIODevice::ReadOnly));
  const QByteArray bytes = valid.readAll();

  // "missing" writes no file, so Load fails at the existence check with no trace. The other two
  // cases fail later, at registration or at reading the description, and must trace once.
  const struct {
    const char* what;
    QByteArray content;  // Empty: no file at all.
    size_t messages;
  } kCases[] = {
      {"missing", {}, 0},
      {"not a resource file", "this is not a skin", 1},
      {"cut short", bytes.left(bytes.size() / 2), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QString::fromLatin1(c.what) + ".skn");
    if (!c.content.isEmpty()) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    // Made after the file is written so only Load's own trace lines are counted.
    TraceCapture traces;
    SkinManager skin;
    EXPECT_FALSE(skin.Load(path, false));
    EXPECT_FALSE(skin.IsLoaded());
    ASSERT_EQ(traces.lines.size(), c.messages);
    if (c.messages > 0) {
      EXPECT_NE(traces.lines[0].find("damaged skin"), std::string::npos) << traces.lines[0];
    }
    // Controls bind to nothing and keep their plain look.
    RegisterSkinManager(&skin);
    Button button;
    button.SetName("TestButton");
    EXPECT_EQ(button.Item(), nullptr);
    UnRegisterSkinManager();
  }
}

TEST(SkinManagerTest, ArtIsRenderedAtTheScreensPixelRatio) {
  SkinManager skin;
  ASSERT_TRUE(skin.Load(testing::SkinPath("ui_toolkit_unittests"), false));
  // Same file and logical size at two ratios: the x2 pixmap has twice the pixels but the same
  // device-independent size.
  const QPixmap x1 = skin.Render("red.svg", QSize(30, 40), 1.0);
  const QPixmap x2 = skin.Render("red.svg", QSize(30, 40), 2.0);
  EXPECT_EQ(x1.size(), QSize(30, 40));
  EXPECT_EQ(x2.size(), QSize(60, 80));
  EXPECT_EQ(x2.deviceIndependentSize(), QSizeF(30, 40));
  // A file absent from the skin yields a null pixmap rather than an error.
  EXPECT_TRUE(skin.Render("no_such.svg", QSize(30, 40), 1.0).isNull());
}

// Every item the program's windows bind, with a place, and all of its art readable.
TEST(SkinManagerTest, ProductSkinHasEveryItemTheWindowsBind) {
  const char* const kNames[] = {"DLNAForm",
                                "DLNAFormBackground",
                                "DLNAFormZemorLogo",
                                "DLNAFormPhonePic",
                                "DLNAFormSolidLine",
                                "DLNAFormSongStatus",
                                "DLNAFormPlayPause",
                                "DLNAFormProgressBar",
                                "DLNAFormTimeStatus",
                                "DLNAFormDisconnect",
                                "DLNAFormSenderId",
                                "DLNAFormVolumeIndicator",
                                "DLNAFormVolume",
                                "DLNAFormClose",
                                "DLNAFormMiniSize",
                                "DlnaAutoRun",
                                "DLNAHelpLabel",
                                "DLNASwitchCheckBox",
                                "DLNAGuideContianer",
                                "DLNAGuidePic",
                                "DLNAGuideLabel",
                                "DLNATrayIconMenu",
                                "DLNATrayIconMenuBackground",
                                "DLNATrayIconMenuQuit",
                                "MessageBox",
                                "MessageBoxClose",
                                "MessageBoxBackground",
                                "MessageBoxTitle",
                                "MessageBoxIcon",
                                "MessageBoxText",
                                "MessageBoxThirdButton",
                                "MessageBoxSecondButton",
                                "MessageBoxSecondButtonNormal",
                                "MessageBoxFirstButton",
                                "MessageBoxCheckBox"};
  SkinManager skin;
  ASSERT_TRUE(skin.Load(testing::SkinPath("zemor_dlna"), false));
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const SkinItem* item = skin.FindItem(name);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->rect.has_value());
    EXPECT_FALSE(item->rect->isEmpty());
    for (const auto& [state, file] : item->images) {
      SCOPED_TRACE(state.toStdString());
      // Art is a strip of frames side by side, so it is rendered at the rect's width times frames;
      // a 20-wide item with 5 frames renders 100 wide.
      const QSize size(item->rect->width() * item->frames, item->rect->height());
      EXPECT_FALSE(skin.Render(file, size, 2.0).isNull());
    }
  }
  // The volume indicator's strip must carry five frames.
  EXPECT_EQ(skin.FindItem("DLNAFormVolumeIndicator")->frames, 5);
  // The product skin must also name a readable background.
  EXPECT_FALSE(skin.GetBackBitmap().isNull());
}

}  // namespace
}  // namespace zemor_ui
