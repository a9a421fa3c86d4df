/*
 * Builds the shared batch dialog and runs its batch loop on the GUI thread. The Stop button's
 * enabled state is the only running flag. SetRunning enables it; SetIdle and BtnStopClick disable
 * it. Running, StopRequested, RunRows, reject and closeEvent all read it. RunRows hands one row at
 * a time to a job and pumps events before each one, so Stop, closing and quitting are handled
 * while the batch runs. The engine reads and writes the progress cells through the ICryptHost
 * methods.
 */
#include "crypt_batch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_quit.h"
#include "fonts.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

namespace {
// Margin and spacing, in pixels, of the outer layout and of the button column.
constexpr int kBorder = 8;
constexpr int kButtonWidth = 83;
// Fixed width of the size and progress columns. ListView1Resize gives the rest of the width to the
// two path columns.
constexpr int kNumberColumnWidth = 90;

// Makes one fixed-width button, parents it to parent and appends it to column. autoDefault is off,
// so no button becomes the dialog's default when it takes the focus.
QPushButton* ColumnButton(QWidget* parent, QVBoxLayout* column, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setFixedWidth(kButtonWidth);
  b->setAutoDefault(false);
  column->addWidget(b);
  return b;
}
}  // namespace

// columnReserve is the width taken off the viewport before the two path columns share it.
// fileFilters goes to the file chooser in BtnAddClick.
TFmCryptBatch::TFmCryptBatch(QWidget* owner, const QString& caption, const QStringList& headers,
                             const QString& startCaption, int columnReserve, QStringList fileFilters)
    : QDialog(owner), columnReserve_(columnReserve), fileFilters_(std::move(fileFilters)) {
  setWindowTitle(caption);
  setFont(AppFont(8));
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName("ListView1");
  // Four columns, indexed by the Column enum.
  ListView1->setColumnCount(4);
  ListView1->setHeaderLabels(headers);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // ListView1Resize sets every column width, so the last column is not stretched over them.
  ListView1->header()->setStretchLastSection(false);
  ListView1->headerItem()->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
  ListView1->headerItem()->setTextAlignment(ColProgress, Qt::AlignRight | Qt::AlignVCenter);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  MnSelectAll = PopupMenu1->addAction(QStringLiteral("全选"));
  MnRemove = PopupMenu1->addAction(QStringLiteral("移除"));
  MnSelectAll->setObjectName("MnSelectAll");
  MnRemove->setObjectName("MnRemove");
  // The menu opens at the right-click point, mapped from viewport coordinates to screen
  // coordinates.
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos)); });
  connect(MnSelectAll, &QAction::triggered, this, &TFmCryptBatch::MnSelectAllClick);
  // The menu's Remove runs the button's handler, so the same Running guard applies to it.
  connect(MnRemove, &QAction::triggered, this, &TFmCryptBatch::BtnRemoveClick);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(kBorder);
  BtnAdd = ColumnButton(this, buttons, "BtnAdd", QStringLiteral("添加..."));
  BtnRemove = ColumnButton(this, buttons, "BtnRemove", QStringLiteral("移除"));
  BtnStart = ColumnButton(this, buttons, "BtnStart", startCaption);
  BtnStop = ColumnButton(this, buttons, "BtnStop", QStringLiteral("停止"));
  BtnClose = ColumnButton(this, buttons, "BtnClose", QStringLiteral("关闭"));
  buttons->addStretch();
  // Remove waits for a selection, Start waits for rows, and Stop waits for a running batch.
  BtnRemove->setEnabled(false);
  BtnStart->setEnabled(false);
  BtnStop->setEnabled(false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->setSpacing(kBorder);
  layout->addWidget(ListView1, 1);
  layout->addLayout(buttons);

  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TFmCryptBatch::ListView1SelectItem);
  connect(BtnAdd, &QPushButton::clicked, this, &TFmCryptBatch::BtnAddClick);
  connect(BtnRemove, &QPushButton::clicked, this, &TFmCryptBatch::BtnRemoveClick);
  connect(BtnStart, &QPushButton::clicked, this, &TFmCryptBatch::BtnStartClick);
  connect(BtnStop, &QPushButton::clicked, this, &TFmCryptBatch::BtnStopClick);
  // Close goes through reject, which refuses while a batch runs.
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);

  ListView1->viewport()->installEventFilter(this);  // the columns follow the list's client width
  resize(700, 480);
  // Sets the first widths at once. Later changes arrive through resizeEvent and the viewport
  // filter.
  ListView1Resize();
}

void TFmCryptBatch::ListView1Resize() {
  // Example: a 600-pixel viewport with a reserve of 200 gives each path column 200. A reserve
  // wider than the viewport gives 0, never a negative width.
  const int half = std::max(0, (ListView1->viewport()->width() - columnReserve_) / 2);
  ListView1->setColumnWidth(ColSource, half);
  ListView1->setColumnWidth(ColDest, half);
  ListView1->setColumnWidth(ColSize, kNumberColumnWidth);
  ListView1->setColumnWidth(ColProgress, kNumberColumnWidth);
}

void TFmCryptBatch::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  ListView1Resize();
}

bool TFmCryptBatch::eventFilter(QObject* watched, QEvent* e) {
  // The viewport also changes size when a scroll bar appears or goes away, which the dialog's own
  // resizeEvent does not see.
  if (watched == ListView1->viewport() && e->type() == QEvent::Resize) ListView1Resize();
  return QDialog::eventFilter(watched, e);
}

// A batch runs exactly while Stop is enabled; there is no separate flag.
bool TFmCryptBatch::Running() const { return BtnStop->isEnabled(); }

void TFmCryptBatch::ListView1SelectItem() {
  // Remove needs a selection and an idle batch. The menu item needs only the idle batch; on an
  // empty selection BtnRemoveClick deletes nothing.
  BtnRemove->setEnabled(!ListView1->selectedItems().isEmpty() && !BtnStop->isEnabled());
  MnRemove->setEnabled(!BtnStop->isEnabled());
}

void TFmCryptBatch::BtnRemoveClick() {
  if (Running()) return;  // the list is fixed while a batch runs
  qDeleteAll(ListView1->selectedItems());
  // Re-evaluates Remove now that the selected rows are gone.
  ListView1SelectItem();
}

void TFmCryptBatch::MnSelectAllClick() { ListView1->selectAll(); }

void TFmCryptBatch::BtnAddClick() {
  // A cancelled dialog gives an empty list. Nothing is added, but Start is still re-evaluated.
  const QStringList files = ChooseOpenFiles(this, fileFilters_, 0, true);
  if (!files.isEmpty()) DoAddFiles(files);
  UpdateStartButton();
}

void TFmCryptBatch::AddFiles(const QStringList& files) {
  DoAddFiles(files);
  UpdateStartButton();
}

// Start is enabled for one or more rows and disabled for an empty list.
void TFmCryptBatch::UpdateStartButton() { BtnStart->setEnabled(ListView1->topLevelItemCount() > 0); }

QTreeWidgetItem* TFmCryptBatch::AddRow(const QString& source, const QString& dest, int64_t size) {
  auto* row = new QTreeWidgetItem(ListView1);
  row->setText(ColSource, source);
  row->setText(ColDest, dest);
  row->setText(ColSize, FormatSizeKB(size));
  // Each new row starts at 0% in the progress cell that the engine rewrites through
  // SetProgressText.
  row->setText(ColProgress, QStringLiteral("0%"));
  row->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
  row->setTextAlignment(ColProgress, Qt::AlignRight | Qt::AlignVCenter);
  row->setToolTip(ColSource, PlainToolTip(source));
  row->setToolTip(ColDest, PlainToolTip(dest));
  return row;
}

void TFmCryptBatch::SetRunning() {
  // Cleared so that a batch ended by Stop reports nothing at SetIdle.
  FDoneRows = 0;
  BtnAdd->setEnabled(false);
  BtnRemove->setEnabled(false);
  BtnStart->setEnabled(false);
  BtnClose->setEnabled(false);
  // Enabling Stop marks the batch as running for Running, StopRequested and RunRows.
  BtnStop->setEnabled(true);
  MnRemove->setEnabled(false);
}

void TFmCryptBatch::SetIdle() {
  BtnAdd->setEnabled(true);
  BtnStart->setEnabled(true);
  BtnStop->setEnabled(false);
  BtnClose->setEnabled(true);
  // Called after Stop is disabled, so Remove and the menu item follow the selection again.
  ListView1SelectItem();
  // The count is cleared before the message is shown, so one finished batch is announced once.
  if (FDoneRows > 0) {
    const int rows = FDoneRows;
    FDoneRows = 0;
    ShowInformation(this, windowTitle() + QStringLiteral("完成：%1 个文件。").arg(rows));
  }
}

// Stop only changes the buttons. The engine sees it through StopRequested, and RunRows sees it
// before the next row.
void TFmCryptBatch::BtnStopClick() { SetIdle(); }

// Example: with 3 rows and no Stop, FDoneRows becomes 3 and SetIdle reports 3 files. If Stop is
// pressed during the second row, Stop is already disabled at the end and FDoneRows stays 0.
void TFmCryptBatch::RunRows(const TRowJob& job) {
  // count is read once. A null row ends the loop if the list has fewer rows by then.
  const int count = ListView1->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    if (!BtnStop->isEnabled()) break;
    QTreeWidgetItem* row = ListView1->topLevelItem(i);
    if (!row) break;
    ListView1->clearSelection();
    ListView1->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    ListView1->scrollToItem(row);
    // Lets the selection and scrolling paint, and lets a Stop click through, before the row's
    // engine call. The check right after catches a Stop, close or quit handled during this pump.
    QCoreApplication::processEvents();
    if (!BtnStop->isEnabled()) break;
    job(i, row);
  }
  // Every row done: said once the buttons are idle again (SetIdle).
  if (BtnStop->isEnabled() && count > 0) FDoneRows = count;
}

void TFmCryptBatch::BtnStartClick() {
  // No batch starts after a quit request.
  if (QuitRequested()) return;
  try {
    DoStart();
  } catch (const std::exception& e) {
    // As an uncaught exception: the message, and the buttons stay as they were (running)
    // until the user presses Stop.
    ShowException(this, e);
  }
}

// An index past the list's end gives an empty string.
std::string TFmCryptBatch::ProgressText(int index) {
  QTreeWidgetItem* row = ListView1->topLevelItem(index);
  return row ? row->text(ColProgress).toStdString() : std::string();
}

// An index with no row is ignored.
void TFmCryptBatch::SetProgressText(int index, const std::string& text) {
  if (QTreeWidgetItem* row = ListView1->topLevelItem(index)) row->setText(ColProgress, QString::fromStdString(text));
}

// The inverse of Running, so Stop, SetIdle and any idle state all read as a stop to the engine.
bool TFmCryptBatch::StopRequested() { return !BtnStop->isEnabled(); }

// Pumps the GUI event loop from inside the engine, so Stop and repaints reach the user during a
// long file.
void TFmCryptBatch::ProcessMessages() { QCoreApplication::processEvents(); }

void TFmCryptBatch::closeEvent(QCloseEvent* e) {
  // The engine is inside this window's handler: the window stays until the batch has ended.
  if (Running()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TFmCryptBatch::reject() {
  // Esc and Close do nothing while a batch runs. Otherwise the normal rejection closes the dialog.
  if (!Running()) QDialog::reject();
}

}  // namespace quenlow
