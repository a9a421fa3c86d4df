/*
 * Decides why a file would not play and words the message. EncryptedPercent reads a container's
 * head to tell whether its encryption stopped early. FirstVideoBytes takes up to 64 KiB of the
 * plain video, decrypting a container with the key text. LooksLikeMedia hands those bytes to the
 * media library's probe. UnplayableMessage then picks one of three explanations from these
 * results.
 */
#include "play_errors.h"

#include <QFileInfo>
#include <cstring>
#include <vector>

#include "container/engines.h"
#include "container/reader.h"
#include "mediart/avformat_stubs.h"

namespace quenlow {

namespace {
constexpr int kProbeBytes = 64 * 1024;
}

std::optional<int> EncryptedPercent(const TVideoHead& head) {
  // The encrypted body is the source size rounded up to a multiple of 16. A 1000-byte source gives
  // 1008, and a body of 1008 or more counts as complete.
  const int64_t whole = (head.SourVideoSize + 15) / 16 * 16;
  if (head.SourVideoSize <= 0 || head.EncryptVideoSize >= whole || head.EncryptVideoSize < 0) return std::nullopt;
  // Integer division truncates, and the cap keeps an incomplete body below 100. With a 1000-byte
  // source, 280 gives 28, and 1000 would give 100 but is shown as 99.
  return static_cast<int>(std::min<int64_t>(99, head.EncryptVideoSize * 100 / head.SourVideoSize));
}

std::optional<int> EncryptedPercent(const std::string& fileName) {
  try {
    // A file that is not a container, a missing head, or any exception while reading all give no
    // percentage.
    if (!IsEncryptVideoFile(fileName)) return std::nullopt;
    const std::optional<TVideoHead> head = ReadVideoHead(fileName);
    return head ? EncryptedPercent(*head) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString IncompleteText(int percent) {
  return QStringLiteral("加密没有完成（已加密 %1%）").arg(percent);
}

bool LooksLikeMedia(const QByteArray& firstBytes) {
  // A null function pointer means the media library is not loaded, so nothing is recognised.
  if (firstBytes.isEmpty() || !ff::av_probe_input_format) return false;
  // The probe reads past buf_size, and FFmpeg requires AVPROBE_PADDING_SIZE zeroed bytes after the
  // data. The vector is therefore zero-filled beyond the copy.
  std::vector<uint8_t> buffer(size_t(firstBytes.size()) + AVPROBE_PADDING_SIZE, 0);
  std::memcpy(buffer.data(), firstBytes.constData(), size_t(firstBytes.size()));
  AVProbeData probe{};
  probe.filename = "";  // by content alone: the name's extension proves nothing
  probe.buf = buffer.data();
  probe.buf_size = int(firstBytes.size());
  // The second argument, 1, tells the probe that the input is an opened file.
  return ff::av_probe_input_format(&probe, 1) != nullptr;
}

QByteArray FirstVideoBytes(const std::string& fileName, bool encrypted, const std::u16string& keyText) {
  QByteArray bytes(kProbeBytes, '\0');
  try {
    if (!encrypted) {
      FILE* f = std::fopen(fileName.c_str(), "rb");
      if (!f) return {};
      // The buffer shrinks to the bytes actually read, so a short or empty file gives fewer bytes
      // or none.
      bytes.resize(int(std::fread(bytes.data(), 1, size_t(bytes.size()), f)));
      std::fclose(f);
      return bytes;
    }
    TDecryptingReader reader;
    reader.FVideoFileName = fileName;
    reader.FIsEncryptVideo = true;
    reader.FPlayPswdStr = keyText;
    if (!reader.ESAOpen()) return {};
    const int32_t n = reader.ESARead(bytes.data(), int32_t(bytes.size()));
    reader.ESAClose();
    // A negative read result is clamped to zero, which leaves an empty array. LooksLikeMedia then
    // reports false.
    bytes.resize(std::max(0, n));
    return bytes;
  } catch (const std::exception&) {
    return {};
  }
}

QString UnplayableMessage(const QString& fileName, std::optional<int> percent, bool looksLikeMedia,
                          const QString& detail) {
  const QString name = QStringLiteral("“") + QFileInfo(fileName).fileName() + QStringLiteral("”");
  QString what;
  // An incomplete container takes precedence over the probe's result, and only the file name, not
  // its folder, is shown.
  if (percent)
    what = QStringLiteral("%1不能播放：%2，已经加密的部分不足以播放。").arg(name, IncompleteText(*percent));
  else if (looksLikeMedia)
    what = QStringLiteral("%1不能播放：视频文件已经损坏，或者它的格式不受支持。").arg(name);
  else
    what = QStringLiteral("%1不能播放：它不是视频文件。").arg(name);
  // The library's detail always follows after a blank line, whichever explanation was chosen.
  return what + QStringLiteral("\n\n详细信息：") + detail;
}

QString PartlyPlayableNote(int percent) {
  return IncompleteText(percent) + QStringLiteral("，只能播放前面的部分。");
}

}  // namespace quenlow
