#include "host_input_filter.h"

#include <QEvent>

namespace quenlow {

THostInputFilter::THostInputFilter(QWidget* AHost, TCustomPlayer& APlayer)
    : QObject(AHost), FHost(AHost), FPlayer(APlayer) {
  AHost->installEventFilter(this);
}

void THostInputFilter::FocusHost() { FHost->setFocus(Qt::MouseFocusReason); }

void THostInputFilter::ShowHostCursor() {
  // Set again, not just kept: Qt skips a cursor it believes the window already has.
  const QCursor cursor = FHost->cursor();
  FHost->unsetCursor();
  FHost->setCursor(cursor);
}

bool THostInputFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FHost) return false;
  THostInput kind;
  switch (event->type()) {
    case QEvent::Close:
      kind = THostInput::hiClose;
      break;
    case QEvent::MouseButtonPress:
      kind = THostInput::hiButtonDown;
      break;
    case QEvent::MouseButtonRelease:
      kind = THostInput::hiButtonUp;
      break;
    case QEvent::Enter:
      kind = THostInput::hiSetCursor;
      break;
    default:
      kind = THostInput::hiOther;
      break;
  }
  if (!FPlayer.RouteHostInput(kind, *this)) return false;
  event->ignore();  // a swallowed close leaves the window open
  return true;
}

}  // namespace quenlow
