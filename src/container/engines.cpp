/*
 * Encrypts a file chunk by chunk with AES-256-ECB and appends a trailer holding the source size,
 * the body size, a password check value, the extension and the enciphered name. Decryption reads
 * that trailer, refuses it when ContainerDamage finds it inconsistent, and writes no more than the
 * recorded source size. Both loops report progress to the host after each chunk and stop between
 * chunks when asked. The other functions answer questions from the trailer alone; menu labelling
 * also opens format 2 containers through a cached file key.
 */
#include "engines.h"
#include "format2.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "text.h"

namespace quenlow {

namespace {

// Whole percent clamped to 0..100: 50 of 200 gives "25%". A total of 0 counts as finished.
std::string PercentText(int64_t done, int64_t total) {
  int64_t pct = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : 100;
  return std::to_string(pct) + "%";
}

// Writes only on change, so a percent that stays the same is not set again every chunk.
void ReportProgress(ICryptHost& host, int index, const std::string& text) {
  if (host.ProgressText(index) != text) host.SetProgressText(index, text);
}

// A path that cannot be stat'ed, such as a destination not yet created, never matches.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Runs after the source is open but before the destination is created, because creating replaces
// the file and would empty the source.
void RefuseSameFile(const std::string& source, const std::string& dest) {
  if (SameFile(source, dest)) {
    throw EFCreateError("Cannot create file \"" + dest + "\". It is the file being read.");
  }
}

}  // namespace

// 1,000,000 bytes give 10,000/16 = 625 blocks, so 10,000 bytes. 1,000 bytes give 0 blocks, raised
// to one block of 16. 10,000,000 bytes hit the 2,000-block cap.
int64_t ChunkSizeFor(int64_t size) {
  int64_t blocks = std::min<int64_t>(std::max<int64_t>(size, 0) / 100 / 16, 2000);
  return std::max<int64_t>(blocks, 1) * 16;
}

void EncryptVideoFile256(const std::string& SourceFile, const std::string& DestFile, std::u16string_view Key,
                         int AIndex, ICryptHost& AItems) {
  TAESExpandedKey256 key;
  ExpandAESKeyForEncryption(AESKey256(Key), key);

  TFileStream source(SourceFile, TFileStream::Mode::OpenReadDenyWrite);
  RefuseSameFile(SourceFile, DestFile);
  TFileStream dest(DestFile, TFileStream::Mode::Create);

  const int64_t size = source.Size();
  const int64_t chunk = ChunkSizeFor(size);
  std::vector<uint8_t> plain(static_cast<size_t>(chunk));
  std::vector<uint8_t> cipher(static_cast<size_t>(chunk));

  int64_t pos = 0;
  while (pos < size) {
    int64_t n = source.Read(plain.data(), std::min(chunk, size - pos));
    if (n <= 0) throw EStreamError("Stream read error");
    pos += n;
    // The chunk is a multiple of 16, so only a short read needs fill: 20 bytes round to 32 with 12
    // zeros.
    int64_t padded = (n + 15) / 16 * 16;
    std::fill(plain.begin() + n, plain.begin() + padded, 0);
    key.Process(plain.data(), cipher.data(), static_cast<size_t>(padded));
    dest.WriteBuffer(cipher.data(), padded);

    ReportProgress(AItems, AIndex, PercentText(pos, size));
    // A stop leaves only the chunks written so far. The trailer below then records that shorter
    // body but still the full source size.
    if (AItems.StopRequested()) break;
    AItems.ProcessMessages();
  }

  TVideoHead head;
  head.VideoFileID = VideoFileID;
  head.SourVideoSize = size;
  head.EncryptVideoSize = dest.Position();
  head.Version = VideoFileVersion;
  TMD5Digest check = PasswordCheckValue(Key);
  std::copy(check.begin(), check.end(), head.PasswordBuf.begin());
  std::u16string ext = Utf8ToUtf16(ExtractFileExt(SourceFile));
  head.ExtNameLen = static_cast<int32_t>(ext.size());
  std::copy_n(ext.begin(), std::min<size_t>(ext.size(), kExtNameUnits), head.ExtNameBuf.begin());
  std::u16string name = Utf8ToUtf16(ExtractFileName(SourceFile));
  head.FileNameLen = static_cast<int32_t>(name.size());
  head.FileNameBuf = EnVideoFileName256(name, Key);
  auto bytes = head.Serialize();
  dest.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string ContainerDamage(const TVideoHead& head, int64_t fileSize) {
  if (fileSize < TVideoHeadSize) return "the file is shorter than a trailer";
  if (head.EncryptVideoSize < 0 || head.EncryptVideoSize > fileSize - TVideoHeadSize) {
    return "the body size in the trailer does not fit the file";
  }
  if (head.EncryptVideoSize % 16 != 0) return kInvalidDecryptSize;
  if (head.SourVideoSize < 0) return "the source size in the trailer is negative";
  return {};
}

void DecryptVideoFile256(const std::string& SourceFile, const std::string& DestFile, std::u16string_view Key,
                         int AIndex, ICryptHost& AItems) {
  TAESExpandedKey256 key;
  ExpandAESKeyForDecryption(AESKey256(Key), key);

  TFileStream source(SourceFile, TFileStream::Mode::OpenReadDenyWrite);
  const int64_t fileSize = source.Size();
  auto head = ReadVideoHead(source);
  // A missing trailer is reported like a short file. Nothing is created before these checks pass.
  std::string damage = head ? ContainerDamage(*head, fileSize) : "the file is shorter than a trailer";
  if (!damage.empty()) throw EContainerError("Damaged container \"" + SourceFile + "\": " + damage + ".");
  RefuseSameFile(SourceFile, DestFile);
  TFileStream dest(DestFile, TFileStream::Mode::Create);

  const int64_t body = head->EncryptVideoSize;
  const int64_t sour = head->SourVideoSize;
  // Sized from the whole file, not from the source size used when encrypting. ECB handles each
  // block alone, so any multiple of 16 splits the body correctly.
  const int64_t chunk = ChunkSizeFor(fileSize);
  std::vector<uint8_t> cipher(static_cast<size_t>(chunk));
  std::vector<uint8_t> plain(static_cast<size_t>(chunk));

  int64_t pos = 0;
  int64_t written = 0;
  // The body starts at byte 0, wherever reading the trailer left the position.
  source.SetPosition(0);
  while (pos < fileSize) {
    // The body is a multiple of 16, so every step is too. An empty body takes one empty step and
    // stops at the break below.
    int64_t n = std::min(chunk, body - pos);
    source.ReadBuffer(cipher.data(), n);
    key.Process(cipher.data(), plain.data(), static_cast<size_t>(n));
    pos += n;
    // Never past the recorded source size (drops the last block's fill) nor past what was
    // decrypted (a stopped encryption records more source than its body holds).
    int64_t w = std::clamp<int64_t>(sour - written, 0, n);
    // Source size 20 and body 32 decrypt 32 bytes and write 20, dropping the 12 fill bytes.
    dest.WriteBuffer(plain.data(), w);
    written += w;
    // Body bytes count against the source size, so the fill can overshoot; PercentText clamps it
    // to 100.
    ReportProgress(AItems, AIndex, PercentText(pos, sour));
    if (pos >= body) break;
    if (AItems.StopRequested()) break;
    AItems.ProcessMessages();
  }
}

bool IsEncryptVideoFile(const std::string& fileName) {
  auto head = ReadVideoHead(fileName);
  return head && head->VideoFileID == VideoFileID;
}

bool VerifyPassword(const std::string& fileName, std::u16string_view keyText) {
  auto head = ReadVideoHead(fileName);
  if (!head) return false;
  TMD5Digest check = PasswordCheckValue(keyText);
  return std::equal(check.begin(), check.end(), head->PasswordBuf.begin());
}

std::u16string DeVideoFileName256(const std::string& fileName, std::u16string_view keyText) {
  auto head = ReadVideoHead(fileName);
  if (!head) return {};
  TAESExpandedKey256 key;
  ExpandAESKeyForDecryption(AESKey256(keyText), key);
  std::array<uint8_t, 512> plain{};
  // The whole 512-byte buffer is decrypted. The stored count, clamped to 0..kMaxStoredNameUnits,
  // then picks the units, so a negative count gives an empty name.
  key.Process(head->FileNameBuf.data(), plain.data(), plain.size());
  size_t units = static_cast<size_t>(std::clamp(head->FileNameLen, 0, kMaxStoredNameUnits));
  std::u16string name(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    name[i] = static_cast<char16_t>(plain[2 * i] | (plain[2 * i + 1] << 8));
  }
  return name;
}

int64_t GetFileSizeEx(const std::string& fileName) {
  if (!FileExists(fileName)) return -1;
  TFileStream fs(fileName, TFileStream::Mode::OpenReadDenyWrite);
  return fs.Size();
}

void GetEncryptFileOldFileName(IFileMenu& menu, std::u16string_view keyText) {
  for (int i = 0; i < menu.Count(); ++i) {
    std::string path = menu.ItemHint(i);
    // Legacy containers need the stored check value to match. A file that fails falls through to
    // the format 2 test.
    if (FileExists(path) && IsEncryptVideoFile(path) && VerifyPassword(path, keyText)) {
      menu.SetItemCaption(i, ReadableUtf8(ExtractFileName(path)) + " <" +
                                 ReadableUtf8(DeVideoFileName256(path, keyText)) + ">");
    } else if (FileExists(path) && f2::IsFormat2File(path)) {
      // A format 2 container is labelled once this run has opened it (no password hash here).
      try {
        auto reader = f2::Reader::ForFile(path);
        // Only a key remembered for this exact header is tried, and it must also open the name
        // record.
        if (auto key = f2::CachedFileKey(reader->GetHeader()); key && reader->UnlockWithKey(*key))
          menu.SetItemCaption(i, ReadableUtf8(ExtractFileName(path)) + " <" + ReadableUtf8(std::string_view(reader->Name())) + ">");
      } catch (const Exception&) {
        // A damaged container keeps its plain caption.
      }
    }
  }
}

}  // namespace quenlow
