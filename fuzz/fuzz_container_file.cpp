// The questions asked about a file on disk and the decryption engine, on a fuzzed file:
// ReadVideoHead, IsEncryptVideoFile, VerifyPassword, DeVideoFileName256,
// GetNewDecryptFileName and DecryptVideoFile256 into the scratch folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/engines.h"
#include "container/names.h"
#include "container/text.h"
#include "fuzz_util.h"

using namespace quenlow;

namespace {

// The password of the seed containers (bench/fuzz.sh makes them with it).
const std::u16string kKey = u"FUZZ";

class QuietHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return cell; }
  void SetProgressText(int, const std::string& text) override { cell = text; }
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}
  std::string cell = "0%";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::ScratchDir() + "/";
  static const std::string container = dir + "movie[mp4].quenl";
  fuzz::WriteFile(container, data, size);

  const auto head = ReadVideoHead(container);
  FUZZ_CHECK(head.has_value() == (size >= static_cast<size_t>(TVideoHeadSize)));
  const bool isContainer = IsEncryptVideoFile(container);
  FUZZ_CHECK(isContainer == (head && head->VideoFileID == VideoFileID));
  const bool opens = VerifyPassword(container, kKey);
  const std::u16string stored = DeVideoFileName256(container, kKey);
  FUZZ_CHECK(stored.size() <= static_cast<size_t>(kMaxStoredNameUnits));

  // The proposed plain file stays in the container's folder and names no existing file.
  const std::string proposed = GetNewDecryptFileName(container, kKey);
  FUZZ_CHECK(ExtractFilePath(proposed) == dir);
  FUZZ_CHECK(!FileExists(proposed));

  if (isContainer && opens) {
    const std::string damage = ContainerDamage(*head, static_cast<int64_t>(size));
    QuietHost host;
    bool thrown = false;
    try {
      DecryptVideoFile256(container, proposed, kKey, 0, host);
    } catch (const EContainerError&) {
      thrown = true;
    }
    // A damaged trailer is refused before anything is created; a sound one is decrypted,
    // never past the recorded source size nor past the body.
    FUZZ_CHECK(thrown == !damage.empty());
    struct stat st {};
    const bool created = ::stat(proposed.c_str(), &st) == 0;
    FUZZ_CHECK(created == damage.empty());
    if (created) {
      FUZZ_CHECK(st.st_size <= std::max<int64_t>(head->SourVideoSize, 0));
      FUZZ_CHECK(st.st_size <= head->EncryptVideoSize);
      FUZZ_CHECK(st.st_size == std::min(head->SourVideoSize, head->EncryptVideoSize));
    }
    std::remove(proposed.c_str());
  }

  // Nothing here ever changes the container.
  const std::vector<uint8_t> after = fuzz::ReadFile(container);
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  return 0;
}
