// Helpers shared by the container tests: the common ones, a host that records, a recent menu.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container/crypt_host.h"
#include "container/engines.h"
#include "test_support.h"

namespace qtest {

namespace fs = std::filesystem;

using tsupport::Pattern;
using tsupport::ReadFile;
using tsupport::TempDir;
using tsupport::WriteFile;

// Records every progress change, and can stop after a given number of chunks.
class RecordingHost : public quenlow::ICryptHost {
 public:
  std::map<int, std::string> cells;
  std::vector<std::string> changes;
  int chunks = 0;
  int stopAfter = -1;  // chunks after which StopRequested turns true
  std::function<void()> onPump;

  std::string ProgressText(int index) override { return cells.count(index) ? cells[index] : "0%"; }
  void SetProgressText(int index, const std::string& text) override {
    cells[index] = text;
    changes.push_back(text);
  }
  bool StopRequested() override {
    ++chunks;
    return stopAfter >= 0 && chunks >= stopAfter;
  }
  void ProcessMessages() override {
    if (onPump) onPump();
  }
};

// A recent-files menu for the caption rules: hints are paths, captions what the user sees.
class FakeMenu : public quenlow::IFileMenu {
 public:
  std::vector<std::pair<std::string, std::string>> items;  // hint, caption
  int Count() override { return static_cast<int>(items.size()); }
  std::string ItemHint(int i) override { return items[i].first; }
  void SetItemCaption(int i, const std::string& caption) override { items[i].second = caption; }
};

}  // namespace qtest
