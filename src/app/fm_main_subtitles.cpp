// The "字幕" menus (at the end of 设置 and of the picture's context menu): the subtitles the
// playback offers (files, then the video's tracks), "无字幕", and "加载字幕文件..." to add a
// file. The choice holds for the current video, also when it is played again.
#include <QActionGroup>
#include <algorithm>
#include <QFileInfo>
#include <QMenu>

#include "fm_main.h"
#include "open_filters.h"
#include "ui_hooks.h"
#include "unit_def.h"

namespace quenlow {

namespace {
constexpr int kNoSubtitle = -1;
}

void TFmMain::FillSubtitleMenu(QMenu* AMenu) {
  for (QActionGroup* g : AMenu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) g->deleteLater();
  AMenu->clear();
  const bool playing = RODododi.VideoState() != nullptr;
  const int shown = RODododi.SubtitleIndex();
  auto* group = new QActionGroup(AMenu);
  for (const TSubtitleInfo& s : RODododi.Subtitles()) {
    QAction* item = AMenu->addAction(MenuText(QString::fromStdString(s.Name)));
    item->setCheckable(true);
    item->setChecked(s.Index == shown);
    group->addAction(item);
    const int index = s.Index;
    connect(item, &QAction::triggered, this, [this, index] { SelectSubtitle(index); });
  }
  QAction* none = AMenu->addAction(QStringLiteral("无字幕"));
  none->setCheckable(true);
  none->setChecked(shown == kNoSubtitle);
  none->setEnabled(playing);
  group->addAction(none);
  connect(none, &QAction::triggered, this, [this] { SelectSubtitle(kNoSubtitle); });
  AMenu->addSeparator();
  QAction* load = AMenu->addAction(QStringLiteral("加载字幕文件..."));
  load->setEnabled(playing && !FVideoFileName.isEmpty());
  connect(load, &QAction::triggered, this, [this] { LoadSubtitleFileClick(); });
}

void TFmMain::SelectSubtitle(int AIndex) {
  if (RODododi.SelectSubtitle(AIndex)) FSubtitleChoice = AIndex;
}

void TFmMain::LoadSubtitleFileClick() {
  const QList<TFileFilter> filters{{QStringLiteral("字幕文件(*.srt;*.ass;*.ssa;*.vtt)"), {"*.srt", "*.ass", "*.ssa", "*.vtt"}},
                                   {QStringLiteral("所有文件(*.*)"), {"*"}}};
  const QStringList files = ChooseOpenFiles(this, QtFilterTexts(filters), 0, false);
  if (files.isEmpty()) return;
  const std::string file = PathToStd(QFileInfo(files.first()).absoluteFilePath());
  LoadSubtitleFile(file);
}

void TFmMain::LoadSubtitleFile(const std::string& AFileName) {
  // The playback's list is fixed when it opens: the video opens again with the file added, at
  // the position it had, paused if it was.
  if (std::find(FSubtitleFiles.begin(), FSubtitleFiles.end(), AFileName) == FSubtitleFiles.end())
    FSubtitleFiles.push_back(AFileName);
  const int index = int(std::find(FSubtitleFiles.begin(), FSubtitleFiles.end(), AFileName) - FSubtitleFiles.begin());
  const int64_t position = RODododi.CurrentPTS();
  const bool paused = RODododi.PlayState() == TPlayState::psPause;
  FSubtitleChoice = index;
  if (!PlayVideo(FVideoFileName)) return;
  if (position > 0) RODododi.Seek(position, TSeekFlags{}, true);
  if (paused) RODododi.Pause();
}

void TFmMain::PrepareSubtitles(const QString& AVideoFileName) {
  if (AVideoFileName != FSubtitleVideo) {
    FSubtitleVideo = AVideoFileName;
    FSubtitleFiles.clear();
    FSubtitleChoice = kSubtitleDefault;
  }
  RODododi.SubtitleFiles = FSubtitleFiles;
}

void TFmMain::ApplySubtitleChoice() {
  if (FSubtitleChoice != kSubtitleDefault) RODododi.SelectSubtitle(FSubtitleChoice);
}

}  // namespace quenlow
