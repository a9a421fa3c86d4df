// Replies of the update service and advertisement list files as they arrive from the network.
#include "app/online/ad_content.h"
#include "fuzz_util.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = QString::fromUtf8(bytes);

  // The reply is text; what the service sent is taken as UTF-8.
  if (const auto reply = ParseUpdateReply(text)) {
    (void)IsNewerVersion(reply->VersionTag);
    const auto again = ParseUpdateReply(BuildUpdateReply(reply->VersionTag, reply->ListTag));
    FUZZ_CHECK(again && again->VersionTag == reply->VersionTag && again->ListTag == reply->ListTag);
  }

  if (const auto list = CheckTextAdList(bytes)) {
    TTextAdRotator rotator;
    for (qsizetype i = 0; i <= list->size(); ++i) {
      const auto ad = rotator.Tick(*list, false);
      FUZZ_CHECK(ad.has_value() == !list->isEmpty());
      FUZZ_CHECK(rotator.FTextAdIndex >= 0 && rotator.FTextAdIndex <= list->size());
    }
    for (const QString& entry : *list) {
      const TTextAd ad = SplitTextAd(entry);
      FUZZ_CHECK(ad.Caption.size() + ad.Address.size() <= entry.size());
    }
  }

  // A list made by the publisher's side from any entries (no line breaks inside one) reads
  // back as the same entries.
  QStringList entries = text.split(u'\n');
  for (QString& e : entries) e.remove(u'\r');
  const auto back = CheckTextAdList(BuildTextAdList(entries));
  FUZZ_CHECK(back.has_value() && *back == entries);
  return 0;
}
