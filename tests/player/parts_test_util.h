// Helpers of the player parts' tests: pictures with guard bytes around every plane, a
// recorder of filter log lines, and a canvas that records drawing calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "player/audio_display.h"
#include "player/filter_args.h"
#include "player/filter_picture.h"

namespace qtest {

// A planar picture whose planes have guard columns to the right and guard rows below, all
// holding kGuard: a write (or a read that lands in the output) outside a plane shows.
class TGuardedPicture {
 public:
  static constexpr uint8_t kGuard = 0xEE;
  static constexpr int kPad = 3;

  TGuardedPicture(int w, int h, int hsub = 1, int vsub = 1) {
    pic_.w = w;
    pic_.h = h;
    pic_.hsub = hsub;
    pic_.vsub = vsub;
    for (int p = 0; p < 3; ++p) {
      const int pw = pic_.PlaneWidth(p), ph = pic_.PlaneHeight(p);
      planes_[p].assign(static_cast<size_t>(pw + kPad) * (ph + kPad), kGuard);
      pic_.data[p] = planes_[p].data();
      pic_.linesize[p] = pw + kPad;
      Fill(p, 0);
    }
  }
  const quenlow::TPlanarPicture& Pic() const { return pic_; }
  uint8_t& At(int p, int x, int y) { return pic_.Row(p, y)[x]; }
  uint8_t At(int p, int x, int y) const { return pic_.Row(p, y)[x]; }
  void Fill(int p, uint8_t v) {
    for (int y = 0; y < pic_.PlaneHeight(p); ++y)
      for (int x = 0; x < pic_.PlaneWidth(p); ++x) At(p, x, y) = v;
  }
  // True when every guard byte still holds kGuard.
  bool GuardsIntact() const {
    for (int p = 0; p < 3; ++p) {
      const int pw = pic_.PlaneWidth(p), ph = pic_.PlaneHeight(p);
      for (int y = 0; y < ph + kPad; ++y)
        for (int x = 0; x < pw + kPad; ++x)
          if ((x >= pw || y >= ph) && planes_[p][static_cast<size_t>(y) * (pw + kPad) + x] != kGuard)
            return false;
    }
    return true;
  }

 private:
  quenlow::TPlanarPicture pic_;
  std::vector<uint8_t> planes_[3];
};

struct TLogRecorder {
  std::vector<std::pair<int, std::string>> Lines;
  quenlow::TFilterLog Sink() {
    return [this](int level, const std::string& msg) { Lines.emplace_back(level, msg); };
  }
};

struct TRect {
  int x, y, w, h;
  bool operator==(const TRect&) const = default;
};

// A W x H canvas of colours; every fill must lie inside the display area given.
class TCanvas {
 public:
  static constexpr uint32_t kUntouched = 0xDEADBEEF;
  TCanvas(int w, int h, TRect area) : w_(w), h_(h), area_(area), px_(static_cast<size_t>(w) * h, kUntouched) {}

  quenlow::TAudioDisplayTarget Target() {
    quenlow::TAudioDisplayTarget t;
    t.fill_rectangle = [this](int x, int y, int w, int h, uint32_t color) {
      Fills.push_back({x, y, w, h});
      EXPECT_TRUE(x >= area_.x && y >= area_.y && x + w <= area_.x + area_.w &&
                  y + h <= area_.y + area_.h)
          << "fill " << x << "," << y << " " << w << "x" << h << " leaves the display area";
      for (int j = std::max(y, 0); j < std::min(y + h, h_); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, w_); ++i) px_[static_cast<size_t>(j) * w_ + i] = color;
    };
    t.map_rgb = [](uint8_t r, uint8_t g, uint8_t b) {
      return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    };
    t.update_rect = [this](int x, int y, int w, int h) { Updates.push_back({x, y, w, h}); };
    return t;
  }
  uint32_t At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

  std::vector<TRect> Fills, Updates;

 private:
  int w_, h_;
  TRect area_;
  std::vector<uint32_t> px_;
};

inline constexpr uint32_t kBlack = 0xFF000000u;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace qtest
