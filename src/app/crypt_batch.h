// The frame shared by the batch encryption and decryption dialogs: the four-column list, the
// button column (添加..., 移除, 开始…, 停止, 关闭), the row context menu, and the run loop that
// hands one row after another to a container engine on the GUI thread.
//
// The engine sees the dialog through ICryptHost: the progress cell is the row's last column,
// "stop" is the Stop button being disabled, and the pump is QCoreApplication::processEvents.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "container/crypt_host.h"

class QMenu;
class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quenlow {

class TFmCryptBatch : public QDialog, public ICryptHost {
  Q_OBJECT
 public:
  // Columns of ListView1.
  enum Column { ColSource = 0, ColDest = 1, ColSize = 2, ColProgress = 3 };

  QTreeWidget* ListView1;
  QPushButton* BtnAdd;
  QPushButton* BtnRemove;
  QPushButton* BtnStart;
  QPushButton* BtnStop;
  QPushButton* BtnClose;
  QMenu* PopupMenu1;
  QAction* MnSelectAll;  // "全选"
  QAction* MnRemove;     // "移除"

  // The first two columns share the list's client width less reserve; the last two get 90.
  void ListView1Resize();
  // Remove is usable exactly when a row is selected and no batch runs.
  void ListView1SelectItem();
  void BtnRemoveClick();
  void MnSelectAllClick();
  // Shows the file dialog and adds what was chosen (AddFiles); then Start follows the rows.
  void BtnAddClick();
  // Ends the batch after the engine's current chunk and restores the idle buttons.
  void BtnStopClick();
  // Runs the batch; an engine's exception is shown as a warning and leaves the running state.
  void BtnStartClick();

  // The steps of adding chosen files (without the file dialog); Start then follows the rows.
  void AddFiles(const QStringList& files);
  bool Running() const;
  // Closing (Close, Esc, the close box) waits while a batch runs.
  void reject() override;

  // ICryptHost
  std::string ProgressText(int index) override;
  void SetProgressText(int index, const std::string& text) override;
  bool StopRequested() override;
  void ProcessMessages() override;

 protected:
  TFmCryptBatch(QWidget* owner, const QString& caption, const QStringList& headers, const QString& startCaption,
                int columnReserve, QStringList fileFilters);

  // Appends a row; sizeText is already formatted.
  QTreeWidgetItem* AddRow(const QString& source, const QString& dest, int64_t size);
  // Enables Start exactly when rows exist.
  void UpdateStartButton();
  void SetRunning();
  void SetIdle();
  // The engine call for row i; the subclass fills in the key text and the engine.
  using TRowJob = std::function<void(int index, QTreeWidgetItem* row)>;
  // Step "for each row": stops when Stop was pressed; focuses the row and pumps first.
  void RunRows(const TRowJob& job);
  // Rows of a batch that ran to its end without Stop; SetIdle then says it ("视频加密完成：3 个文件。").
  int FDoneRows = 0;
  // The subclass's Start (password, loop); exceptions are handled by BtnStartClick.
  virtual void DoStart() = 0;
  // The subclass's checks and rows for each chosen file.
  virtual void DoAddFiles(const QStringList& files) = 0;

  bool eventFilter(QObject* watched, QEvent* e) override;

  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  int columnReserve_;
  QStringList fileFilters_;
};

}  // namespace quenlow
