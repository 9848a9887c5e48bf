// One program for many GUI test classes:  shell_gui_tests CLASS [Qt Test options]
// (or "-list" for the class names). The application object is made once, as
// QTEST_MAIN would make it.
//
// Under Wine a program's standard output is no console, so Qt would send its
// messages and the test log to the debugger only: the log goes to a file that
// is copied to standard output at the end, and messages go to standard error.
// ZTV_TEST_FONTDIR names the fonts of the offscreen platform (Wine passes no
// QT_* variable to a Windows program).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestMain.h"

namespace ztv::test {

namespace {
std::map<std::string, TestClassRunner>& Registry() {
  static std::map<std::string, TestClassRunner> classes;
  return classes;
}
}  // namespace

bool RegisterTestClass(const char* qualifiedName, TestClassRunner run) {
  std::string name = qualifiedName;
  if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  Registry()[name] = std::move(run);
  return true;
}

}  // namespace ztv::test

namespace {
void MessagesToStandardError(QtMsgType, const QMessageLogContext&, const QString& message) {
  const QByteArray text = message.toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
  std::fflush(stderr);
}
}  // namespace

int main(int argc, char* argv[]) {
  if (const char* fonts = std::getenv("ZTV_TEST_FONTDIR")) qputenv("QT_QPA_FONTDIR", fonts);
  qInstallMessageHandler(MessagesToStandardError);
  QApplication app(argc, argv);  // takes Qt's own options, e.g. -platform offscreen
  app.setAttribute(Qt::AA_Use96Dpi, true);
  auto& classes = ztv::test::Registry();
  if (argc < 2 || std::strcmp(argv[1], "-list") == 0) {
    for (const auto& [name, run] : classes) std::printf("%s\n", name.c_str());
    return argc < 2 ? 2 : 0;
  }
  const auto found = classes.find(argv[1]);
  if (found == classes.end()) {
    std::fprintf(stderr, "no test class %s\n", argv[1]);
    return 2;
  }
  // The class's own arguments follow its name; argv[0] stays the program.
  QTemporaryDir logDir;
  QByteArray logOption = QDir::toNativeSeparators(logDir.filePath("log.txt")).toLocal8Bit();
  logOption += ",txt";
  std::vector<char*> rest{argv[0], const_cast<char*>("-o"), logOption.data()};
  for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
  const int failed = found->second(static_cast<int>(rest.size()), rest.data());
  QFile log(logDir.filePath("log.txt"));
  if (log.open(QIODevice::ReadOnly)) {
    const QByteArray text = log.readAll();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
  }
  return failed;
}
