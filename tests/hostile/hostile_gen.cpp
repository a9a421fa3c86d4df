// hostile-gen: writes damaged containers and media files made from the test media, one file per
// case, and a list of the cases (cases.tsv: name, family, password or "-" for a plain file).
// The same seed always gives the same files.
//
//   hostile-gen FIXTURE_DIR OUT_DIR [--seed S] [--per-family N]
//
// Families: trunc (containers cut to many lengths), trailer (trailer fields set to hostile
// values or bit-flipped), cut (body cut mid-block, trailer kept), random (random body under a
// valid trailer), media (media files with header bytes and packet bytes overwritten at random
// offsets, or cut; played plain and as containers).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/engines.h"
#include "container/names.h"
#include "container/video_head.h"
#include "fixture_catalog.h"

namespace fs = std::filesystem;
using namespace quenlow;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kPassword = "HOSTILE1";

class NullHost : public ICryptHost {
 public:
  std::string ProgressText(int) override { return text_; }
  void SetProgressText(int, const std::string& t) override { text_ = t; }
  bool StopRequested() override { return false; }
  void ProcessMessages() override {}

 private:
  std::string text_;
};

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

class Generator {
 public:
  Generator(fs::path fixtures, fs::path out, uint32_t seed, int perFamily)
      : fixtures_(std::move(fixtures)), out_(std::move(out)), rng_(seed), n_(perFamily) {
    fs::create_directories(out_);
    list_.open(out_ / "cases.tsv", std::ios::trunc);
    key_ = *PasswordToKeyText(kPassword);
  }

  void Run() {
    Truncated();
    Trailer();
    CutBody();
    RandomBody();
    Media();
  }

 private:
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  std::string Fixture(int i) {
    constexpr int n = sizeof(fixtures::kAllFiles) / sizeof(fixtures::kAllFiles[0]);
    return fixtures::kAllFiles[((i % n) + n) % n];
  }

  // The container of a fixture, made once with the real engine.
  const Bytes& Container(const std::string& fixture) {
    for (auto& [name, bytes] : containers_)
      if (name == fixture) return bytes;
    const fs::path tmp = out_ / (".enc-" + fixture + ".quenl");
    NullHost host;
    EncryptVideoFile256((fixtures_ / fixture).string(), tmp.string(), key_, 0, host);
    containers_.emplace_back(fixture, ReadFile(tmp));
    fs::remove(tmp);
    return containers_.back().second;
  }

  Bytes Encrypt(const Bytes& plain, const std::string& stem) {
    const fs::path src = out_ / (".plain-" + stem);
    const fs::path dst = out_ / (".enc-" + stem + ".quenl");
    WriteFile(src, plain);
    NullHost host;
    EncryptVideoFile256(src.string(), dst.string(), key_, 0, host);
    Bytes b = ReadFile(dst);
    fs::remove(src);
    fs::remove(dst);
    return b;
  }

  void Emit(const std::string& family, const std::string& what, const Bytes& bytes, bool container) {
    char name[160];
    snprintf(name, sizeof name, "%03d-%s-%s%s", count_++, family.c_str(), what.c_str(),
             container ? ".quenl" : "");
    WriteFile(out_ / name, bytes);
    list_ << name << '\t' << family << '\t' << (container ? kPassword : "-") << '\n';
  }

  static TVideoHead Head(const Bytes& c) { return TVideoHead::Parse(c.data() + c.size() - TVideoHeadSize); }

  static void PutHead(Bytes& c, const TVideoHead& h) {
    const auto raw = h.Serialize();
    std::memcpy(c.data() + c.size() - TVideoHeadSize, raw.data(), raw.size());
  }

  // Containers cut short: at and around the trailer's size, inside the trailer, inside the body.
  void Truncated() {
    const Bytes& c = Container(fixtures::kAvH264AacMp4);
    const uint64_t size = c.size();
    std::vector<uint64_t> lengths = {0, 1, 663, 664, 665, size - 665, size - 664, size - 1};
    for (int i = 0; i < n_; i++) lengths.push_back(Below(size));
    for (uint64_t len : lengths)
      Emit("trunc", "len" + std::to_string(len), Bytes(c.begin(), c.begin() + static_cast<long>(len)), true);
  }

  // Trailer fields that contradict the file, and random bit flips outside the magic value and
  // the password check (so the password still opens the file and the damage reaches the reader).
  void Trailer() {
    const Bytes& c = Container(fixtures::kAvH264AacMkv);
    const TVideoHead good = Head(c);
    const int64_t body = good.EncryptVideoSize;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    const struct {
      const char* name;
      int64_t value;
    } sizes[] = {{"zero", 0},          {"minus1", -1},           {"max", kMax},      {"min", kMin},
                 {"plus1", body + 1},  {"plus16", body + 16},    {"minus1b", body - 1},
                 {"minus16", body - 16}, {"double", body * 2},   {"tiny", 16}};
    for (const auto& s : sizes) {
      Bytes b = c;
      TVideoHead h = good;
      h.EncryptVideoSize = s.value;
      PutHead(b, h);
      Emit("trailer", std::string("body-") + s.name, b, true);
      b = c;
      h = good;
      h.SourVideoSize = s.value;
      PutHead(b, h);
      Emit("trailer", std::string("source-") + s.name, b, true);
    }
    const int32_t lens[] = {-1, 0, 257, 100000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (int32_t v : lens) {
      Bytes b = c;
      TVideoHead h = good;
      h.FileNameLen = v;
      h.ExtNameLen = v;
      h.Version = v;
      PutHead(b, h);
      Emit("trailer", "lens" + std::to_string(v), b, true);
    }
    for (int i = 0; i < n_; i++) {
      Bytes b = c;
      const int flips = 1 + static_cast<int>(Below(16));
      for (int f = 0; f < flips; f++) {
        uint64_t off;
        do off = Below(TVideoHeadSize);
        while ((off >= 16 && off < 24) || (off >= 644 && off < 660));
        b[b.size() - TVideoHeadSize + off] ^= static_cast<uint8_t>(1u << Below(8));
      }
      Emit("trailer", "flip" + std::to_string(i), b, true);
    }
  }

  // The body loses bytes (not a whole number of blocks) while the trailer stays.
  void CutBody() {
    for (int i = 0; i < 2 + n_; i++) {
      const Bytes& c = Container(Fixture(i));
      const uint64_t body = c.size() - TVideoHeadSize;
      const uint64_t cutLen = 1 + Below(15) + 16 * Below(64);
      const bool atEnd = i % 2 == 0;
      const uint64_t at = atEnd ? body - cutLen : Below(body - cutLen);
      Bytes b(c.begin(), c.begin() + static_cast<long>(at));
      b.insert(b.end(), c.begin() + static_cast<long>(at + cutLen), c.end());
      Emit("cut", (atEnd ? "end" : "mid") + std::to_string(cutLen), b, true);
    }
  }

  // Noise under a valid trailer: the password opens it, the body decrypts to garbage.
  void RandomBody() {
    const Bytes& c = Container(fixtures::kAvH264AacMp4);
    std::vector<uint64_t> sizes = {1, 16, 17, 4096, 200000};
    for (int i = 0; i < n_; i++) sizes.push_back(1 + Below(400000));
    for (uint64_t s : sizes) {
      Bytes b(s);
      for (auto& x : b) x = static_cast<uint8_t>(rng_());
      const uint64_t body = (s + 15) / 16 * 16;
      b.resize(body, 0);
      TVideoHead h = Head(c);
      h.SourVideoSize = static_cast<int64_t>(s);
      h.EncryptVideoSize = static_cast<int64_t>(body);
      const auto raw = h.Serialize();
      b.insert(b.end(), raw.begin(), raw.end());
      Emit("random", "size" + std::to_string(s), b, true);
    }
  }

  // Media files with bytes overwritten in their headers (the first 4 KiB) and in their packets
  // (anywhere after), or cut short; each is played as it is, every other one also as a container.
  void Media() {
    for (int i = 0; i < 2 * n_ + 2; i++) {
      const std::string fixture = Fixture(i);
      Bytes b = ReadFile(fixtures_ / fixture);
      std::string what;
      switch (i % 3) {
        case 0: {  // header
          const int k = 1 + static_cast<int>(Below(8));
          for (int j = 0; j < k; j++) b[Below(std::min<uint64_t>(4096, b.size()))] = static_cast<uint8_t>(rng_());
          what = "head" + std::to_string(k);
          break;
        }
        case 1: {  // packets
          const int k = 1 + static_cast<int>(Below(64));
          for (int j = 0; j < k; j++) {
            const uint64_t at = 4096 + Below(b.size() - 4096);
            const uint64_t run = 1 + Below(32);
            for (uint64_t r = 0; r < run && at + r < b.size(); r++) b[at + r] = static_cast<uint8_t>(rng_());
          }
          what = "pkt" + std::to_string(k);
          break;
        }
        default: {  // cut, then a few bytes overwritten anywhere
          b.resize(1 + Below(b.size() - 1));
          for (int j = 0; j < 4; j++) b[Below(b.size())] = static_cast<uint8_t>(rng_());
          what = "cut" + std::to_string(b.size());
          break;
        }
      }
      const std::string ext = fs::path(fixture).extension().string();
      const std::string stem = fs::path(fixture).stem().string() + "-" + what;
      Emit("media", stem + ext, b, false);
      if (i % 2 == 0) Emit("media", stem + "-" + ext.substr(1), Encrypt(b, stem + ext), true);
    }
  }

  fs::path fixtures_, out_;
  std::mt19937_64 rng_;
  int n_;
  int count_ = 0;
  std::ofstream list_;
  std::u16string key_;
  std::vector<std::pair<std::string, Bytes>> containers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: hostile-gen FIXTURE_DIR OUT_DIR [--seed S] [--per-family N]\n");
    return 2;
  }
  uint32_t seed = 1;
  int perFamily = 4;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seed") seed = static_cast<uint32_t>(strtoul(argv[i + 1], nullptr, 10));
    else if (a == "--per-family") perFamily = atoi(argv[i + 1]);
    else {
      fprintf(stderr, "hostile-gen: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  try {
    Generator(argv[1], argv[2], seed, std::max(0, perFamily)).Run();
  } catch (const std::exception& e) {
    fprintf(stderr, "hostile-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
