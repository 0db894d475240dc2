/*
 * Builds, draws and steers the popups that announce a ringing call. A host thread calls the
 * function returned by PopupHost::maker and gets a QueuedPopup, whose calls are posted to the GUI
 * thread, where the window is created, moved and deleted in the order they were queued. A window
 * stays hidden until its first reposition, which stores the slot and works out its place with
 * popup_position. Button presses run through on_command, which either passes a word to the choice
 * callback or hides the popup.
 */
#include "host/incoming_call_popup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace quillon::host {

namespace {

constexpr QRgb kBackground = 0xFF202329;
constexpr QRgb kBorder = 0xFF393E48;
constexpr QRgb kMuted = 0xFFADB6C4;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont popup_font(int pixel_size, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

void draw_text(QPainter& g, const QString& s, QRectF box, int size, bool bold, QRgb colour, bool centred) {
  const QFont font = popup_font(size, bold);
  g.setFont(font);
  g.setPen(QColor::fromRgba(colour));
  // Text wider than its box is cut with an ellipsis, so a long caller name cannot run past the
  // right edge of the popup.
  const QString shown = QFontMetrics(font).elidedText(s, Qt::ElideRight, static_cast<int>(box.width()));
  g.drawText(box, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine, shown);
}

// The pictogram as a white shape with its own alpha.
QImage white_copy(const QImage& source, int size) {
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  // A picture that failed to load gives a fully transparent square, so the button still shows its
  // coloured disc.
  if (source.isNull()) return out;
  QPainter g(&out);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  g.drawImage(QRect(0, 0, size, size), source);
  // SourceIn keeps the alpha already painted and takes the colour from the new fill, so the white
  // rectangle turns the picture white without filling its transparent parts.
  g.setCompositionMode(QPainter::CompositionMode_SourceIn);
  g.fillRect(out.rect(), Qt::white);
  return out;
}

// A round button painted wholly from its PopupButtonSpec. An empty image name selects the dismiss
// cross instead of a picture, both here and in the colour of the focus ring.
class PopupButton : public QAbstractButton {
 public:
  PopupButton(const PopupButtonSpec& spec, const QString& images_folder, QWidget* parent)
      : QAbstractButton(parent), spec_(spec) {
    setAccessibleName(QString::fromLatin1(spec.accessible_name));
    setText(QString::fromLatin1(spec.accessible_name));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    if (spec.image[0] != '\0') picture_ = QImage(images_folder + QLatin1Char('/') + QString::fromLatin1(spec.image));
    setGeometry(spec.x, spec.y, spec.diameter, spec.diameter);
    // The mask cuts the square widget to a circle, so a press in a corner goes to the popup's
    // background and not to the button.
    setMask(QRegion(0, 0, spec.diameter, spec.diameter, QRegion::Ellipse));
  }
  int id() const { return spec_.id; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal d = spec_.diameter;
    // The mask has hard edges while the disc is antialiased, so the popup's background colour goes
    // underneath for the rim to blend into.
    g.fillRect(rect(), QColor::fromRgba(kBackground));
    QColor fill = QColor::fromRgba(spec_.fill);
    // A pressed button is darkened to four fifths per channel: the green 0x20915E, or 32, 145, 94,
    // becomes 25, 116, 75.
    if (isDown()) fill = QColor(fill.red() * 4 / 5, fill.green() * 4 / 5, fill.blue() * 4 / 5);
    g.setPen(Qt::NoPen);
    g.setBrush(fill);
    g.drawEllipse(QRectF(0.5, 0.5, d - 1, d - 1));
    if (spec_.image[0] == '\0') {
      g.setPen(QPen(QColor::fromRgba(kMuted), 1.5));
      g.drawLine(QPointF(10, 10), QPointF(18, 18));
      g.drawLine(QPointF(18, 10), QPointF(10, 18));
    } else {
      const qreal ratio = devicePixelRatioF();
      // The picture is scaled to device pixels to stay sharp: at a ratio of 1.5 it is 33 pixels
      // wide and still covers 22 logical ones. An inset of 13 centres it, as 13 + 22 + 13 = 48,
      // the diameter of the picture buttons.
      QImage white = white_copy(picture_, static_cast<int>(22 * ratio + 0.5));
      white.setDevicePixelRatio(ratio);
      g.drawImage(QRectF(13, 13, 22, 22), white);
    }
    if (hasFocus()) {
      QPen pen(spec_.image[0] == '\0' ? QColor::fromRgba(kMuted) : QColor(Qt::white), 1.2, Qt::DotLine);
      g.setPen(pen);
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(QRectF(3.5, 3.5, d - 7, d - 7));
    }
  }

 private:
  // The copy holds bare char pointers. They stay valid after the table is gone because
  // popup_buttons fills them with string literals.
  PopupButtonSpec spec_;
  QImage picture_;
};

}  // namespace

QPoint popup_position(const QRect& work_area, int slot) {
  // The 16 is the margin at the work area's edge, and 236 is the popup height of 224 plus a gap of
  // 12. At least one row is kept, since a low work area would otherwise give zero and the division
  // by rows below would fail.
  const int rows = std::max(1, (work_area.height() - 16) / 236);
  const int column = slot / rows;
  const int row = slot % rows;
  // The edges are computed from position plus size because QRect::right() and bottom() give one
  // less than that.
  const int right = work_area.x() + work_area.width();
  const int bottom = work_area.y() + work_area.height();
  // 376 is the width of 360 plus 16, and 240 is the height of 224 plus 16. In a 1600 x 1040 area
  // slot 5 has column 1 and row 1, so it lands at 1600 - 752 = 848 and 1040 - 476 = 564.
  return {right - 376 * (column + 1), bottom - (236 * row + 240)};
}

// The order here becomes the tab order, and the ids must match the cases in on_command. The large
// buttons are centred on x = 180, the middle of the popup: 84, 180 and 276 with video, 124 and 236
// without. paintEvent has the matching label positions written out, so the two must be changed
// together.
std::vector<PopupButtonSpec> popup_buttons(bool video) {
  std::vector<PopupButtonSpec> b;
  b.push_back({101, "Answer call", video ? 60 : 100, 136, 48, 0xFF20915E, "answer.png"});
  if (video) b.push_back({102, "Answer with video", 156, 136, 48, 0xFF3075CE, "video.png"});
  b.push_back({103, "Decline call", video ? 252 : 212, 136, 48, 0xFFD13141, "decline.png"});
  b.push_back({104, "Dismiss notification", 314, 12, 28, 0xFF2C313A, ""});
  return b;
}

QString popup_subtitle(const QString& display_name, const QString& number, bool video) {
  const QString type = video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming voice call");
  // A caller without a name is shown by number, so name and number are then equal and the number
  // is not repeated.
  if (!number.isEmpty() && number != display_name) return number + QStringLiteral("  \u00B7  ") + type;
  return type;
}

IncomingCallPopupWindow::IncomingCallPopupWindow(QWindow* owner, const QString& display_name, const QString& number,
                                                 bool video, const QString& images_folder,
                                                 std::function<void(const std::string&)> choice)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner), display_name_(display_name), number_(number), video_(video),
      logo_(images_folder + QStringLiteral("/logo.png")), choice_(std::move(choice)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QStringLiteral("Incoming call from ") + display_name);
  setFixedSize(kPopupWidth, kPopupHeight);
  for (const auto& spec : popup_buttons(video)) {
    auto* button = new PopupButton(spec, images_folder, this);
    // Key and mouse events go to the button under the pointer or with the focus, so the window has
    // to filter them to handle Tab, Return, Escape and the first click.
    button->installEventFilter(this);
    const int id = spec.id;
    connect(button, &QAbstractButton::clicked, this, [this, id] { on_command(id); });
    buttons_.push_back(button);
  }
  // A changed work area or screen moves the popup to its slot again (the
  // scale follows by itself: geometry is in logical pixels).
  if (owner_) {
    // With this as the context object the connection ends with the popup, so a later screen change
    // cannot reach a deleted window.
    connect(owner_, &QWindow::screenChanged, this, [this](QScreen* screen) { follow_screen(screen); });
    follow_screen(owner_->screen());
  } else {
    follow_screen(QGuiApplication::primaryScreen());
  }
}

void IncomingCallPopupWindow::follow_screen(QScreen* screen) {
  if (!screen) return;
  // The main window may return to a screen it was on before, and UniqueConnection then prevents a
  // second connection. Earlier screens stay connected, but a change there just places the popup
  // again by the current screen.
  connect(screen, &QScreen::availableGeometryChanged, this, &IncomingCallPopupWindow::work_area_changed,
          Qt::UniqueConnection);
  work_area_changed();
}

void IncomingCallPopupWindow::work_area_changed() {
  // Until the first reposition there is no slot to return to, and placing the popup here would
  // show it too early. The constructor's own call to follow_screen ends at this test.
  if (placed_) reposition(slot_);
}

QAbstractButton* IncomingCallPopupWindow::button(int id) const {
  for (auto* b : buttons_) {
    if (static_cast<PopupButton*>(b)->id() == id) return b;
  }
  return nullptr;
}

void IncomingCallPopupWindow::reposition(int slot) {
  // The slot is stored before the screen is looked up, so that a later work area change can still
  // place the popup if there is no screen now.
  slot_ = slot;
  placed_ = true;
  QScreen* screen = owner_ && owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  setGeometry(QRect(popup_position(screen->availableGeometry(), slot), QSize(kPopupWidth, kPopupHeight)));
  // A dismissed popup still takes its new slot and geometry but is not shown again.
  if (!dismissed_) {
    show();
    raise();
  }
}

void IncomingCallPopupWindow::dismiss() {
  dismissed_ = true;
  hide();
}

// The three call choices are reported and leave the popup open, as its owner decides when it goes.
// Dismissing hides it and reports nothing, so the call rings on.
void IncomingCallPopupWindow::on_command(int id) {
  switch (id) {
    case 101: choice_("answer"); break;
    case 102: choice_("video"); break;
    case 103: choice_("decline"); break;
    case 104: dismiss(); break;
    default: break;
  }
}

void IncomingCallPopupWindow::take_focus() {
  // Shown without focus; a click of the user's hands it over.
  if (QWindow* w = windowHandle(); w && (w->flags() & Qt::WindowDoesNotAcceptFocus)) {
    // The flag is cleared on the native window because changing it through QWidget would hide the
    // popup. While it is set, the window asks not to be given the keyboard focus.
    w->setFlag(Qt::WindowDoesNotAcceptFocus, false);
  }
  activateWindow();
  if (!focusWidget() || !focusWidget()->hasFocus()) buttons_.front()->setFocus(Qt::MouseFocusReason);
}

void IncomingCallPopupWindow::closeEvent(QCloseEvent* event) {
  // The close is refused and turned into hiding, because PopupHost still owns the window and
  // deletes it later.
  event->ignore();
  dismiss();
}

void IncomingCallPopupWindow::mousePressEvent(QMouseEvent* event) {
  take_focus();
  QWidget::mousePressEvent(event);
}

bool IncomingCallPopupWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (!button) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    take_focus();
    // Returning false lets the press continue to the button, so the click that brings the focus
    // also counts as a click.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const auto it = std::find(buttons_.begin(), buttons_.end(), button);
  const long index = it - buttons_.begin();
  const long n = static_cast<long>(buttons_.size());
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      // Going back adds n - 1 rather than subtracting 1, so the index stays positive: with three
      // buttons, back from index 0 gives (0 + 2) % 3 = 2, the last one.
      buttons_[static_cast<size_t>((index + (back ? n - 1 : 1)) % n)]->setFocus(back ? Qt::BacktabFocusReason
                                                                                   : Qt::TabFocusReason);
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      button->click();
      return true;
    case Qt::Key_Escape:
      dismiss();
      return true;
    default:
      return false;
  }
}

void IncomingCallPopupWindow::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setRenderHint(QPainter::TextAntialiasing);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  // The window is marked as painting itself opaquely, so Qt does not clear it first and this fill
  // has to cover the whole area.
  g.fillRect(rect(), QColor::fromRgba(kBackground));
  g.setPen(QPen(QColor::fromRgba(kBorder), 1));
  g.setBrush(Qt::NoBrush);
  // The half pixel inset puts the one pixel line on whole pixels at scale 1 instead of blurring it
  // over two.
  g.drawRect(QRectF(0.5, 0.5, kPopupWidth - 1, kPopupHeight - 1));
  if (!logo_.isNull()) g.drawImage(QRectF(15, 8, 36, 36), logo_);
  draw_text(g, QStringLiteral("Pellidor"), {51, 17, 180, 22}, 12, false, kMuted, false);
  draw_text(g, display_name_, {84, 56, 252, 30}, 21, true, 0xFFF5F7FA, false);
  draw_text(g, popup_subtitle(display_name_, number_, video_), {84, 89, 252, 23}, 12, false, kMuted, false);
  draw_text(g, QStringLiteral("Answer"), {video_ ? 44.0 : 84.0, 191, 80, 22}, 12, false, 0xFFCDD4DF, true);
  if (video_) draw_text(g, QStringLiteral("Video"), {140, 191, 80, 22}, 12, false, 0xFFCDD4DF, true);
  draw_text(g, QStringLiteral("Decline"), {video_ ? 236.0 : 196.0, 191, 80, 22}, 12, false, 0xFFCDD4DF, true);
  // The caller's avatar: a head and shoulders on a circle.
  g.setPen(Qt::NoPen);
  g.setBrush(QColor::fromRgba(0xFF293A4D));
  g.drawEllipse(QRectF(22, 59, 48, 48));
  g.setPen(QPen(QColor::fromRgba(0xFF8DC2F2), 1.8));
  g.setBrush(Qt::NoBrush);
  g.drawEllipse(QRectF(41, 69, 10, 10));
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
  // ellipse as the shoulders.
  g.drawArc(QRectF(34, 83, 24, 21), 0, 180 * 16);
}

// Shared by the queued calls of one popup. The window is set, read and deleted on the GUI thread,
// and the QPointer turns null if the window is deleted by another route.
struct PopupHost::Slot {
  QPointer<IncomingCallPopupWindow> window;
};

namespace {

// The host thread's handle of one popup.
class QueuedPopup : public CallPopup {
 public:
  QueuedPopup(QObject* host, std::function<void(int)> reposition, std::function<void()> destroy)
      : host_(host), reposition_(std::move(reposition)), destroy_(std::move(destroy)) {}
  // The handle may die on the host thread, where widgets must not be touched, so the deletion is
  // queued. It runs after the creation and moves queued before it.
  ~QueuedPopup() override { QMetaObject::invokeMethod(host_, destroy_, Qt::QueuedConnection); }
  // True from the start, although the window itself may still be waiting to be created.
  bool has_window() const override { return true; }
  void reposition(int slot) override {
    QMetaObject::invokeMethod(host_, [f = reposition_, slot] { f(slot); }, Qt::QueuedConnection);
  }

 private:
  QObject* host_;
  std::function<void(int)> reposition_;
  std::function<void()> destroy_;
};

}  // namespace

PopupHost::PopupHost(QWindow* owner, QString images_folder) : owner_(owner), images_folder_(std::move(images_folder)) {}

PopupHost::~PopupHost() {
  for (const auto& slot : slots_) delete slot->window.data();
}

std::vector<IncomingCallPopupWindow*> PopupHost::windows() const {
  std::vector<IncomingCallPopupWindow*> out;
  for (const auto& slot : slots_) {
    if (slot->window) out.push_back(slot->window.data());
  }
  // The set is ordered by pointer, which says nothing about age, so the windows are sorted by the
  // number they got on creation.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->property("order").toInt() < b->property("order").toInt(); });
  return out;
}

MakeCallPopup PopupHost::maker() {
  return [this](PopupRequest request) -> std::unique_ptr<CallPopup> {
    // Widgets need a widget application; without one there is no popup.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto slot = std::make_shared<Slot>();
    // The request is put behind a shared pointer so that the queued lambda can be copied without
    // copying the request.
    auto shared_request = std::make_shared<PopupRequest>(std::move(request));
    QMetaObject::invokeMethod(
        this,
        [this, slot, shared_request] {
          // Incremented just on the GUI thread, so it needs no lock.
          static int order = 0;
          auto* w = new IncomingCallPopupWindow(owner_, text(shared_request->display_name),
                                                text(shared_request->number), shared_request->video, images_folder_,
                                                shared_request->choice);
          w->setProperty("order", ++order);
          slot->window = w;
          slots_.insert(slot);
        },
        Qt::QueuedConnection);
    return std::make_unique<QueuedPopup>(
        this, [slot](int n) { if (slot->window) slot->window->reposition(n); },
        [this, slot] {
          delete slot->window.data();
          slots_.erase(slot);
        });
  };
}

}  // namespace quillon::host
