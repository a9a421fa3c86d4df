// Live values that the application hands to the equaliser filters by identifier.
//
// A filter text such as "nativeeq=0:0:7:8" names two variables by small integers instead of
// memory addresses. The application registers a variable for each setting it wants the
// filters to follow (TFilterVariable, or TFilterVariables::Register), writes the setting
// into it whenever it changes, and puts the identifier into the filter text. A filter
// resolves the identifiers once, when it is initialised, and from then on reads (and, when it
// clamps an out-of-range value, writes back) the variable itself at every frame: a change is
// seen by the next frame without rebuilding the filter graph.
//
// Each variable is one std::atomic<int32_t>, read and written without a lock. Identifier 0
// never names a variable (a 0 field in the filter text means "the filter's own storage").
// A filter keeps its variables alive: unregistering an identifier while a graph still uses
// it only makes the identifier unknown to filters initialised later.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quenlow {

using TFilterValue = std::atomic<int32_t>;
using TFilterValueRef = std::shared_ptr<TFilterValue>;

class TFilterVariables {
 public:
  // Creates a variable holding AValue and returns its identifier (positive, never 0).
  int32_t Register(int32_t AValue = 0);
  // Forgets the identifier (an unknown identifier is ignored).
  void Unregister(int32_t AId);
  // The variable named by AId; nullptr when the identifier is unknown.
  TFilterValueRef Find(int32_t AId) const;
  // Writes AValue into the variable; false when the identifier is unknown.
  bool Set(int32_t AId, int32_t AValue);
  // Reads the variable into AValue; false when the identifier is unknown.
  bool Get(int32_t AId, int32_t& AValue) const;
  size_t Count() const;

 private:
  mutable std::mutex FLock;
  std::map<int32_t, TFilterValueRef> FValues;
  int32_t FNextId = 1;
};

// The process-wide registry, the one filter texts refer to.
TFilterVariables& FilterVariables();

// One registered variable for the lifetime of the object (e.g. a field of the main window):
// registered on construction, unregistered on destruction.
class TFilterVariable {
 public:
  explicit TFilterVariable(int32_t AValue = 0, TFilterVariables& ARegistry = FilterVariables());
  ~TFilterVariable();
  TFilterVariable(const TFilterVariable&) = delete;
  TFilterVariable& operator=(const TFilterVariable&) = delete;

  int32_t Id() const { return FId; }
  int32_t Get() const { return FValue->load(std::memory_order_relaxed); }
  void Set(int32_t AValue) { FValue->store(AValue, std::memory_order_relaxed); }

 private:
  TFilterVariables& FRegistry;
  int32_t FId;
  TFilterValueRef FValue;
};

}  // namespace quenlow
