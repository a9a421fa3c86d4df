/*
 * Keeps the identifier-to-variable map under one mutex. Each variable is shared, so Set, Get and
 * holders of a Find result touch the atomic outside the lock. The variable also stays alive after
 * Unregister for as long as someone holds it.
 */
#include "player/filter_variables.h"

#include <climits>
#include <stdexcept>

namespace quenlow {

int32_t TFilterVariables::Register(int32_t AValue) {
  std::lock_guard<std::mutex> guard(FLock);
  // Identifiers run 1, 2, 3, ...; after INT32_MAX they start again at 1, skipping live ones.
  for (int64_t tries = 0; tries < INT32_MAX; ++tries) {
    const int32_t id = FNextId;
    FNextId = FNextId == INT32_MAX ? 1 : FNextId + 1;
    if (FValues.count(id) == 0) {
      FValues.emplace(id, std::make_shared<TFilterValue>(AValue));
      return id;
    }
  }
  throw std::length_error("TFilterVariables: no free identifier");
}

void TFilterVariables::Unregister(int32_t AId) {
  std::lock_guard<std::mutex> guard(FLock);
  FValues.erase(AId);
}

TFilterValueRef TFilterVariables::Find(int32_t AId) const {
  std::lock_guard<std::mutex> guard(FLock);
  const auto it = FValues.find(AId);
  return it == FValues.end() ? nullptr : it->second;
}

bool TFilterVariables::Set(int32_t AId, int32_t AValue) {
  const TFilterValueRef v = Find(AId);
  if (!v) return false;
  // Relaxed: the store is atomic but orders no other memory.
  v->store(AValue, std::memory_order_relaxed);
  return true;
}

bool TFilterVariables::Get(int32_t AId, int32_t& AValue) const {
  const TFilterValueRef v = Find(AId);
  if (!v) return false;
  AValue = v->load(std::memory_order_relaxed);
  return true;
}

size_t TFilterVariables::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FValues.size();
}

// A function-local static, created on first use.
TFilterVariables& FilterVariables() {
  static TFilterVariables registry;
  return registry;
}

// FId is declared before FValue, so Register has set it by the time Find looks it up.
TFilterVariable::TFilterVariable(int32_t AValue, TFilterVariables& ARegistry)
    : FRegistry(ARegistry), FId(ARegistry.Register(AValue)), FValue(ARegistry.Find(FId)) {}

TFilterVariable::~TFilterVariable() { FRegistry.Unregister(FId); }

}  // namespace quenlow
