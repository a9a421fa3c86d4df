// What the main-window tests share: a window made without the update check and with the
// start-up timer held back, and helpers to read menus as text.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "app/fm_main.h"
#include "app_env.h"

namespace apptest {

class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    quenlow::TFmMain::AutoStartCheckForUpdate = false;
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }

  // A main window with the given command line; its start-up timer does not run on its own.
  quenlow::TFmMain& MakeWindow(const QStringList& params = {}) {
    window = std::make_unique<quenlow::TFmMain>(params);
    window->TimerAssociatePlay->stop();
    return *window;
  }

  std::unique_ptr<quenlow::TFmMain> window;
};

// The captions of a menu's items, "-" for a separator; a sub-menu by its caption.
inline QStringList Captions(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// The item of a menu with this caption (nullptr when none).
inline QAction* ItemByCaption(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->text() == caption) return a;
  return nullptr;
}

inline QMenu* SubMenuByCaption(const QMenu* menu, const QString& caption) {
  QAction* a = ItemByCaption(menu, caption);
  return a ? a->menu() : nullptr;
}

}  // namespace apptest
