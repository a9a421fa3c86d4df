// Writes the seed corpora of the fuzz targets, one folder per target, from the project's own
// writers: containers made by the encryption engine (of small synthetic files and of the
// beginnings of the generated test media), stored texts, recent-files and advertisement lists,
// update replies, filter descriptions and URLs.
//
//   fuzz_make_seeds OUT_DIR [FIXTURE_DIR]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/online/ad_content.h"
#include "app/recent_list.h"
#include "container/destr.h"
#include "container/engines.h"
#include "container/format2.h"
#include "container/md5.h"
#include "container/text.h"
#include "fuzz_format2_fixed.h"

using namespace quenlow;

namespace {

const std::u16string kKey = u"FUZZ";  // the password the container targets try
constexpr size_t kMediaPrefix = 8192;  // bytes of each test medium that go into a seed

using Bytes = std::vector<uint8_t>;

void Put(const std::string& dir, const std::string& name, const Bytes& bytes) {
  ::mkdir(dir.c_str(), 0755);
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void PutText(const std::string& dir, const std::string& name, const std::string& text) {
  Put(dir, name, Bytes(text.begin(), text.end()));
}
Bytes FromQt(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

class Host : public ICryptHost {
 public:
  explicit Host(int stopAfter) : stopAfter_(stopAfter) {}
  std::string ProgressText(int) override { return cell_; }
  void SetProgressText(int, const std::string& t) override { cell_ = t; }
  bool StopRequested() override { return stopAfter_ > 0 && ++chunks_ >= stopAfter_; }
  void ProcessMessages() override {}

 private:
  int stopAfter_;
  int chunks_ = 0;
  std::string cell_ = "0%";
};

// A container of the given plain bytes, named like the source it came from.
Bytes Encrypt(const std::string& work, const std::string& sourceName, const Bytes& plain, int stopAfter = 0) {
  const std::string source = work + "/" + sourceName;
  Put(work, sourceName, plain);
  const std::string dest = work + "/out.quenl";
  Host host(stopAfter);
  EncryptVideoFile256(source, dest, kKey, 0, host);
  Bytes out = LoadFile(dest);
  std::remove(source.c_str());
  std::remove(dest.c_str());
  return out;
}

// A reader program: operations (kind, count, offset) before the container.
Bytes ReaderSeed(const Bytes& container, const std::vector<std::tuple<uint8_t, int32_t, int64_t>>& ops) {
  Bytes out{static_cast<uint8_t>(ops.size())};
  for (auto [kind, count, offset] : ops) {
    out.push_back(kind);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i)));
  }
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

std::vector<std::string> MediaFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name[0] != '.' && FileExists(dir + "/" + name)) files.push_back(name);
    }
    ::closedir(d);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_make_seeds OUT_DIR [FIXTURE_DIR]\n";
    return 2;
  }
  const std::string out = argv[1];
  ::mkdir(out.c_str(), 0755);
  const std::string work = out + "/.work";
  ::mkdir(work.c_str(), 0755);

  // Containers: small synthetic sources around the block and chunk sizes, a stopped one, and
  // the beginnings of the test media.
  std::vector<std::pair<std::string, Bytes>> containers;
  for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{5000}}) {
    Bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    containers.emplace_back("synthetic_" + std::to_string(n), Encrypt(work, "clip.mp4", plain));
  }
  containers.emplace_back("stopped", Encrypt(work, "long.mkv", Bytes(20000, 0x42), 2));
  containers.emplace_back("noext", Encrypt(work, "noext", Bytes(40, 1)));
  containers.emplace_back("wide_name", Encrypt(work, "视频 " + std::string(240, 'x') + ".avi", Bytes(33, 9)));
  if (argc > 2) {
    for (const std::string& name : MediaFiles(argv[2])) {
      Bytes media = LoadFile(std::string(argv[2]) + "/" + name);
      if (media.size() > kMediaPrefix) media.resize(kMediaPrefix);
      containers.emplace_back("media_" + name, Encrypt(work, name, media));
    }
  }
  for (const auto& [name, bytes] : containers) {
    Put(out + "/fuzz_container_file", name, bytes);
    if (bytes.size() <= 8192) Put(out + "/fuzz_video_head", name, bytes);
    Bytes trailer(bytes.end() - TVideoHeadSize, bytes.end());
    Put(out + "/fuzz_video_head", name + ".trailer", trailer);
    const int64_t size = static_cast<int64_t>(bytes.size());
    Put(out + "/fuzz_reader", name + ".sequential",
        ReaderSeed(bytes, {{0, 4096, 0}, {0, 4096, 0}, {0, 4096, 0}}));
    Put(out + "/fuzz_reader", name + ".seeks",
        ReaderSeed(bytes, {{1, 0, 5}, {0, 10, 0}, {3, 0, -8}, {0, 100, 0}, {5, 0, -664 - 8},
                           {0, 100, 0}, {0, 1, 0}, {5, 0, 0}, {1, 0, size / 2}, {0, 32768, 0}}));
  }

  // Format 2: plain data the target makes containers of (first byte even; then the edit count
  // and edits), and ready-made containers it reads as they are (first byte odd), in the target's
  // small chunks and in the real 64 KiB ones.
  {
    const std::string dir = out + "/fuzz_format2";
    auto pattern = [](size_t n) {
      Bytes b(n);
      for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
      return b;
    };
    auto container = [&](const f2::Header& header, const Bytes& plain) {
      TMemoryStream m;
      size_t pos = 0;
      f2::Encrypt(
          [&](uint8_t* b, int64_t n) {
            const size_t k = std::min(plain.size() - pos, static_cast<size_t>(n));
            std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(pos), k, b);
            pos += k;
            return static_cast<int64_t>(k);
          },
          static_cast<int64_t>(plain.size()), "fuzz.mp4", m, header, fuzz_f2::FixedKey(), 0, nullptr);
      return m.Data();
    };
    f2::SetTestChunkSize(fuzz_f2::kFuzzChunk);
    for (size_t n : {size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{700}, size_t{2000}}) {
      Bytes plainSeed{0, 0};
      const Bytes p = pattern(n);
      plainSeed.insert(plainSeed.end(), p.begin(), p.end());
      Put(dir, "plain_" + std::to_string(n), plainSeed);
      Bytes raw{1};
      const Bytes c = container(fuzz_f2::FixedHeader(), p);
      raw.insert(raw.end(), c.begin(), c.end());
      Put(dir, "container_" + std::to_string(n), raw);
    }
    // Edits: flip a bit of chunk 2, swap chunks 0 and 3, cut inside the last chunk, append.
    Bytes edited{0, 3, 0, 0x20, 0x05, 0, 3, 2, 0, 0, 0, 3, 1, 0x90, 0x06, 0, 0};
    const Bytes p = pattern(600);
    edited.insert(edited.end(), p.begin(), p.end());
    Put(dir, "edited_600", edited);
    Bytes appended{0, 1, 3, 0x00, 0x05, 0, 40};
    appended.insert(appended.end(), p.begin(), p.end());
    Put(dir, "appended_600", appended);
    f2::Secrets s = fuzz_f2::FixedSecrets();
    const auto real = f2::MakeHeader(fuzz_f2::kCheapest, s, f2::PasswordKey(fuzz_f2::kPassword, fuzz_f2::FixedHeader()));
    Bytes raw{1};
    const Bytes c = container(real, pattern(300));
    raw.insert(raw.end(), c.begin(), c.end());
    Put(dir, "container_64k_chunks", raw);
  }

  // Stored texts.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::u16string>>{
           {"empty", u""}, {"ascii", u"http://update.example/check?v=1000"}, {"han", u"加密视频"},
           {"59", std::u16string(59, u'a')}}) {
    PutText(out + "/fuzz_destr", name, EnStr(text));
  }
  std::string lower = EnStr(u"lower-case digits");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PutText(out + "/fuzz_destr", "lower", lower);

  // Recent-files lists: as the program writes them, and in the other encodings it reads.
  const QStringList recent = {"/home/me/videos/a[mp4].quenl", "/home/me/视频/b.mkv", "/tmp/c d.avi"};
  const std::string recentFile = work + "/LastPlayVideo.ini";
  WriteLastPlayList(QString::fromStdString(recentFile), recent);
  Put(out + "/fuzz_recent_list", "utf16le", LoadFile(recentFile));
  PutText(out + "/fuzz_recent_list", "utf8", "\xEF\xBB\xBF/a.mp4\r\n/b.mkv\n/c.avi\r");
  PutText(out + "/fuzz_recent_list", "plain", "/a.mp4\n/b.mkv\n");
  Put(out + "/fuzz_recent_list", "utf16be", {0xFE, 0xFF, 0, '/', 0, 'a', 0, '\r', 0, '\n'});

  // Advertisement lists and update replies.
  Put(out + "/fuzz_ad_content", "list", FromQt(BuildTextAdList(BuiltInTextAds())));
  Put(out + "/fuzz_ad_content", "empty_list", FromQt(BuildTextAdList({})));
  PutText(out + "/fuzz_ad_content", "reply",
          BuildUpdateReply(kThisVersionTag, "[" + QString(32, u'A') + "]").toStdString() + "\r\n");
  PutText(out + "/fuzz_ad_content", "reply_close",
          BuildUpdateReply(kCloseVersionTag, "[" + QString(32, u'0') + "]").toStdString());

  // Filter descriptions and arguments.
  int i = 0;
  for (const char* text : {"0:0:7:8", "10:-5", "-2147483648", "+17", " 3 : 4 ", "::1:",
                           "nativeeq=0:0:7:8, scale=320:240, hflip, nativehue=10:0",
                           "rotate=90,[in]scale='w=2\\,h=3'[out];null", "nativehue@x=1:2"}) {
    PutText(out + "/fuzz_filter_args", "desc" + std::to_string(i++), text);
  }
  i = 0;
  for (const char* args : {"", "0:0", "50:-50", "200:200", "0:0:1:2", "90", "-45", "100000"}) {
    for (uint8_t f = 0; f < 3; ++f) {
      std::string seed = std::string{static_cast<char>(f), 17, 9, 3} + args;
      PutText(out + "/fuzz_native_filters", "args" + std::to_string(i++), seed);
    }
  }

  // URLs.
  i = 0;
  for (const char* url : {"stream:1:", "stream:2:private data", "stream: +2 :x", "stream:-1:",
                          "unicode:tag:/home/me/视频/a.mkv", "unicode:", "file:/a:b", "/media/a:b.mkv"}) {
    PutText(out + "/fuzz_urls", "url" + std::to_string(i++), url);
  }

  std::remove(recentFile.c_str());
  ::rmdir(work.c_str());
  return 0;
}
