// What the main window tells a user about a file it cannot play, or can play only in part: in
// Chinese, with the media library's own text kept as the detail.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "container/video_head.h"

namespace quenlow {

// How much of its source an incomplete container holds (an encryption stopped or interrupted
// leaves a valid trailer over a shorter body), in whole per cent from 0 to 99; nothing for a
// complete container.
std::optional<int> EncryptedPercent(const TVideoHead& head);
// The same read from a file; nothing too for a file that is not a container.
std::optional<int> EncryptedPercent(const std::string& fileName);

// "加密没有完成（已加密 28%）".
QString IncompleteText(int percent);

// Whether the media libraries recognise any format in the first bytes of a file (false: it is
// not a video at all, true: it is one they cannot read, a damaged one). Needs the libraries
// loaded.
bool LooksLikeMedia(const QByteArray& firstBytes);

// The first bytes of the video a file holds: the file's own, or for a container the plain
// bytes under keyText.
QByteArray FirstVideoBytes(const std::string& fileName, bool encrypted, const std::u16string& keyText);

// The message for a file the player could not open. percent: the incomplete container's share
// (nothing for a whole file); detail: the library's text with the error number.
QString UnplayableMessage(const QString& fileName, std::optional<int> percent, bool looksLikeMedia,
                          const QString& detail);
// The note shown while an incomplete container plays what it holds.
QString PartlyPlayableNote(int percent);

}  // namespace quenlow
