// The trailer record and the checks made on it without a file: TVideoHead::Parse and
// Serialize, ReadVideoHead on a memory stream, ContainerDamage and SanitizeStoredName.
#include <cstring>

#include "container/engines.h"
#include "container/names.h"
#include "container/video_head.h"
#include "fuzz_util.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parse reads exactly one record; every field is stored, so writing it back gives the bytes.
  TVideoHead::Bytes raw{};
  std::memcpy(raw.data(), data, std::min(size, raw.size()));
  const TVideoHead parsed = TVideoHead::Parse(raw.data());
  FUZZ_CHECK(parsed.Serialize() == raw);
  FUZZ_CHECK(parsed.ExtName().size() <= static_cast<size_t>(kExtNameUnits));

  // The trailer of the whole input as a container file.
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  const auto head = ReadVideoHead(stream);
  FUZZ_CHECK(head.has_value() == (size >= static_cast<size_t>(TVideoHeadSize)));
  if (head) {
    const int64_t fileSize = static_cast<int64_t>(size);
    const std::string damage = ContainerDamage(*head, fileSize);
    if (damage.empty()) {
      FUZZ_CHECK(head->EncryptVideoSize >= 0 && head->EncryptVideoSize % 16 == 0);
      FUZZ_CHECK(head->EncryptVideoSize + TVideoHeadSize <= fileSize);
      FUZZ_CHECK(head->SourVideoSize >= 0);
    }
    // The same trailer in a file of any other size: never a crash or an overflow.
    for (int64_t other : {int64_t{0}, int64_t{663}, int64_t{INT64_MAX}, head->EncryptVideoSize,
                          head->SourVideoSize}) {
      (void)ContainerDamage(*head, other);
    }
  }

  // Any stored name becomes one safe file-name component.
  std::u16string stored(size / 2, u'\0');
  std::memcpy(stored.data(), data, stored.size() * 2);
  const std::string name = SanitizeStoredName(stored);
  FUZZ_CHECK(name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  return 0;
}
