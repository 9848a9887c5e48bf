#pragma once
// The main() of a GUI test: one Qt Test program per test class on Linux
// (QTEST_MAIN), or, where every program is a costly static link (Windows),
// every class registered in one program whose first argument names the class
// to run (support/CombinedMain.cpp).

#include <QTest>
#include <functional>

namespace ztv::test {

using TestClassRunner = std::function<int(int argc, char** argv)>;
// Registers a test class under its name (without namespaces); returns true.
bool RegisterTestClass(const char* qualifiedName, TestClassRunner run);

}  // namespace ztv::test

#define ZTV_TEST_CONCAT2(a, b) a##b
#define ZTV_TEST_CONCAT(a, b) ZTV_TEST_CONCAT2(a, b)

#ifdef ZTV_COMBINED_TESTS
#define ZTV_TEST_MAIN(TestClass)                                             \
  static const bool ZTV_TEST_CONCAT(ztvTestRegistered, __LINE__) =           \
      ::ztv::test::RegisterTestClass(#TestClass, [](int argc, char** argv) { \
        TestClass test;                                                      \
        return QTest::qExec(&test, argc, argv);                              \
      });
#else
#define ZTV_TEST_MAIN(TestClass) QTEST_MAIN(TestClass)
#endif
