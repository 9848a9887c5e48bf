// QtSettingsKey: the main window's settings key over QSettings: on Linux in
// the private settings folder that CTest gives this test ($XDG_CONFIG_HOME),
// on Windows in the registry under HKEY_CURRENT_USER\Software.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QtTest>
#include <map>

#include "Errors.h"
#include "FormStorage.h"
#include "QtSettingsKey.h"
#include "TestMain.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A minimal window for a load/save round trip through the real key.
class Window : public ztv::IFormWindow {
 public:
  // Starts as a window shown normally; the two -1 pairs come back from the key as the
  // "-1,-1,-1,-1" the storage test reads for MinMaxPos. The normal position is
  // left,top,right,bottom, so 497 - 10 = 487 wide and 308 - 20 = 288 high, the size Geometry
  // reports.
  ztv::WindowPlacement placement{0, 1, {-1, -1}, {-1, -1}, {10, 20, 497, 308}};
  // These are the three texts the storage reads and writes. Text uses at(), so asking for a
  // control missing from the map throws std::out_of_range instead of returning an empty string.
  std::map<ztv::FormText, std::string> texts{{ztv::FormText::DeviceAddress, "255.255.255"},
                                             {ztv::FormText::ComPort, "COM1"},
                                             {ztv::FormText::TimeCaption, ""}};
  int interval = 1;

  ztv::WindowPlacement Placement() const override { return placement; }
  void SetPlacement(const ztv::WindowPlacement& p) override { placement = p; }
  // Left and top follow the normal position, while the size stays fixed at 487x288. This matches
  // the rectangle {300, 200, 787, 488} set later in the storage test (787 - 300 = 487, 488 - 200 =
  // 288).
  ztv::WindowGeometry Geometry() const override {
    return {placement.rcNormalPosition.left, placement.rcNormalPosition.top, 487, 288};
  }
  int PixelsPerInch() const override { return 96; }
  // This screen size names the per-screen values, as in NormPos(1280x1024) and
  // MinMaxPos(1280x1024).
  ztv::ScreenSize PrimaryScreenSize() const override { return {1280, 1024}; }
  std::string Text(ztv::FormText control) const override { return texts.at(control); }
  void SetText(ztv::FormText control, const std::string& text) override { texts[control] = text; }
  int Interval() const override { return interval; }
  void SetInterval(int value) override { interval = value; }
  bool FastExchange() const override { return fast; }
  void SetFastExchange(bool on) override { fast = on; }
  bool fast = false;
};

// Gives $XDG_CONFIG_HOME/Software/<name>.conf, the file the key writes on Linux. If the variable
// were unset the path would start at /Software, which initTestCase refuses.
QString ConfigFile(const QString& name) {
  return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Software/" + name + ".conf";
}

// The store under Software\<name> as it lies on this system, for writing
// values of other types than the key writes.
std::unique_ptr<QSettings> RawStore(const QString& name) {
#ifdef Q_OS_WIN
  // A full registry path in NativeFormat reaches the same key that QtSettingsKey writes under
  // HKEY_CURRENT_USER\Software.
  return std::make_unique<QSettings>("HKEY_CURRENT_USER\\Software\\" + name,
                                     QSettings::NativeFormat);
#else
  return std::make_unique<QSettings>(ConfigFile(name), QSettings::IniFormat);
#endif
}

#ifdef Q_OS_WIN
// The registry type of a value under HKEY_CURRENT_USER\Software\<name>\TFace.
DWORD RegistryType(const QString& name, const QString& value) {
  const std::wstring key =
      (QStringLiteral("Software\\") + name + QStringLiteral("\\TFace")).toStdWString();
  DWORD type = REG_NONE;
  // With RRF_RT_ANY and no data buffer, only the type is fetched. Any failure, including a missing
  // value, gives REG_NONE, so the REG_SZ check fails.
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.toStdWString().c_str(),
                                      RRF_RT_ANY, &type, nullptr, nullptr);
  return status == ERROR_SUCCESS ? type : REG_NONE;
}
#endif

}  // namespace

class SettingsKeyTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
#ifndef Q_OS_WIN
    // Never touch the user's own settings.
    QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"), "XDG_CONFIG_HOME must be set");
    // QSettings needs this folder to exist before it can write the .conf file into it.
    QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Software"));
#endif
  }

  void init() {
    // Every test and data row starts with these stores empty. clear() also empties the registry on
    // Windows, where no file is removed.
    for (const char* name : {"ZtvKeyRoundTrip", "ZtvKeyTypes", "ZtvKeyStorage"}) {
      QFile::remove(ConfigFile(name));
      RawStore(name)->clear();
    }
  }

  void roundTripKeepsStringsInTheTFaceGroup() {
    const std::string time = "Время 01.02.2024 10:11:12";
    {
      ztv::QtSettingsKey key("ZtvKeyRoundTrip");
      // A name never written reads as nullopt, not as an empty string.
      QVERIFY(!key.Read("FormVersion").has_value());
      key.Write("FormVersion", "0");
      key.Write("NormPos(1280x1024)", "10,20,497,308");
      key.Write("Edit_Time_Caption", time);
      key.Write("Empty", "");
    }
    ztv::QtSettingsKey again("ZtvKeyRoundTrip");
    QCOMPARE(again.Read("FormVersion").value_or("<missing>"), std::string("0"));
    QCOMPARE(again.Read("NormPos(1280x1024)").value_or("<missing>"), std::string("10,20,497,308"));
    QCOMPARE(again.Read("Edit_Time_Caption").value_or("<missing>"), time);
    // An empty value is stored and read back as empty, which is distinct from missing. NormPos
    // just below stays missing, because names match whole: writing NormPos(1280x1024) does not
    // create NormPos.
    QCOMPARE(again.Read("Empty").value_or("<missing>"), std::string());
    QVERIFY(!again.Read("NormPos").has_value());

#ifdef Q_OS_WIN
    // Registry strings under HKEY_CURRENT_USER\Software\<name>\TFace.
    for (const char* value : {"FormVersion", "NormPos(1280x1024)", "Edit_Time_Caption", "Empty"}) {
      QCOMPARE(RegistryType("ZtvKeyRoundTrip", value), DWORD(REG_SZ));
    }
#else
    // The file lies where the settings of an executable of that name belong,
    // as UTF-8 text with the values under [TFace].
    QFile file(ConfigFile("ZtvKeyRoundTrip"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString text = QString::fromUtf8(file.readAll());
    // The names were written bare, yet they land in the [TFace] group, so the key adds the group
    // itself.
    QVERIFY2(text.startsWith("[TFace]"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8(time.c_str())), qPrintable(text));
    QSettings raw(file.fileName(), QSettings::IniFormat);
    QCOMPARE(raw.value("TFace/FormVersion").toString(), QString("0"));
#endif
  }

  void readOfAValueThatIsNoStringThrows_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("list") << QVariant(QStringList{"1", "2"});
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2));
    QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4));
    // Each row stores a type the key never writes, so Read has to refuse it.
    QTest::newRow("number") << QVariant(7);  // REG_DWORD in the registry
  }
  void readOfAValueThatIsNoStringThrows() {
    QFETCH(QVariant, stored);
    {
      // The raw store's scope ends before the key opens, so its values are written out first.
      auto raw = RawStore("ZtvKeyTypes");
      raw->setValue("TFace/Flags", stored);
      // ShowCmd is a string stored beside the bad value and still reads normally. Only Flags
      // throws, and its message must name it.
      raw->setValue("TFace/ShowCmd", "1");
    }
    ztv::QtSettingsKey key("ZtvKeyTypes");
    QCOMPARE(key.Read("ShowCmd").value_or("<missing>"), std::string("1"));
    try {
      key.Read("Flags");
      QFAIL("a value of another type was read as a string");
    } catch (const ztv::Exception& e) {
      QVERIFY2(e.Message().find("Flags") != std::string::npos, e.what());
    }
  }

  void failedWriteThrows() {
#ifdef Q_OS_WIN
    QSKIP("a registry key that refuses writes cannot be made for the current user here");
#endif
    // A folder where the file should be makes every write fail.
    const QString path = ConfigFile("ZtvKeyBlocked");
    // A folder takes the place of the .conf file, so the key has nowhere to write.
    QVERIFY(QDir().mkpath(path));
    ztv::QtSettingsKey key("ZtvKeyBlocked");
    QVERIFY_THROWS_EXCEPTION(ztv::Exception, key.Write("FormVersion", "0"));
  }

  void formStorageRoundTripThroughTheKey() {
    Window first;
    {
      ztv::QtSettingsKey key("ZtvKeyStorage");
      ztv::FormStorage storage(key, first);
      // Load comes before the save. The round-trip test's load-error case shows that a window
      // whose settings did not load writes nothing on close.
      storage.Load();
      first.placement.rcNormalPosition = {300, 200, 787, 488};
      // The blanks around the address are dropped on save; the address is read back as "10.20.30".
      first.texts[ztv::FormText::DeviceAddress] = " 10.20.30 ";
      first.texts[ztv::FormText::ComPort] = "COM3";
      first.texts[ztv::FormText::TimeCaption] = "Среда";
      first.interval = 60;
      storage.SaveOnClose();
    }
    Window second;
    ztv::QtSettingsKey key("ZtvKeyStorage");
    ztv::FormStorage storage(key, second);
    storage.Load();
    QVERIFY(storage.Loaded());
    QCOMPARE(second.placement.rcNormalPosition, (ztv::Rect{300, 200, 787, 488}));
    QCOMPARE(second.texts[ztv::FormText::DeviceAddress], std::string("10.20.30"));
    QCOMPARE(second.texts[ztv::FormText::ComPort], std::string("COM3"));
    QCOMPARE(second.texts[ztv::FormText::TimeCaption], std::string("Среда"));
    QCOMPARE(second.interval, 60);
    // SaveOnClose also writes values the Window has no field for: Visible as "0" and the unused
    // minimised/maximised position as four -1s.
    QCOMPARE(key.Read("Visible").value_or("<missing>"), std::string("0"));
    QCOMPARE(key.Read("MinMaxPos(1280x1024)").value_or("<missing>"), std::string("-1,-1,-1,-1"));
  }

  void executableBaseNameDropsTheFolder() {
#ifdef ZTV_COMBINED_TESTS
    // The settings name follows the running executable, which is the combined test binary in that
    // build and this test's own otherwise.
    QCOMPARE(ztv::QtSettingsKey::ExecutableBaseName(), QString("shell_gui_tests"));
#else
    QCOMPARE(ztv::QtSettingsKey::ExecutableBaseName(), QString("SettingsKeyTest"));
#endif
  }
};

ZTV_TEST_MAIN(SettingsKeyTest)
#include "SettingsKeyTest.moc"
