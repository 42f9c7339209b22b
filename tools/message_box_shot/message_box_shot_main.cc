// zemor_message_box_shot OUT.png: draws the program's message box, as the main window shows it when
// the engine library cannot be loaded, with the product skin (bin/zemor_dlna.skn beside this
// tool) and saves it as a PNG. Runs on any Qt platform (QT_QPA_PLATFORM=offscreen included). The
// program itself shows this box only on that failure, which nothing raises; this is how the
// screenshots get it.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "app/desktop_front_end.h"
#include "ui/main_form_logic.h"
#include "ui/simple_message_box.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: zemor_message_box_shot OUT.png\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  // The skin and its settings as the program loads them.
  app::DesktopFrontEnd frontEnd;
  frontEnd.LoadSkin(
      QDir(QCoreApplication::applicationDirPath()).filePath("zemor_dlna.skn").toStdString());

  ui::SimpleMessageBox box;
  bool saved = false;
  // Runs inside the box's modal loop, once it is shown.
  QTimer::singleShot(0, &box, [&] {
    saved = box.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    box.EndLoopWnd(ui::SimpleMessageBox::kClosed);
  });
  box.DoModal(nullptr, QString::fromUtf8(ui::MainFormLogic::kLoadFailureText),
              QString::fromUtf8(ui::MainFormLogic::kLoadFailureTitle),
              QString::fromUtf8(ui::MainFormLogic::kLoadFailureButton));
  frontEnd.UnloadSkin();
  if (!saved) {
    std::fprintf(stderr, "zemor_message_box_shot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
