// zemor_crash_message: shows the crash handler's warning about a foreign module and waits for
// the user.  zemor_crash_message <caption> <text>
// It also prints the caption and the text on standard output, one line each, and "closed" when
// the box has been closed. With ZEMOR_CRASH_MESSAGE_AUTOCLOSE set (tests), the box closes itself
// as soon as it is shown.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zemor_crash_message <caption> <text>\n");
    return 2;
  }
  std::printf("caption: %s\ntext: %s\n", argv[1], argv[2]);
  std::fflush(stdout);
  QApplication application(argc, argv);
  // The text keeps the Windows line ends it is given; Qt wants plain ones.
  QString text = QString::fromUtf8(argv[2]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(argv[1]), text, QMessageBox::Ok);
  if (std::getenv("ZEMOR_CRASH_MESSAGE_AUTOCLOSE") != nullptr) {
    QTimer::singleShot(0, &box, &QMessageBox::accept);
  }
  box.exec();
  std::printf("closed\n");
  return 0;
}
