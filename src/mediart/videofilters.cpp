/*
 * Holds the process-wide table of in-process video filter records behind one mutex. Registering,
 * unregistering, finding and listing all lock the same TFilterTable, and FindLocked expects that
 * lock to be held. The table stores pointers to the callers' records, so a record must stay alive
 * while it is registered. Listing returns a copy of the pointer vector taken under the lock, so
 * the caller can walk it without holding the lock.
 */
#include "mediart/videofilters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "mediart/ffstub.h"

namespace quenlow {

namespace {

const char* const kUnit = "Src/FFUtils";

struct TFilterTable {
  std::mutex Lock;
  std::vector<const TVideoFilter*> Filters;
};

TFilterTable& Table() {
  static TFilterTable table;
  return table;
}

// strcmp needs both names non-null: RegisterVideoFilter asserts this for stored records, and
// c_str() gives it for lookups.
const TVideoFilter* FindLocked(const TFilterTable& table, const char* name) {
  for (const TVideoFilter* f : table.Filters)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

}  // namespace

bool RegisterVideoFilter(const TVideoFilter* AFilter) {
  MediaAssert(AFilter && AFilter->name && *AFilter->name, "video filter without name", kUnit);
  MediaAssert(AFilter->process_frame != nullptr, "video filter without process_frame", kUnit);
  TFilterTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Lock);
  // The duplicate test is by name, not by pointer, so registering the same record twice also
  // returns false.
  if (FindLocked(table, AFilter->name)) return false;
  table.Filters.push_back(AFilter);
  return true;
}

bool UnregisterVideoFilter(const TVideoFilter* AFilter) {
  TFilterTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Lock);
  // Removal matches the record's address, not its name: a different record that carries the same
  // name is not removed.
  auto it = std::find(table.Filters.begin(), table.Filters.end(), AFilter);
  if (it == table.Filters.end()) return false;
  table.Filters.erase(it);
  return true;
}

const TVideoFilter* FindVideoFilter(const std::string& AName) {
  TFilterTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Lock);
  return FindLocked(table, AName.c_str());
}

std::vector<const TVideoFilter*> RegisteredVideoFilters() {
  TFilterTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Lock);
  return table.Filters;
}

}  // namespace quenlow
