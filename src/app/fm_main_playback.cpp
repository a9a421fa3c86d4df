// Playing a file: PlayVideo, the open-dialog items, the transport buttons, the automatic advance,
// the player's file-open, position and state events, the play lists' items, and the stream
// adapter's handlers that serve a container through the decrypting reader.
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "app_paths.h"
#include "app_quit.h"
#include "container/engines.h"
#include "container/format2.h"
#include "container/names.h"
#include "desktop_session.h"
#include "file_types.h"
#include "fm_main.h"
#include "folder_list.h"
#include "glyphs.h"
#include "mediaio/stream_protocol.h"
#include "mediaio/unicode_protocol.h"
#include "open_filters.h"
#include "password_dialogs.h"
#include "play_errors.h"
#include "password_edit.h"
#include "player/filters_native.h"
#include "player/video_filters.h"
#include "player/subtitle_files.h"
#include "recent_list.h"
#include "track_bar.h"
#include "ui_hooks.h"
#include "utf/utf.h"
#include "unit_def.h"
#include "video_surface.h"

namespace quenlow {

namespace {

// A name inside the window title is shown as it is: Qt takes "[*]" for its modified mark and
// shows one literal "[*]" for each pair.
QString TitleText(QString text) { return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")); }

// Translates the stream adapter's origin into the reader's. An unlisted value falls back to
// soBeginning.
TSeekOrigin ToSeekOrigin(TStreamOrigin o) {
  switch (o) {
    case TStreamOrigin::soCurrent: return TSeekOrigin::soCurrent;
    case TStreamOrigin::soEnd: return TSeekOrigin::soEnd;
    case TStreamOrigin::soBeginning:
    default: return TSeekOrigin::soBeginning;
  }
}

}  // namespace

// Formats both filters as "nativeeq=b:c:bid:cid, nativehue=h:s:hid:sid". For example,
// (10,20,1,2,0,0,3,4) gives "nativeeq=10:20:1:2, nativehue=0:0:3:4". Eight 32-bit values take at
// most 88 characters, so the text stays well under 160 bytes.
std::string MakeVideoFilters(int32_t ABrightness, int32_t AContrast, int32_t ABrightnessId, int32_t AContrastId,
                             int32_t AHue, int32_t ASaturation, int32_t AHueId, int32_t ASaturationId) {
  char text[160];
  snprintf(text, sizeof text, "nativeeq=%d:%d:%d:%d, nativehue=%d:%d:%d:%d", ABrightness, AContrast, ABrightnessId,
           AContrastId, AHue, ASaturation, AHueId, ASaturationId);
  return text;
}

// The static flag makes every call after the first return at once. PlayVideo calls this right
// after the AV library loads.
void TFmMain::RegisterMediaOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  register_stream_protocol();
  InstallUnicodeProtocol();
  RegisterNativeVideoFilters();
}

// Runs in a fixed order. It checks for quit and that the file exists, loads the AV library on
// first use, and stops the old playback. It then decides whether the file is a format-2 container,
// an older encrypted one or plain, and gets the key or password. Last, it sets up the title,
// filters, subtitles and reader, and opens the file. It returns false on any failure or cancelled
// prompt, and callers add the file to the play lists only on true.
bool TFmMain::PlayVideo(const QString& AVideoFileName) {
  if (QuitRequested()) return false;
  const TBusyScope busy;  // the password prompt and the opening pump events
  if (!QFileInfo(AVideoFileName).isFile()) {
    ShowWarning(this, QStringLiteral("视频文件“") + AVideoFileName + QStringLiteral("”不存在。"));
    return false;
  }
  if (!RODododi.AVLibLoaded()) {
    // Loads from the LibAV folder beside the executable. On failure nothing is marked loaded, so
    // the next PlayVideo tries again.
    if (!RODododi.LoadAVLib(PathToStd(ExePath()) + "LibAV", true)) {
      ShowWarning(this, QStringLiteral("[错误1001]") + QString::fromStdString(RODododi.LastErrMsg()));
      return false;
    }
    RegisterMediaOnce();
  }
  FDesktop->Leaving();
  RODododi.Stop(false);
  // The previous video is gone: its name and length go too while this one opens (its password
  // prompt may stay open a while).
  setWindowTitle(QStringLiteral("Quenlow"));
  PanelTrackBar->FileClosed();

  const std::string path = PathToStd(AVideoFileName);
  const bool format2 = f2::IsFormat2File(path);
  FIsEncryptVideo = format2 || IsEncryptVideoFile(path);
  std::u16string storedName;
  if (format2) {
    try {
      // A false result means the prompt was cancelled or gave no key.
      if (!UnlockFormat2(AVideoFileName)) return false;
    } catch (const std::exception& e) {
      ShowException(this, e);  // "文件已损坏" for a damaged header or name record
      return false;
    }
    storedName = Utf8ToUtf16(FReader.FStoredName2);
    FOldFileName = QString::fromStdString(ReadableUtf8(storedName));
  } else if (FIsEncryptVideo) {
    // The remembered password is tried first, so a run of files sharing one password prompts only
    // once.
    if (VerifyPassword(path, FPlayPswdStr.toStdU16String())) {
      FOldFileName = QString::fromStdString(ReadableUtf8(DeVideoFileName256(path, FPlayPswdStr.toStdU16String())));
    } else {
      TFmPlayLogin dialog(this);
      dialog.SetVideoFileName(AVideoFileName);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
      // The accepted password replaces FPlayPswdStr for the files that follow.
      FPlayPswdStr = QString::fromStdU16String(dialog.LEditPswd->KeyText());
      FOldFileName = QString::fromStdString(ReadableUtf8(DeVideoFileName256(path, FPlayPswdStr.toStdU16String())));
    }
    // The decrypted stored name feeds the subtitle search names below.
    storedName = DeVideoFileName256(path, FPlayPswdStr.toStdU16String());
  }

  const unsigned long handle = PanelPlay->ScreenHandle();
  FVideoFileName = AVideoFileName;
  SetCurrentVideoFile(AVideoFileName);
  QString title = QStringLiteral("Quenlow - ") + QFileInfo(AVideoFileName).fileName();
  // For example, "Quenlow - a.quenl <movie.mp4>". TitleText then doubles any "[*]" in the names.
  if (FIsEncryptVideo) title += QStringLiteral(" <") + FOldFileName + QStringLiteral(">");
  setWindowTitle(TitleText(title));

  RODododi.VideoFilters = MakeVideoFilters(FBrightness.Get(), FContrast.Get(), FBrightness.Id(), FContrast.Id(),
                                           FHue.Get(), FSaturation.Get(), FHue.Id(), FSaturation.Id());
  RODododi.VideoDriver = TVideoDriver::vdDefault;
  RODododi.AudioDriver = TAudioDriver::adDefault;
  RODododi.Stop(false);
  RODododi.AudioHook = true;

  // Subtitle files beside a container: under its name and under the name of the file it holds
  // (a plain file's own name is looked under by the player).
  RODododi.SubtitleSearchNames =
      FIsEncryptVideo ? ContainerSubtitleBaseNames(path, SanitizeStoredName(storedName)) : std::vector<std::string>{};
  // Sets RODododi.SubtitleFiles, which the playback fixes when it opens, so this has to come
  // before Open.
  PrepareSubtitles(AVideoFileName);
  // The reader's fields are filled before Open because a container's bytes reach the player
  // through the ESA handlers, which forward to FReader.
  FReader.FVideoFileName = path;
  FReader.FIsEncryptVideo = FIsEncryptVideo;
  FReader.FPlayPswdStr = FPlayPswdStr.toStdU16String();
  PanelPlay->SetPlaying(true);
  // An encryption stopped or interrupted left a container that holds the start of its video.
  const std::optional<int> encrypted = FIsEncryptVideo ? EncryptedPercent(path) : std::nullopt;
  // A container opens through ESA's URL, so the player's reads come back through ESAOpen, ESARead
  // and ESASeek. A plain file opens by its path.
  const bool ok = RODododi.Open(FIsEncryptVideo ? ESA.URL() : path, handle, false);
  if (!ok) {
    if (!RODododi.VideoState()) PanelPlay->SetPlaying(false);
    const QString detail = QString::fromUtf8(FIsEncryptVideo ? "[错误1002]" : "[错误1003]") +
                           QString::fromStdString(RODododi.LastErrMsg());
    // The media guess is made only when no partial-encryption percentage was found.
    // UnplayableMessage combines that percentage, this guess and the player's detail.
    const bool media = !encrypted && LooksLikeMedia(FirstVideoBytes(path, FIsEncryptVideo, FReader.FPlayPswdStr));
    ShowWarning(this, UnplayableMessage(AVideoFileName, encrypted, media, detail));
    return false;
  }
  // Reapplies a choice kept from an earlier play of the same file. PrepareSubtitles resets the
  // choice when the file changes.
  ApplySubtitleChoice();
  if (encrypted) ShowNote(PartlyPlayableNote(*encrypted), 8000);

  // The extension is compared without regard to case, and .quenl is never registered. For example,
  // "Movie.MP4" gives ".MP4", which would match a listed ".mp4".
  const QString suffix = QFileInfo(AVideoFileName).suffix();
  if (!suffix.isEmpty()) {
    const QString ext = QStringLiteral(".") + suffix;
    if (ext.compare(QStringLiteral(".quenl"), Qt::CaseInsensitive) != 0) {
      for (const QString& known : ExtNameTypeList())
        if (ext.compare(known, Qt::CaseInsensitive) == 0) RegisterFileType(ext);
    }
  }
  return true;
}

void TFmMain::AddToPlayLists(const QString& AFileName) {
  // The neighbours of the file in its folder decide whether the previous and next buttons are
  // enabled.
  const TFolderNeighbours n =
      AddCurrentFolderVideoToMenu(AFileName, MnCurrentFolder, [this](QAction* item) { MnCurrentFolderItemClick(item); });
  SBtnPrevious->setEnabled(n.Previous);
  SBtnNext->setEnabled(n.Next);
  GetEncryptFileOldFileName(MnCurrentFolder, FPlayPswdStr);
  AddVideoFileToLastPlayMenu(AFileName, MnLastPlay, [this](QAction* item) { MnLastPlayItemClick(item); });
}

namespace {

void OpenAndPlay(TFmMain* w, int filterIndex) {
  // Only the first chosen file is played, and its path is made absolute before it is stored in the
  // play lists.
  const QStringList files = ChooseOpenFiles(w, QtFilterTexts(PlayOpenFilters()), filterIndex, false);
  if (files.isEmpty()) return;
  const QString file = QFileInfo(files.first()).absoluteFilePath();
  if (w->PlayVideo(file)) w->AddToPlayLists(file);
}

}  // namespace

// Filter numbers count from 0 here: 1 is "加密视频(*.QUENL)", 0 "所有视频(…)".
void TFmMain::MnEncryptPlayClick() { OpenAndPlay(this, 1); }
void TFmMain::MnGeneralPlayClick() { OpenAndPlay(this, 0); }

void TFmMain::SBtnPlayClick() {
  // In the stop state, the current file is replayed if it still exists, and otherwise the open
  // dialog comes up. Pause resumes, play pauses, end replays from the start, and step does
  // nothing.
  switch (RODododi.PlayState()) {
    case TPlayState::psStop:
      if (!FVideoFileName.isEmpty() && QFileInfo(FVideoFileName).isFile())
        PlayVideo(FVideoFileName);
      else
        MnGeneralPlay->trigger();
      break;
    case TPlayState::psPause:
      RODododi.Resume();
      break;
    case TPlayState::psPlay:
    case TPlayState::psResume:
      RODododi.Pause();
      break;
    case TPlayState::psEnd:
      // Pausing, seeking to 0 and then resuming replays the file from its start.
      RODododi.Pause();
      RODododi.Seek(0, TSeekFlags{}, false);
      RODododi.Resume();
      break;
    case TPlayState::psStep:
      break;
  }
}

void TFmMain::SBtnStopClick() {
  RODododi.Stop(true);
  // SDL is gone now, and with it every picture it could still send: the black is final.
  if (!RODododi.VideoState()) {
    PanelPlay->SetPlaying(false);
    // repaint paints the black surface at once instead of waiting for the event loop.
    PanelPlay->repaint();
  }
}

void TFmMain::SBtnPreviousClick() {
  // Goes through MnCurrentFolderItemClick, so the menu's selection and the buttons update as if
  // the item had been clicked. At the first item, nothing happens.
  if (QAction* item = FolderItemBefore(MnCurrentFolder, FVideoFileName)) MnCurrentFolderItemClick(item);
}

void TFmMain::SBtnNextClick() {
  if (QAction* item = FolderItemAfter(MnCurrentFolder, FVideoFileName)) MnCurrentFolderItemClick(item);
}

void TFmMain::TimerPlayNextTimer() {
  // RODododiState starts this timer on psEnd. Stopping it first makes it fire once, and the next
  // button is checked again in case the folder menu has changed in the meantime.
  TimerPlayNext->stop();
  if (SBtnNext->isEnabled()) SBtnNext->click();
}

void TFmMain::MnCurrentFolderItemClick(QAction* item) {
  const TFolderNeighbours n = SelectFolderItem(MnCurrentFolder, item);
  SBtnPrevious->setEnabled(n.Previous);
  SBtnNext->setEnabled(n.Next);
  // The item's hint holds the file's path. On success the file joins the recent list, and the
  // folder menu is only reselected, not rebuilt.
  const QString file = ItemHint(item);
  if (PlayVideo(file)) {
    AddVideoFileToLastPlayMenu(file, MnLastPlay, [this](QAction* i) { MnLastPlayItemClick(i); });
    GetEncryptFileOldFileName(MnCurrentFolder, FPlayPswdStr);
  }
}

void TFmMain::MnLastPlayItemClick(QAction* item) {
  const QString file = ItemHint(item);
  // The item moves to the top before playing, even if playing then fails.
  MoveLastPlayItemToTop(MnLastPlay, item);
  if (PlayVideo(file)) {
    const TFolderNeighbours n =
        AddCurrentFolderVideoToMenu(file, MnCurrentFolder, [this](QAction* i) { MnCurrentFolderItemClick(i); });
    SBtnPrevious->setEnabled(n.Previous);
    SBtnNext->setEnabled(n.Next);
    GetEncryptFileOldFileName(MnCurrentFolder, FPlayPswdStr);
  }
}

void TFmMain::SetSBtnGlyph(QToolButton* ASBtn, int GryphIndex) {
  ASBtn->setIcon(ImageListSound(GryphIndex));
  // FPlayGlyph records the glyph index only for the play button.
  if (ASBtn == SBtnPlay) FPlayGlyph = GryphIndex;
}

// The player reports the duration and frame size, and the output size is returned through the
// references. In full screen the screen's size is returned. Otherwise the window is fitted to the
// video first and the panel's resulting size is returned.
void TFmMain::RODododiFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight, int& AScreenWidth,
                               int& AScreenHeight) {
  FVideoWidth = AFrameWidth;
  FVideoHeight = AFrameHeight;
  PanelTrackBar->FileOpened(ADuration);
  FDesktop->FileOpened(ADuration);
  PanelPlay->SetPlaying(true);
  if (MnFullScreen->isChecked()) {
    // The panel's size is used when the window has no screen.
    const QSize screenSize = screen() ? screen()->geometry().size() : PanelPlay->size();
    AScreenWidth = screenSize.width();
    AScreenHeight = screenSize.height();
    return;
  }
  // Without a picture (sound only) the window keeps its size; a window the user maximised
  // stays so.
  if (AFrameWidth > 0 && AFrameHeight > 0 && !(windowState() & Qt::WindowMaximized))
    FitWindowToVideo(AFrameWidth, AFrameHeight);
  AScreenWidth = PanelPlay->width();
  AScreenHeight = PanelPlay->height();
}

void TFmMain::RODododiPosition(int64_t APTS) {
  PanelTrackBar->RODododiPosition(APTS);
  FDesktop->Position(APTS);
}

// Keeps the on-top setting. With 播放时最前面 the window stays on top only while playing, and pause,
// stop and end drop it unless 始终在最前面 is checked.
void TFmMain::RODododiState(TPlayState APlayState) {
  FDesktop->StateChanged(APlayState);
  switch (APlayState) {
    case TPlayState::psPlay:
    case TPlayState::psResume:
      if (MnPlayOnTop->isChecked()) SetStayOnTop(true);
      SetSBtnGlyph(SBtnPlay, kGlyphPause);
      SBtnStop->setEnabled(true);
      SBtnPlay->setToolTip(QStringLiteral("暂停"));
      PanelImnage->hide();
      TimerImageAd->stop();
      break;
    case TPlayState::psPause:
      if (!MnStayOnTop->isChecked()) SetStayOnTop(false);
      SetSBtnGlyph(SBtnPlay, kGlyphPlay);
      SBtnPlay->setToolTip(QStringLiteral("继续"));
      break;
    case TPlayState::psStop:
      if (!MnStayOnTop->isChecked()) SetStayOnTop(false);
      SBtnStop->setEnabled(false);
      SetSBtnGlyph(SBtnPlay, kGlyphPlay);
      SBtnPlay->setToolTip(QStringLiteral("播放"));
      // After a stop, the player is paused, rewound to 0 and reported at position 0, so the track
      // bar shows the start.
      RODododi.Pause();
      RODododi.Seek(0, TSeekFlags{TSeekFlag::sfBackward, TSeekFlag::sfAny}, false);
      RODododiPosition(0);
      // The last picture is cleared, unless a new playback has already taken the surface. SDL
      // draws through an X connection of its own whose last requests may reach the server after
      // ours: the surface is painted black once more a moment later.
      if (!RODododi.VideoState()) {
        PanelPlay->SetPlaying(false);
        QTimer::singleShot(150, PanelPlay, [surface = PanelPlay] {
          if (!surface->Playing()) surface->repaint();
        });
      }
      break;
    case TPlayState::psEnd:
      if (!MnStayOnTop->isChecked()) SetStayOnTop(false);
      SBtnStop->setEnabled(false);
      SetSBtnGlyph(SBtnPlay, kGlyphPlay);
      SBtnPlay->setToolTip(QStringLiteral("播放"));
      PanelTrackBar->ShowEnded();
      // Advances automatically only when a next file exists, and TimerPlayNextTimer then clicks
      // the next button.
      if (SBtnNext->isEnabled()) TimerPlayNext->start();
      break;
    case TPlayState::psStep:
      break;
  }
}

// Tries three ways in order: a cached key for this header, then the remembered format-2 password,
// then a prompt. A key won by the password is cached, so a later open skips the password.
// Exceptions from the reader reach PlayVideo, which shows them. On success the key and stored name
// go to FReader for the ESA reads.
bool TFmMain::UnlockFormat2(const QString& AVideoFileName) {
  const std::string path = PathToStd(AVideoFileName);
  auto reader = f2::Reader::ForFile(path);
  std::optional<f2::Key> key = f2::CachedFileKey(reader->GetHeader());
  if (key) {
    reader->UnlockWithKey(*key);
  } else if (!FPlayPswd2.empty() && reader->Unlock(FPlayPswd2)) {
    key = reader->FileKey();
    f2::RememberFileKey(reader->GetHeader(), *key);
  } else {
    TFmPlayLogin dialog(this);
    dialog.SetVideoFileName(AVideoFileName);
    if (ExecDialog(dialog) != QDialog::Accepted || !dialog.FFileKey2) return false;
    FPlayPswd2 = dialog.FPassword2;
    key = dialog.FFileKey2;
    reader->UnlockWithKey(*key);
  }
  FReader.FFileKey2 = key;
  FReader.FStoredName2 = reader->Name();
  return true;
}

// Once queued, it stops the playback, blacks the surface as SBtnStopClick does, and shows the
// damaged message.
void TFmMain::ReaderDamaged() {
  // Said after the read returns: the player's thread waits for this handler.
  QTimer::singleShot(0, this, [this] {
    RODododi.Stop(true);
    if (!RODododi.VideoState()) {
      PanelPlay->SetPlaying(false);
      PanelPlay->repaint();
    }
    ShowWarning(this, QString::fromUtf8(f2::kDamagedMessage));
  });
}

// The player's stream adapter calls these. They forward to FReader, which holds the path, the
// encryption flag and the password or key that PlayVideo set.
bool TFmMain::ESAOpen() { return FReader.ESAOpen(); }

int32_t TFmMain::ESARead(void* Buffer, int32_t Count) { return FReader.ESARead(Buffer, Count); }

// The origin is translated through ToSeekOrigin before the reader sees it.
int64_t TFmMain::ESASeek(int64_t Offset, TStreamOrigin Origin) { return FReader.ESASeek(Offset, ToSeekOrigin(Origin)); }

int32_t TFmMain::ESAWrite(const void* Buffer, int32_t Count) { return FReader.ESAWrite(Buffer, Count); }

void TFmMain::ESAClose() { FReader.ESAClose(); }

}  // namespace quenlow
