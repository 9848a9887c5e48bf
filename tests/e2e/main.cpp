// The end-to-end tests run the tool's real serial port, which wants a Qt
// application object for its event notifiers.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // Qt expects its runtime folder to exist and be private.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    mkdir(runtime, 0700);
    chmod(runtime, 0700);
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
