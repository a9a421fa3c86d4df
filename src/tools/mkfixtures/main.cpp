// mkfixtures: makes the project's test media with the FFmpeg libraries, loaded at run time.
//
//   mkfixtures [--force] [--only NAME[,NAME...]] [--jobs N] [--verbose] DIR
//       The default set (tests/common/fixture_catalog.h) in DIR. When DIR already holds every
//       file and a stamp of this generator's version and of the library versions, nothing is
//       done. --force makes everything again; --only makes the named files (no stamp).
//       --jobs: files made at once (default: the processor count, at most 4); the files do
//       not depend on it.
//   mkfixtures [--force] --clip OUT [--size WxH] [--seconds N] [--fps F] [--threads N]
//              [--noise A] [--gop N] [--texture] [--preset NAME [--bitrate KBPS]]
//       A benchmark clip of the same picture and sound: H.264 + AAC, container from the name
//       (defaults 1280x720, 60 s, 25 fps; --threads 0 = automatic; --noise: luma noise of
//       amplitude A, 0..64, for a realistic bit rate: at 1280x720 25 fps, 1 gives about
//       1 Mb/s, 2 about 7 Mb/s; --gop: a key frame every N pictures, default one a second).
//       --texture: a camera pan over a detailed texture with a block moving across it in
//       place of the bars (motion that B-frames and several reference pictures work on).
//       --preset: encoded with that x264 preset and the encoder's own defaults otherwise
//       (B-frames, reference pictures, scene cuts, macroblock tree; a key frame at most every
//       250 pictures unless --gop says otherwise), as common encoders make files; --bitrate:
//       at that average bit rate instead of constant quality.
//       Cached like the set: OUT is kept when
//       the stamp OUT.mkfixtures-stamp matches the parameters and the library versions.
//   mkfixtures --list | --version | --help
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/common/fixture_catalog.h"
#include "mediart/ff_stubs.h"
#include "mediart/ffload.h"
#include "mediart/myutils.h"
#include "recipes.h"

namespace fs = std::filesystem;
namespace fx = quenlow::fixtures;
using namespace quenlow;
using namespace quenlow::mkfixtures;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Usage(std::ostream& AOut) {
  AOut << "usage: mkfixtures [--force] [--only NAME[,NAME...]] [--jobs N] [--verbose] DIR\n"
          "       mkfixtures [--force] --clip OUT [--size WxH] [--seconds N] [--fps F]\n"
          "                  [--threads N] [--noise A] [--gop N] [--texture]\n"
          "                  [--preset NAME [--bitrate KBPS]]\n"
          "       mkfixtures --list | --version | --help\n";
}

std::string VersionText(unsigned AVersion) {
  return std::to_string(AVersion >> 16) + "." + std::to_string((AVersion >> 8) & 0xFF) + "." +
         std::to_string(AVersion & 0xFF);
}

// What the stamp file holds: the generator's version, the versions of the libraries that
// made the files (a library update makes the set again) and the file list.
std::string VersionsText() {
  std::ostringstream s;
  s << "mkfixtures " << fx::kGeneratorVersion << "\n"
    << "libavutil " << VersionText(ff::avutil_version()) << "\n"
    << "libavcodec " << VersionText(ff::avcodec_version()) << "\n"
    << "libavformat " << VersionText(ff::avformat_version()) << "\n";
  return s.str();
}

std::string StampText() {
  std::string s = VersionsText();
  for (const auto& n : FixtureNames()) s += n + "\n";
  return s;
}

std::string ClipStampText(const TClipSpec& AClip) {
  std::ostringstream s;
  s << VersionsText() << "clip " << AClip.Width << "x" << AClip.Height << " " << AClip.Seconds
    << " s " << AClip.Fps << " fps noise " << AClip.Noise;
  // (Clips made before an option keep their stamp.)
  if (AClip.Gop > 0) s << " gop " << AClip.Gop;
  if (AClip.Texture) s << " texture";
  if (!AClip.Preset.empty()) s << " preset " << AClip.Preset << " bitrate " << AClip.BitRateK;
  s << "\n";
  return s.str();
}

std::string ReadText(const fs::path& APath) {
  std::ifstream f(APath, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool UpToDate(const fs::path& ADir, const std::string& AStamp) {
  std::error_code ec;
  if (!fs::is_regular_file(ADir / fx::kStampFile, ec)) return false;
  if (ReadText(ADir / fx::kStampFile) != AStamp) return false;
  for (const auto& n : FixtureNames())
    if (!fs::is_regular_file(ADir / n, ec) || fs::file_size(ADir / n, ec) == 0) return false;
  return true;
}

void WriteStamp(const fs::path& AFile, const std::string& AStamp) {
  const fs::path tmp = AFile.string() + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << AStamp;
    if (!f.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, AFile);
}

std::vector<std::string> Split(const std::string& AText, char ASep) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : AText) {
    if (ch == ASep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool ParseInt(const std::string& AText, int& AValue, int AMin, int AMax) {
  char* end = nullptr;
  const long v = std::strtol(AText.c_str(), &end, 10);
  if (AText.empty() || *end || v < AMin || v > AMax) return false;
  AValue = static_cast<int>(v);
  return true;
}

bool ParseSize(const std::string& AText, int& AWidth, int& AHeight) {
  const auto x = AText.find('x');
  return x != std::string::npos && ParseInt(AText.substr(0, x), AWidth, 16, 8192) &&
         ParseInt(AText.substr(x + 1), AHeight, 16, 8192);
}

double Ms(std::chrono::steady_clock::time_point AFrom) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AFrom)
      .count();
}

// Makes the files ANames in ADir on AJobs threads; throws the first failure after all ended.
void MakeFixtures(const fs::path& ADir, const std::vector<std::string>& ANames, int AJobs,
                  bool AReport) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::string firstError;
  auto work = [&] {
    for (size_t i; (i = next++) < ANames.size();) {
      const auto t = std::chrono::steady_clock::now();
      try {
        MakeFixture(ADir.string(), ANames[i]);
        if (AReport) {
          const std::lock_guard lock(mutex);
          std::cout << "mkfixtures: " << ANames[i] << " " << fs::file_size(ADir / ANames[i])
                    << " bytes, " << static_cast<int>(Ms(t)) << " ms\n";
        }
      } catch (const std::exception& e) {
        const std::lock_guard lock(mutex);
        if (firstError.empty()) firstError = ANames[i] + ": " + e.what();
        next = ANames.size();
      }
    }
  };
  std::vector<std::thread> threads;
  const int n = std::max(1, std::min<int>(AJobs, static_cast<int>(ANames.size())));
  for (int j = 1; j < n; ++j) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (!firstError.empty()) throw std::runtime_error(firstError);
}

bool LoadLibraries() {
  TFFLoader& loader = FFLoader();
  loader.SetLibraryPath(ExePath() + "LibAV");
  if (!loader.Load(CDecoderLibraries)) {
    std::cerr << "mkfixtures: cannot load the media libraries: " << loader.LastErrMsg() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const quenlow::TFFShutdown shutdown;  // the libraries go when main returns
  std::vector<std::string> args(argv + 1, argv + argc);
  bool force = false, verbose = false;
  std::string dir, only, clip;
  TClipSpec spec;
  int jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
  bool clipOption = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& AOut) {
      if (i + 1 >= args.size()) return false;
      AOut = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return 0;
    } else if (a == "--version") {
      std::cout << "mkfixtures " << fx::kGeneratorVersion << "\n";
      return 0;
    } else if (a == "--list") {
      for (const auto& n : FixtureNames()) std::cout << n << "\n";
      return 0;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--only" && value(only)) {
    } else if (a == "--clip" && value(clip)) {
    } else if (a == "--size" && value(v) && ParseSize(v, spec.Width, spec.Height)) {
      clipOption = true;
    } else if (a == "--seconds" && value(v) && ParseInt(v, spec.Seconds, 1, 24 * 3600)) {
      clipOption = true;
    } else if (a == "--fps" && value(v) && ParseInt(v, spec.Fps, 1, 240)) {
      clipOption = true;
    } else if (a == "--threads" && value(v) && ParseInt(v, spec.Threads, 0, 64)) {
      clipOption = true;
    } else if (a == "--noise" && value(v) && ParseInt(v, spec.Noise, 0, 64)) {
      clipOption = true;
    } else if (a == "--gop" && value(v) && ParseInt(v, spec.Gop, 1, 100000)) {
      clipOption = true;
    } else if (a == "--texture") {
      spec.Texture = clipOption = true;
    } else if (a == "--preset" && value(spec.Preset) && !spec.Preset.empty()) {
      clipOption = true;
    } else if (a == "--bitrate" && value(v) && ParseInt(v, spec.BitRateK, 1, 1000000)) {
      clipOption = true;
    } else if (a == "--jobs" && value(v) && ParseInt(v, jobs, 1, 64)) {
    } else if (!a.empty() && a[0] != '-' && dir.empty() && clip.empty()) {
      dir = a;
    } else {
      std::cerr << "mkfixtures: bad argument " << a << "\n";
      Usage(std::cerr);
      return kExitUsage;
    }
  }
  if (clip.empty() == dir.empty() || (clip.empty() && clipOption) ||
      (!clip.empty() && !only.empty())) {
    Usage(std::cerr);
    return kExitUsage;
  }
  if (spec.BitRateK > 0 && spec.Preset.empty()) {
    std::cerr << "mkfixtures: --bitrate goes with --preset\n";
    return kExitUsage;
  }
  if (!clip.empty() && (spec.Width % 2 || spec.Height % 2)) {
    std::cerr << "mkfixtures: the clip size must be even\n";
    return kExitUsage;
  }

  if (!LoadLibraries()) return kExitFailure;
  ff::av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
  if (!ff::avcodec_find_encoder_by_name("libx264")) {
    std::cerr << "mkfixtures: the codec library has no libx264 encoder\n";
    return kExitFailure;
  }

  const auto start = std::chrono::steady_clock::now();
  try {
    if (!clip.empty()) {
      const fs::path stampFile = clip + fx::kStampFile;
      const std::string stamp = ClipStampText(spec);
      std::error_code ec;
      if (!force && fs::is_regular_file(clip, ec) && fs::is_regular_file(stampFile, ec) &&
          ReadText(stampFile) == stamp) {
        std::cout << "mkfixtures: " << clip << " is up to date\n";
        return 0;
      }
      fs::remove(stampFile, ec);
      // The clip may be the first thing made in a fresh folder.
      if (fs::path(clip).has_parent_path()) fs::create_directories(fs::path(clip).parent_path());
      MakeClip(clip, spec);
      WriteStamp(stampFile, stamp);
      std::cout << "mkfixtures: " << clip << " (" << spec.Width << "x" << spec.Height << ", "
                << spec.Seconds << " s, " << spec.Fps << " fps) " << fs::file_size(clip)
                << " bytes in " << static_cast<int>(Ms(start)) << " ms\n";
      return 0;
    }

    const fs::path root(dir);
    const std::string stamp = StampText();
    std::vector<std::string> names = only.empty() ? FixtureNames() : Split(only, ',');
    if (only.empty() && !force && UpToDate(root, stamp)) {
      std::cout << "mkfixtures: " << dir << " is up to date\n";
      return 0;
    }
    fs::create_directories(root);
    if (only.empty()) fs::remove(root / fx::kStampFile);
    MakeFixtures(root, names, jobs, verbose || only.empty());
    if (only.empty()) WriteStamp(root / fx::kStampFile, stamp);
    std::cout << "mkfixtures: " << names.size() << " file(s) in " << dir << ", "
              << static_cast<int>(Ms(start)) << " ms\n";
  } catch (const std::exception& e) {
    std::cerr << "mkfixtures: " << e.what() << "\n";
    return kExitFailure;
  }
  return 0;
}
