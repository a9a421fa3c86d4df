// The filter description splitter and the argument readers of the in-process filters.
#include <cerrno>
#include <cstdlib>

#include "fuzz_util.h"
#include "player/filter_args.h"
#include "player/filter_description.h"
#include "player/filters_native.h"

using namespace quenlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A whole signed 32-bit decimal number, as the C library reads it.
  int32_t value = 0;
  std::string error;
  const bool ok = ParseFilterInt(text, value, error);
  FUZZ_CHECK(ok == error.empty());
  if (ok) {
    // On success the text must be non-empty and hold no NUL; strtoll then has to consume all of it
    // without a range error and give the same number. errno is cleared first because strtoll only
    // sets it on failure.
    FUZZ_CHECK(!text.empty() && text.find('\0') == std::string::npos);
    errno = 0;
    char* end = nullptr;
    const long long ref = std::strtoll(text.c_str(), &end, 10);
    FUZZ_CHECK(errno == 0 && *end == '\0' && ref == value);
  }
  const std::string trimmed = TrimField(text);
  FUZZ_CHECK(trimmed.size() <= text.size());

  TFilterVariables variables;
  const int32_t known = variables.Register(5);
  (void)known;
  TFilterValueRef first = std::make_shared<TFilterValue>(1);
  TFilterValueRef second = std::make_shared<TFilterValue>(2);
  // Copies of the two references, kept so a failed parse can be checked for leaving the caller's
  // values alone.
  const TFilterValueRef ownFirst = first, ownSecond = second;
  const int r = parse_equalizer_args(text, variables, {}, first, second);
  FUZZ_CHECK(r == 0 || r == -1);
  // A refused text leaves both references on their own objects, still holding 1 and 2.
  if (r == -1) FUZZ_CHECK(first == ownFirst && second == ownSecond && *first == 1 && *second == 2);
  FUZZ_CHECK(first && second);

  bool semicolon = false;
  const auto pieces = SplitFilterDescription(text, &semicolon);
  size_t total = 0;
  for (const auto& p : pieces) {
    total += p.size();
    (void)ParseFilterSegment(p);
  }
  // The pieces plus one separator between each pair rebuild the text's length: pieces of 2 and 2
  // characters mean 2 + 2 + 1 = 5.
  FUZZ_CHECK(pieces.empty() || total + pieces.size() - 1 == text.size());

  std::vector<TFilterStage> stages;
  std::string stageError;
  auto isNative = [](const std::string& name) {
    return name == "nativeeq" || name == "nativehue" || name == "rotate";
  };
  if (BuildFilterStages(text, isNative, stages, stageError)) {
    // A native stage carries one of the three accepted names; any other stage must carry a graph
    // text.
    for (const auto& s : stages) FUZZ_CHECK(s.Native ? isNative(s.Name) : !s.Graph.empty());
  } else {
    // A refused description always comes with a reason.
    FUZZ_CHECK(!stageError.empty());
  }
  return 0;
}
