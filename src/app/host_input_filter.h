// The input of PanelPlay while a playback owns it, routed as the player decides
// (TCustomPlayer::RouteHostInput): a close request is swallowed, mouse buttons give the panel
// the keyboard focus, everything else takes its normal way.
#pragma once

#include <QObject>
#include <QWidget>

#include "player/host_window.h"
#include "player/player.h"

namespace quenlow {

class THostInputFilter : public QObject, public IHostWindow {
  Q_OBJECT
 public:
  // Installs itself on AHost for its own lifetime (a child of AHost).
  THostInputFilter(QWidget* AHost, TCustomPlayer& APlayer);
  void FocusHost() override;
  void ShowHostCursor() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* FHost;
  TCustomPlayer& FPlayer;
};

}  // namespace quenlow
