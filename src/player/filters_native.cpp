#include "player/filters_native.h"

#include <mutex>

namespace quenlow {

namespace {

struct TNativeFilterTable {
  std::mutex Lock;
  std::vector<TNativeFilterDef> Items;
};

TNativeFilterTable& Table() {
  static TNativeFilterTable table;
  return table;
}

}  // namespace

bool RegisterNativeFilter(const TNativeFilterDef& AFilter) {
  TNativeFilterTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  for (const TNativeFilterDef& d : t.Items)
    if (d.name == AFilter.name) return false;
  t.Items.push_back(AFilter);
  return true;
}

std::optional<TNativeFilterDef> FindNativeFilter(const std::string& AName) {
  TNativeFilterTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  for (const TNativeFilterDef& d : t.Items)
    if (d.name == AName) return d;
  return std::nullopt;
}

bool IsNativeFilter(const std::string& AName) { return FindNativeFilter(AName).has_value(); }

void UnregisterNativeFilters() {
  TNativeFilterTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.Items.clear();
}

std::unique_ptr<TNativeVideoFilter> CreateNativeFilter(const std::string& AName,
                                                       const TFilterLog& ALog,
                                                       TFilterVariables& AVariables) {
  const auto def = FindNativeFilter(AName);
  if (!def || !def->create) return nullptr;
  return def->create(ALog, AVariables);
}

}  // namespace quenlow
