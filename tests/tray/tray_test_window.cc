// A stand-in for the program's main window in the tray tests: a plain skinned form titled like
// the main window, with the program's tray icon. It says on stdout what happens, one line each:
// "ready", "window shown", "menu shown <left> <top> <right> <bottom>", "menu active",
// "menu hidden", "quit" (the menu's quit entry) and "quit signal" (SIGTERM and the like). Both
// quits end the main loop with exit code 0.
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "app/quit_signal_notifier.h"
#include "ui/dlna_tray_icon_delegate.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/main_thread.h"
#include "ui/toolkit/skin_manager.h"

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Reports the tray menu's showing, activation and hiding.
class MenuWatcher : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isWindow() ||
        widget->objectName() != QStringLiteral("DLNATrayIconMenu")) {
      return false;
    }
    const QRect r = widget->geometry();
    switch (event->type()) {
      case QEvent::Show:
        std::printf("menu shown %d %d %d %d\n", r.left(), r.top(), r.left() + r.width(),
                    r.top() + r.height());
        std::fflush(stdout);
        break;
      case QEvent::WindowActivate:
        Say("menu active");
        break;
      case QEvent::Hide:
        Say("menu hidden");
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  zemor_ui::SetMainThreadId(std::this_thread::get_id());
  zemor_ui::SkinManager skin;
  skin.Load(QCoreApplication::applicationDirPath() + QStringLiteral("/zemor_dlna.skn"), false);
  zemor_ui::RegisterSkinManager(&skin);

  MenuWatcher watcher;
  app.installEventFilter(&watcher);
  app::QuitSignalNotifier quitSignal([] {
    Say("quit signal");
    QCoreApplication::quit();
  });

  int result = 0;
  {
    zemor_ui::Form form;
    form.SetText(QStringLiteral("Zemor手机投放"));
    form.Create(nullptr);
    form.SetPos({100, 100, 400, 300});
    auto tray = ui::MakeTrayIcon(form.GetText(), {[&form] {
                                                    form.SetVisible(true);
                                                    form.BringToFront();
                                                    Say("window shown");
                                                  },
                                                  [] {
                                                    Say("quit");
                                                    QCoreApplication::quit();
                                                  }});
    Say("ready");
    result = QApplication::exec();
  }
  zemor_ui::UnRegisterSkinManager();
  return result;
}
