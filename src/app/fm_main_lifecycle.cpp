// The main window's creation and layout, the start-up timer, shutdown, the update thread and the
// text advertisements.
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app_paths.h"
#include "app_quit.h"
#include "desktop_session.h"
#include "file_types.h"
#include "fm_main.h"
#include "folder_list.h"
#include "glyphs.h"
#include "host_input_filter.h"
#include "mediart/fflog.h"
#include "online/check_for_update.h"
#include "recent_list.h"
#include "registry.h"
#include "track_bar.h"
#include "ui_hooks.h"
#include "unit_def.h"
#include "video_surface.h"

namespace quenlow {

// Read only at the end of the constructor, so a test must set it to false before it creates the
// window for the update check to stay unstarted.
bool TFmMain::AutoStartCheckForUpdate = true;

namespace {
// Shared by every main window. A QPointer becomes null when its object is destroyed, and the
// thread deletes itself once it finishes, so StartedCheckForUpdate returns null after the check
// has ended.
QPointer<TCheckForUpdate> gStartedCheckForUpdate;
}

QPointer<TCheckForUpdate> StartedCheckForUpdate() { return gStartedCheckForUpdate; }

void TClickLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // The base handler runs first. The click fires only for a left-button release inside the label,
  // so pressing and then dragging off the label cancels it. OnClick may be empty, and is checked
  // before the call.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick();
}

QString TClickLabel::ShownText() const {
  // Elides against the contents rectangle's width. For example, a caption wider than the label is
  // cut at its right end and ends in "…".
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Replaces QLabel's own drawing so that the elided text is what appears. The alignment is mirrored
// for right-to-left layouts, and the enabled state and foreground role follow the label as usual.
void TClickLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

namespace {
// The advertisement's tool tip: its whole text, and the address a click opens.
QString AdToolTip(const QString& caption, const QString& address) {
  // An empty caption shows only the address, as at start-up. Otherwise the caption is on the first
  // line and the address on the second.
  return PlainToolTip(caption.isEmpty() ? address : caption + "\n" + address);
}
}  // namespace

// The order of the steps matters. ReadLastFile needs MnLastPlay from CreateMenus. BindPlayer needs
// PanelTrackBar from CreateControls. TDesktopSession gets the finished window.
TFmMain::TFmMain(QStringList AParams, QWidget* parent)
    : QMainWindow(parent), ESA(this), FParams(std::move(AParams)) {
  setObjectName("FmMain");
  setWindowIcon(AppIcon());
  // ExtNameTypeList is a constant list (unit_def.h); the settings come first.
  SaveLastPlayFile = ReadLastPlayFileTag();
  // These are the defaults. A list loaded from the ad file replaces them below, and a list sent by
  // the update thread replaces them later.
  TextAdStringList = BuiltInTextAds();
  ImageAdStringList.clear();
  CreateInfoFileDir();

  CreateControls();
  CreateMenus();
  CreatePopupMenus();
  CreateTimers();
  BindPlayer();
  FDesktop = new TDesktopSession(*this);

  // Fills the recent-files menu from the settings, and each of its items calls
  // MnLastPlayItemClick.
  ReadLastFile(MnLastPlay, LastPlayVideoFile(), [this](QAction* item) { MnLastPlayItemClick(item); });
  setWindowTitle(QStringLiteral("Quenlow"));
  PanelTrackBar->SetSliderLeft(0);
  FVideoWidth = -1;
  FVideoHeight = -1;
  FTextAd.FTextAdIndex = 0;
  FImageAdIndex = 0;

  // Client area 720 x 500 below the menu bar, centred on the screen.
  centralWidget()->resize(720, 500);
  // The menu bar's preferred height is added so the client area keeps its 500 pixels. With a
  // 24-pixel bar, for example, the window is 720 x 524.
  resize(720, 500 + menuBar()->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    // Puts the window's centre on the available area's centre, without its frame. For example,
    // with an available area of 1920 x 1040 the centre is (959, 519), and with a window of 720 x
    // 524 its centre is (359, 261), so the window moves to (600, 258).
    move(avail.center() - rect().center());
  }

  if (auto list = LoadTextAdInfo(TextAdFileName())) TextAdStringList = *list;
  if (AutoStartCheckForUpdate) StartCheckForUpdate();
  // Installed on the whole application so that eventFilter sees key presses sent to any widget.
  // The destructor removes it first.
  qApp->installEventFilter(this);
}

TFmMain::~TFmMain() {
  // Removed before anything else, so that no key arriving during teardown reaches PlayerKey.
  qApp->removeEventFilter(this);
  // FClosed makes FormCloseQuery run at most once between closeEvent and the destructor.
  if (!FClosed) FormCloseQuery();
  // The player goes (with its threads and SDL) before the surface it draws into.
  RODododi.Stop(true);
  // The window's own destruction (after this body and after the player member) still sends
  // events to the panel: nothing may lead from there to the player any more.
  delete FHostInputFilter;
  FHostInputFilter = nullptr;
  PanelPlay->OnResize = nullptr;
  PanelPlay->OnExpose = nullptr;
  PanelPlay->OnWheel = nullptr;
  PanelPlay->OnDoubleClick = nullptr;
  PanelPlay->OnContextMenu = nullptr;
}

void TFmMain::CreateControls() {
  // The margins are 8 pixels. PanelPlay0 gets stretch 1 and so takes all spare height, while
  // PanelControl, holding the track bar and the button row, keeps its own height below it.
  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(0);
  setCentralWidget(central);

  PanelPlay0 = new QWidget(central);
  PanelPlay0->setObjectName("PanelPlay0");
  PanelPlay0->setAutoFillBackground(true);
  QPalette black = PanelPlay0->palette();
  black.setColor(QPalette::Window, Qt::black);
  PanelPlay0->setPalette(black);
  auto* playLayout = new QVBoxLayout(PanelPlay0);
  playLayout->setContentsMargins(0, 0, 0, 0);
  PanelPlay = new TVideoSurface(PanelPlay0);
  playLayout->addWidget(PanelPlay);
  v->addWidget(PanelPlay0, 1);

  // The image advertisement: nothing ever fills its list, so it stays hidden.
  PanelImnage = new QWidget(PanelPlay0);
  PanelImnage->setObjectName("PanelImnage");
  PanelImnage->resize(300, 200);
  ImageAd = new QLabel(PanelImnage);
  ImageAd->setObjectName("ImageAd");
  ImageAd->setGeometry(0, 0, 300, 200);
  PanelCloseAd = new QLabel(QStringLiteral("X"), PanelImnage);
  PanelCloseAd->setObjectName("PanelCloseAd");
  // Puts the close mark in the panel's top-right corner: 300 - 18 = 282.
  PanelCloseAd->setGeometry(282, 0, 18, 18);
  PanelImnage->hide();

  PanelControl = new QWidget(central);
  PanelControl->setObjectName("PanelControl");
  auto* c = new QVBoxLayout(PanelControl);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  PanelTrackBar = new TTrackBar(PanelControl);
  PanelTrackBar->setObjectName("PanelTrackBar");
  PanelTrackBar->setEnabled(false);
  c->addWidget(PanelTrackBar);

  PanelButton = new QWidget(PanelControl);
  PanelButton->setObjectName("PanelButton");
  // The row is as high as the 22 x 22 buttons.
  PanelButton->setFixedHeight(22);
  auto* h = new QHBoxLayout(PanelButton);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  // Each call appends its button to the row, so the order of the calls below is the left-to-right
  // order.
  auto button = [&](const char* name, const QString& hint, const QIcon& icon, bool enabled) {
    auto* b = new QToolButton(PanelButton);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setIconSize(QSize(16, 16));
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setEnabled(enabled);
    b->setFocusPolicy(Qt::NoFocus);
    h->addWidget(b);
    return b;
  };
  // At start only Play and Volume are enabled. Stop, Previous and Next start disabled.
  SBtnPlay = button("SBtnPlay", QStringLiteral("播放"), ImageListSound(kGlyphPlay), true);
  SBtnStop = button("SBtnStop", QStringLiteral("停止"), StopGlyph(), false);
  SBtnPrevious = button("SBtnPrevious", QStringLiteral("上一个"), PreviousGlyph(), false);
  SBtnNext = button("SBtnNext", QStringLiteral("下一个"), NextGlyph(), false);
  SBtnSoundValue = button("SBtnSoundValue", QStringLiteral("音量"), ImageListSound(kGlyphSoundOn), true);
  h->addSpacing(16);
  LabelAd = new TClickLabel(PanelButton);
  LabelAd->setObjectName("LabelAd");
  LabelAd->setTextFormat(Qt::PlainText);
  LabelAd->setAlignment(Qt::AlignCenter);
  LabelAd->setCursor(Qt::PointingHandCursor);
  QPalette blue = LabelAd->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  LabelAd->setPalette(blue);
  LabelAd->setMinimumWidth(0);
  // Together with the minimum width of 0, the Ignored horizontal policy lets the label shrink
  // below its text. Stretch 1 gives it the row's spare width, and TClickLabel's elision cuts
  // whatever does not fit.
  LabelAd->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The "hint" property holds the address that LabelAdClick opens. TimerTextAdTimer replaces it
  // with each advertisement's address.
  LabelAd->setProperty("hint", HomePageAddress());
  LabelAd->setToolTip(AdToolTip(QString(), HomePageAddress()));
  LabelAd->OnClick = [this] { LabelAdClick(); };
  h->addWidget(LabelAd, 1);
  h->addSpacing(16);
  LabelTime = TTrackBar::CreateLabelTime(PanelButton);
  // The track bar gets the same label that the row shows.
  PanelTrackBar->SetLabelTime(LabelTime);
  h->addWidget(LabelTime);
  c->addWidget(PanelButton);
  v->addWidget(PanelControl);

  connect(SBtnPlay, &QToolButton::clicked, this, [this] { SBtnPlayClick(); });
  connect(SBtnStop, &QToolButton::clicked, this, [this] { SBtnStopClick(); });
  connect(SBtnPrevious, &QToolButton::clicked, this, [this] { SBtnPreviousClick(); });
  connect(SBtnNext, &QToolButton::clicked, this, [this] { SBtnNextClick(); });
  connect(SBtnSoundValue, &QToolButton::clicked, this, [this] { SBtnSoundValueClick(); });

  // Goes through the menu action, the same path as choosing the menu item.
  PanelPlay->OnDoubleClick = [this] { MnFullScreen->trigger(); };
  PanelPlay->OnContextMenu = [this](const QPoint& pos) { PopupMenu1->popup(pos); };
  // Each wheel step is 5 per cent, the same as one Up or Down key.
  PanelPlay->OnWheel = [this](int ASteps) { ChangeVolume(5 * ASteps); };
  PanelPlay->OnResize = [this](int w, int hgt) { RODododi.SurfaceResized(w, hgt); };
  PanelPlay->OnExpose = [this] { RODododi.SurfaceExposed(); };
  // Needs the surface and the player, both already built. The destructor deletes it.
  FHostInputFilter = new THostInputFilter(PanelPlay, RODododi);
}

void TFmMain::CreateTimers() {
  auto timer = [this](const char* name, int ms, bool enabled) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    if (enabled) t->start();
    return t;
  };
  // Starts running but stops itself on its first tick. Command-line play therefore happens once,
  // about 100 ms after the event loop has started. TimerPlayNext starts stopped.
  TimerAssociatePlay = timer("TimerAssociatePlay", 100, true);
  TimerPlayNext = timer("TimerPlayNext", 1000, false);
  TimerTextAd = timer("TimerTextAd", 10000, true);
  TimerImageAd = timer("TimerImageAd", 10000, true);
  connect(TimerAssociatePlay, &QTimer::timeout, this, [this] { TimerAssociatePlayTimer(); });
  connect(TimerPlayNext, &QTimer::timeout, this, [this] { TimerPlayNextTimer(); });
  connect(TimerTextAd, &QTimer::timeout, this, [this] { TimerTextAdTimer(); });
  connect(TimerImageAd, &QTimer::timeout, this, [this] { TimerImageAdTimer(); });
}

void TFmMain::BindPlayer() {
  // The player pointer passed to each callback is dropped.
  RODododi.OnFileOpen = [this](TCustomPlayer*, int64_t d, int fw, int fh, int& sw, int& sh) {
    RODododiFileOpen(d, fw, fh, sw, sh);
  };
  RODododi.OnPosition = [this](TCustomPlayer*, int64_t pts) { RODododiPosition(pts); };
  RODododi.OnState = [this](TCustomPlayer*, TPlayState s) { RODododiState(s); };
  RODododi.OnAudioHook = [this](TCustomPlayer*, int64_t pts, uint8_t* s, int size, int rate, int ch) {
    RODododiAudioHook(pts, s, size, rate, ch);
  };

  PanelTrackBar->SetPlayerAccess([this] { return static_cast<int>(RODododi.PlayState()); },
                                 [this] { return RODododi.CurrentPTS(); });
  // Seek requests from the track bar reach the player with its exact flag unchanged.
  connect(PanelTrackBar, &TTrackBar::seekRequested, this,
          [this](qint64 pts, bool exact) { RODododi.Seek(pts, TSeekFlags{}, false, exact); });
  connect(PanelTrackBar, &TTrackBar::pauseRequested, this, [this] { RODododi.Pause(); });

  // The stream's context, address and flags are ignored; opening depends only on ESAOpen.
  ESA.SetOnOpen([this](TCustomEventStream*, TURLContext*, const std::string&, int32_t) { return ESAOpen(); });
  ESA.SetOnRead([this](TCustomEventStream*, void* b, int32_t n) { return ESARead(b, n); });
  ESA.SetOnSeek([this](TCustomEventStream*, int64_t o, TStreamOrigin w) { return ESASeek(o, w); });
  ESA.SetOnWrite([this](TCustomEventStream*, const void* b, int32_t n) { return ESAWrite(b, n); });
  ESA.SetOnClose([this](TCustomEventStream*) { ESAClose(); });
  FReader.OnWarning = [this](const std::string& text) { ShowWarning(this, QString::fromStdString(text)); };
  // The error goes to the player first, and only then is ReaderDamaged called.
  FReader.OnDamaged = [this](const f2::EDamaged& e) {
    RODododi.ReportError(e.what());
    ReaderDamaged();
  };
}

void TFmMain::TimerAssociatePlayTimer() {
  // Stopped first so that the work below happens once.
  TimerAssociatePlay->stop();
  RegisterFileType(QStringLiteral(".quenl"));
  // Only the first parameter is used, and only when it names an existing file. Its absolute path
  // goes to the play lists only if PlayVideo succeeds. When a parameter is given, the welcome
  // dialog is skipped.
  if (!FParams.isEmpty()) {
    const QString file = FParams.first();
    if (QFileInfo(file).isFile() && PlayVideo(QFileInfo(file).absoluteFilePath()))
      AddToPlayLists(QFileInfo(file).absoluteFilePath());
    return;
  }
  if (!ReadWelcomeTag()) MnWelcome->trigger();
}

void TFmMain::StartCheckForUpdate() {
  // At most one check per window at a time. After the thread finishes and deletes itself,
  // FCheckForUpdate becomes null and a later call starts another.
  if (FCheckForUpdate) return;
  auto* thread = new TCheckForUpdate(TextAdFileName());
  FCheckForUpdate = thread;
  gStartedCheckForUpdate = thread;
  // The callbacks capture a QPointer because they may run after the window is gone. In
  // OnAskUpdate, self.data() may then be null, which leaves the question box without a parent.
  QPointer<TFmMain> self(this);
  thread->OnAskUpdate = [self] {
    // Once a quit is requested, the answer is no and the user is not asked.
    if (QuitRequested()) return false;
    return QMessageBox::question(self.data(), QStringLiteral("Quenlow"),
                                 QString::fromUtf8(TCheckForUpdate::kUpdateQuestion),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  thread->OnTextAdList = [self](const QStringList& list) {
    if (self) self->TextAdStringList = list;
  };
  thread->OnCloseRequest = [self] {
    if (self) RequestQuit();
  };
  // deleteLater on finished nulls both FCheckForUpdate and gStartedCheckForUpdate.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start(QThread::NormalPriority);
}

void TFmMain::TimerTextAdTimer() {
  // The label changes only when Tick returns an advertisement.
  if (auto ad = FTextAd.Tick(TextAdStringList, DownloadInfo.load())) {
    LabelAd->setText(ad->Caption);
    LabelAd->setProperty("hint", ad->Address);
    LabelAd->setToolTip(AdToolTip(ad->Caption, ad->Address));
  }
}

void TFmMain::LabelAdClick() {
  const QString address = LabelAd->property("hint").toString();
  // An empty address does nothing.
  if (!address.isEmpty()) OpenUrl(QUrl(address));
}

void TFmMain::TimerImageAdTimer() {
  // No image advertisement is ever loaded: the panel stays hidden.
  if (ImageAdStringList.isEmpty()) return;
  // The index wraps around, so with three entries index 2 goes to 0. The empty-list return above
  // prevents a modulo by zero.
  FImageAdIndex = (FImageAdIndex + 1) % ImageAdStringList.size();
}

void TFmMain::CenterImageAd() {
  // Centres the panel in PanelPlay0. When PanelPlay0 is smaller than 300 x 200, the offsets are
  // negative and the panel overhangs it.
  PanelImnage->move((PanelPlay0->width() - PanelImnage->width()) / 2,
                    (PanelPlay0->height() - PanelImnage->height()) / 2);
}

void TFmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  CenterImageAd();
}

void TFmMain::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // The player is told after each window move.
  RODododi.UpdateScreenPosition();
}

bool TFmMain::PlayerKey(QKeyEvent* e) {
  // Shift is part of the long seeks; a key with Ctrl, Alt or Meta belongs to someone else (the
  // menu bar's Alt+letter among them).
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // Shift only lengthens the seeks, from 5 to 60 seconds.
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Escape:  // leaves full screen (and, as ever, enters it from a window)
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F:
      MnFullScreen->trigger();
      return true;
    case Qt::Key_Space:
      // Space, PageUp and PageDown are consumed even when their button is disabled, so they never
      // fall through to the default key handling.
      if (SBtnPlay->isEnabled()) SBtnPlayClick();
      return true;
    case Qt::Key_Left:
      SeekBy(shift ? -60 : -5);
      return true;
    case Qt::Key_Right:
      SeekBy(shift ? 60 : 5);
      return true;
    case Qt::Key_Up:
      ChangeVolume(5);
      return true;
    case Qt::Key_Down:
      ChangeVolume(-5);
      return true;
    case Qt::Key_M:
      MnMute->trigger();
      return true;
    case Qt::Key_PageUp:
      if (SBtnPrevious->isEnabled()) SBtnPreviousClick();
      return true;
    case Qt::Key_PageDown:
      if (SBtnNext->isEnabled()) SBtnNextClick();
      return true;
    default:
      return false;
  }
}

void TFmMain::keyPressEvent(QKeyEvent* e) {
  // Keys that PlayerKey does not take go to the default handling.
  if (!PlayerKey(e)) QMainWindow::keyPressEvent(e);
}

bool TFmMain::eventFilter(QObject* watched, QEvent* event) {
  // The player's keys act whatever has the focus inside this window. The menu bar in
  // particular keeps the keyboard after Esc closed one of its menus (Space, F and Enter would
  // open menus, in full screen the hidden bar's): such a key ends that mode and does its own
  // work. An open menu is a window of its own and keeps its keys.
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only key presses aimed at this window's widgets are taken, and none while a popup or a modal
  // widget is active.
  if (!widget || widget->window() != this || QApplication::activePopupWidget() || QApplication::activeModalWidget())
    return false;
  if (!PlayerKey(static_cast<QKeyEvent*>(event))) return false;
  // Focus moves off the menu bar. Returning true swallows the event, so the widget that was aimed
  // at never sees the key.
  if (menuBar()->hasFocus()) setFocus(Qt::OtherFocusReason);
  return true;
}

void TFmMain::closeEvent(QCloseEvent* e) {
  // A close that arrives while the window's own code still runs a nested loop (a dialog, the
  // opening of a video, a batch) waits until that code has returned.
  if (!FClosed && (TBusyScope::StackBusy() || QApplication::activeModalWidget())) {
    e->ignore();
    RequestQuit();
    return;
  }
  if (!FClosed) FormCloseQuery();
  e->accept();
}

void TFmMain::SaveAtForcedQuit() {
  // Repeats the saving half of FormCloseQuery without stopping the player or clearing its
  // callbacks.
  SaveLastFile(MnLastPlay, LastPlayVideoFile(), SaveLastPlayFile);
  SaveLastPlayFileTag(SaveLastPlayFile);
}

void TFmMain::FormCloseQuery() {
  // Set first, so that a close or destruction that follows does not run this again.
  FClosed = true;
  FDesktop->Closing();
  if (LabelNote) LabelNote->hide();
  // The destructor stops the player again, with true.
  RODododi.Stop(false);
  // Clears the callbacks so that the stopped player no longer calls into the window.
  RODododi.OnPosition = nullptr;
  RODododi.OnState = nullptr;
  RODododi.OnFrameHook = nullptr;
  RODododi.OnVideoHook = nullptr;
  RODododi.AudioHook = false;
  RODododi.SetAudioHook(nullptr);  // the audio callback may be inside it
  // The log callback is cleared as well.
  if (TFFLogger* logger = CurrentFFLogger()) logger->SetOnLog({});
  // The recent list and the last-file tag are saved after the player has stopped.
  SaveLastFile(MnLastPlay, LastPlayVideoFile(), SaveLastPlayFile);
  SaveLastPlayFileTag(SaveLastPlayFile);
}

}  // namespace quenlow
