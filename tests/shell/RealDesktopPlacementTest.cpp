// The real tool on a real X server with a window manager (Xvfb and openbox):
// the stored position comes back exactly, run after run, with the frame
// where it was when the window closed; and a position off the screen opens
// the window on it. The offscreen platform has no window manager and no
// frame to misplace, so only a real server shows these.
//
// Runs when Xvfb and openbox are installed (scripts/setup.sh demo); skipped
// with a message otherwise. Each wait is bounded; the whole test takes a few
// seconds.

#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;
constexpr int kRuns = 4;

// One X connection to the test's server, for what a user sees on it.
class XDisplay {
 public:
  explicit XDisplay(const QByteArray& name) : connection_(xcb_connect(name.constData(), nullptr)) {
    if (Ok()) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XDisplay() {
    if (connection_) xcb_disconnect(connection_);
  }
  bool Ok() const { return connection_ && !xcb_connection_has_error(connection_); }

  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  // The 32-bit items of a window property; empty when it is missing.
  std::vector<uint32_t> Cardinals(xcb_window_t window, const char* property) {
    std::vector<uint32_t> items;
    auto* reply = xcb_get_property_reply(connection_,
                                         xcb_get_property(connection_, 0, window, Atom(property),
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                         nullptr);
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return items;
  }

  QByteArray Text(xcb_window_t window, const char* property) {
    QByteArray text;
    auto* reply = xcb_get_property_reply(connection_,
                                         xcb_get_property(connection_, 0, window, Atom(property),
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                         nullptr);
    if (reply && reply->format == 8) {
      text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                        xcb_get_property_value_length(reply));
    }
    free(reply);
    return text;
  }

  bool Viewable(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
  }

  bool WindowManagerRunning() { return !Cardinals(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }

  // The managed, shown window of the process with this title.
  std::optional<xcb_window_t> ShownWindow(qint64 pid, const QByteArray& title) {
    for (uint32_t window : Cardinals(root_, "_NET_CLIENT_LIST")) {
      const auto pids = Cardinals(window, "_NET_WM_PID");
      if (pids.empty() || pids[0] != pid) continue;
      if (Text(window, "_NET_WM_NAME") != title || !Viewable(window)) continue;
      return window;
    }
    return std::nullopt;
  }

  // The client area's top-left corner and size on the screen.
  QRect ClientRect(xcb_window_t window) {
    QRect rect;
    auto* where = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    auto* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (where && geometry)
      rect = QRect(where->dst_x, where->dst_y, geometry->width, geometry->height);
    free(where);
    free(geometry);
    return rect;
  }

  // Left, right, top, bottom of the frame around the window; empty until the
  // window manager has told them.
  std::vector<uint32_t> FrameExtents(xcb_window_t window) {
    return Cardinals(window, "_NET_FRAME_EXTENTS");
  }

  // Asks the window manager to close the window, as its close box does.
  void Close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // from a pager: the user's own request
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

template <typename Check>
bool WaitFor(Check check) {
  QElapsedTimer waited;
  waited.start();
  while (!check()) {
    if (waited.elapsed() > kWaitMs) return false;
    QTest::qWait(20);
  }
  return true;
}

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

}  // namespace

class RealDesktopPlacementTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QProcess server_;
  QProcess windowManager_;
  QByteArray display_;
  std::unique_ptr<XDisplay> x_;
  QString why_;  // why the last run gave no frame

  QString SettingsFile() const { return dir_.filePath("config/Software/ZTV.conf"); }
  void StoreNormPos(const QString& value) {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue("TFace/NormPos", value);
    settings.setValue("TFace/NormPos(1280x1024)", value);
  }
  QString StoredNormPos() const {
    return QSettings(SettingsFile(), QSettings::IniFormat).value("TFace/NormPos").toString();
  }

  // Runs the tool until its main window is shown and framed; returns the
  // frame's rectangle (its size from the client area and the extents), then
  // closes the window through the window manager and waits for the exit.
  std::optional<QRect> RunOnce() {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display_));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(ZTV_TOOL_PATH), {});
    if (!tool.waitForStarted(kWaitMs)) return std::nullopt;
    std::optional<xcb_window_t> window;
    const bool framed = WaitFor([&] {
                          window = x_->ShownWindow(tool.processId(), "ZTV");
                          return (window && x_->FrameExtents(*window).size() == 4) ||
                                 tool.state() == QProcess::NotRunning;
                        }) &&
                        tool.state() == QProcess::Running;
    if (!framed) {
      why_ = tool.state() == QProcess::Running
                 ? QStringLiteral("the tool runs, but no framed window of it is shown")
                 : QStringLiteral("the tool ended with exit code %1").arg(tool.exitCode());
    }
    std::optional<QRect> frame;
    if (framed) {
      QTest::qWait(200);  // let the window manager settle the placement
      const auto extents = x_->FrameExtents(*window);
      const QRect client = x_->ClientRect(*window);
      frame = client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
      x_->Close(*window);
    }
    if (!tool.waitForFinished(kWaitMs)) {
      Stop(tool);
      return std::nullopt;
    }
    return frame;
  }

 private slots:
  void initTestCase() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || openbox.isEmpty()) {
      QSKIP("needs Xvfb and openbox (scripts/setup.sh demo installs them)");
    }
    QVERIFY(dir_.isValid());
    QVERIFY(QDir().mkpath(dir_.filePath("config/Software")));
    QVERIFY(QDir().mkpath(dir_.filePath("runtime")));
    QFile::setPermissions(dir_.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A free display number, written by the server once it listens.
    server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QVERIFY(server_.waitForStarted(kWaitMs));
    QVERIFY(WaitFor([&] {
      server_.waitForReadyRead(50);
      return server_.canReadLine();
    }));
    display_ = ":" + server_.readLine().trimmed();
    x_ = std::make_unique<XDisplay>(display_);
    QVERIFY2(x_->Ok(), display_.constData());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display_));
    windowManager_.setProcessEnvironment(env);
    windowManager_.start(openbox, {});
    QVERIFY(windowManager_.waitForStarted(kWaitMs));
    QVERIFY2(WaitFor([&] { return x_->WindowManagerRunning(); }), "openbox did not start");
  }

  void cleanupTestCase() {
    x_.reset();
    Stop(windowManager_);
    Stop(server_);
  }

  // Closed and started again several times, the window comes back exactly
  // where it was: the stored frame position, and the frame itself there.
  void storedPositionComesBackExactly() {
    StoreNormPos("200,150,681,431");
    for (int run = 1; run <= kRuns; ++run) {
      const auto frame = RunOnce();
      QVERIFY2(frame, qPrintable(QString("run %1: %2").arg(run).arg(why_)));
      QCOMPARE(frame->topLeft(), QPoint(200, 150));
      const QString stored = StoredNormPos();
      QCOMPARE(
          stored,
          QStringLiteral("200,150,%1,%2").arg(200 + frame->width()).arg(150 + frame->height()));
    }
  }

  // Stored on a monitor this desktop does not have: the window opens with its
  // caption on the screen, moved the least.
  void positionOffTheScreenOpensOnIt() {
    StoreNormPos("3000,2000,3481,2281");
    const auto frame = RunOnce();
    QVERIFY2(frame, qPrintable(why_));
    const QRect screen(0, 0, 1280, 1024);
    QVERIFY2(screen.contains(frame->topLeft()) && frame->top() + 20 <= screen.bottom(),
             qPrintable(QString("%1,%2").arg(frame->left()).arg(frame->top())));
    QVERIFY2(
        frame->left() > 1280 - frame->width() - 10 && frame->top() > 1024 - frame->height() - 30,
        qPrintable(QString("%1,%2").arg(frame->left()).arg(frame->top())));
    QVERIFY(StoredNormPos().startsWith(QString("%1,%2,").arg(frame->left()).arg(frame->top())));
  }
};

QTEST_GUILESS_MAIN(RealDesktopPlacementTest)
#include "RealDesktopPlacementTest.moc"
