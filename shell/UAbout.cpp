/*
 * Builds the fixed-size About dialog: a bevelled panel holding the logo and three labels, plus an
 * OK button, all placed at absolute positions. On its first showing it is centred, frame included,
 * on the parent's screen. Each hide records its position, and later showings reuse it. Escape is
 * swallowed, so only OK or the close button dismiss it.
 */
#include "UAbout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "Pictures.h"

namespace ztv {

namespace {

// A panel in the box's colour with a lowered outer and a raised inner bevel,
// one pixel each.
class TBevelPanel : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // The base QFrame painting is not called: only these two bevels are drawn.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    // Outer bevel dark top-left and light bottom-right (lowered); the inner one swaps them
    // (raised).
    DrawBevel(painter, outer, colours.color(QPalette::Dark), colours.color(QPalette::Light));
    DrawBevel(painter, inner, colours.color(QPalette::Light), colours.color(QPalette::Dark));
  }

 private:
  // Bottom and right are drawn last, so the bottom-left and top-right corner pixels take
  // `bottomRight`.
  static void DrawBevel(QPainter& painter, const QRect& r, const QColor& topLeft,
                        const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
};

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  // Only the position is given; the size follows the text.
  label->adjustSize();
  return label;
}

// Two lines of an 8 point font take the label's 26 pixels; with a wider font
// than the box was laid out for, step the size down until the whole text fits.
void FitTextInto(QLabel* label) {
  QFont fitted = label->font();
  // Tries 8, 7.5, 7, 6.5 and 6 points; if none fits, the label stays at 6.
  for (qreal points = 8.0; points >= 6.0; points -= 0.5) {
    fitted.setPointSizeF(points);
    label->setFont(fitted);
    // With word wrap, heightForWidth is the height the text needs at the label's fixed width.
    if (label->heightForWidth(label->width()) <= label->height()) return;
  }
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("О программе ZTV"));
  // Closing the box never counts towards ending the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont boxFont = font();
  boxFont.setPointSize(8);
  setFont(boxFont);
  setFixedSize(298, 213);

  auto panel = new TBevelPanel(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setGeometry(8, 8, 281, 161);

  auto icon = new QLabel(panel);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setGeometry(8, 8, 145, 65);
  // Drawn at the screen's pixel ratio, then scaled from its 216 x 95 into the 145 x 65 label.
  icon->setPixmap(ZtvLogo(devicePixelRatioF()));
  icon->setScaledContents(true);

  AddLabel(panel, "ProductName", QStringLiteral("Управление ZTV"), 168, 16);
  AddLabel(panel, "Version", QStringLiteral("Version 1.1"), 184, 48);

  auto comments =
      new QLabel(QStringLiteral("программа предназначена для обмена данными с прибором ZTV фирмы "
                                "\"Звенир\""),
                 panel);
  comments->setObjectName(QStringLiteral("Comments"));
  comments->setWordWrap(true);
  comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  comments->setGeometry(8, 120, 212, 26);
  FitTextInto(comments);

  auto ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setGeometry(111, 180, 75, 25);
  // Enter presses OK; Escape is handled in keyPressEvent.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::setVisible(bool visible) {
  // Only on the change from hidden to shown; a repeated show keeps its place.
  if (visible && !isVisible()) {
    // Moving first also keeps QDialog from centring the box over its parent.
    move(placed_ ? lastPosition_ : ScreenCentrePosition());
    placed_ = true;
  }
  QDialog::setVisible(visible);
}

QPoint TAboutBox::ScreenCentrePosition() {
  QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
  if (!where) where = QGuiApplication::primaryScreen();
  // No screen at all: the box stays where it is.
  if (!where) return pos();
  const QRect area = where->geometry();
  // Centre the whole window, frame included, once the frame is known.
  if (!testAttribute(Qt::WA_WState_Created)) create();
  QSize own = size();
  if (const QWindow* handle = windowHandle()) {
    const QMargins frame = handle->frameMargins();
    own += QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  }
  // Example: a 1920 x 1080 screen at 0,0 and a 314 x 252 frame give (803, 414).
  return QPoint(area.x() + (area.width() - own.width()) / 2,
                area.y() + (area.height() - own.height()) / 2);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Accepted and dropped, so QDialog's own Escape handling (reject) never runs.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::hideEvent(QHideEvent* event) {
  // Recorded on every hide, whether by OK or by the close button.
  lastPosition_ = pos();
  QDialog::hideEvent(event);
}

}  // namespace ztv
