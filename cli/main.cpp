// ztv-cli: the instrument's operations from the command line.

#include <QCoreApplication>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Commands.h"
#include "Console.h"
#include "SystemEnvironment.h"
#include "TextStream.h"

int main(int argc, char* argv[]) {
  using namespace ztv::cli;
  QCoreApplication app(argc, argv);
  // Numbers are written with "." whatever the user's regional settings say;
  // dates and times keep the user's formats.
  std::setlocale(LC_NUMERIC, "C");
  PrepareConsole();

  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toUtf8().toStdString());
  // Every build writes .xlsx workbooks (MakeWorkbookFile), Windows' too.
  const ParsedArguments parsed = ParseArguments(arguments, true);
  if (!parsed.error.empty()) {
    OpenStandardStream(stderr)->Write("ztv-cli: " + parsed.error + "\nСправка: ztv-cli --help\n");
    return kExitUsage;
  }
  if (parsed.options.version || parsed.options.help) {
    // Checked like every other output: `ztv-cli --help > /dev/full` fails.
    const bool written = OpenStandardStream(stdout)->Write(
        parsed.options.version ? VersionText() : HelpText(parsed.options.command));
    if (!written)
      OpenStandardStream(stderr)->Write("ztv-cli: не удалось записать на стандартный вывод\n");
    return written ? kExitOk : kExitFailed;
  }
  SystemEnvironment environment;
  return RunCommand(parsed.options, environment);
}
