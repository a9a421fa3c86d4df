#include "player/filter_description.h"

#include "player/filter_args.h"

namespace quenlow {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a token of libavfilter syntax from APos up to an unquoted, unescaped character of
// ATerm: quotes are removed, a backslash keeps the next character, unquoted blanks at both ends
// are dropped.
std::string GetToken(const std::string& AText, size_t& APos, const char* ATerm) {
  std::string out;
  size_t keep = 0;  // length of out that must survive trailing-blank removal
  while (APos < AText.size() && IsBlank(AText[APos])) ++APos;
  while (APos < AText.size()) {
    const char c = AText[APos];
    if (std::string_view(ATerm).find(c) != std::string_view::npos) break;
    ++APos;
    if (c == '\\' && APos < AText.size()) {
      out += AText[APos++];
      keep = out.size();
    } else if (c == '\'') {
      while (APos < AText.size() && AText[APos] != '\'') out += AText[APos++];
      if (APos < AText.size()) ++APos;
      keep = out.size();
    } else {
      out += c;
      if (!IsBlank(c)) keep = out.size();
    }
  }
  out.resize(keep);
  return out;
}

// Skips blanks and [label] groups; true when at least one label was seen.
bool SkipLabels(const std::string& AText, size_t& APos) {
  bool seen = false;
  for (;;) {
    while (APos < AText.size() && IsBlank(AText[APos])) ++APos;
    if (APos >= AText.size() || AText[APos] != '[') return seen;
    const size_t close = AText.find(']', APos);
    APos = close == std::string::npos ? AText.size() : close + 1;
    seen = true;
  }
}

}  // namespace

namespace {

// Cuts at top-level characters of ASeparators; ASemicolon tells whether a top-level ";" occurs.
std::vector<std::string> SplitTopLevel(const std::string& ADesc, const char* ASeparators,
                                       bool* ASemicolon) {
  std::vector<std::string> parts;
  if (ASemicolon) *ASemicolon = false;
  std::string cur;
  bool quoted = false;
  int brackets = 0;
  for (size_t i = 0; i < ADesc.size(); ++i) {
    const char c = ADesc[i];
    if (quoted) {
      quoted = c != '\'';
    } else if (c == '\\' && i + 1 < ADesc.size()) {
      cur += c;
      cur += ADesc[++i];
      continue;
    } else if (c == '\'') {
      quoted = true;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']' && brackets > 0) {
      --brackets;
    } else if (brackets == 0 && (c == ',' || c == ';')) {
      if (c == ';' && ASemicolon) *ASemicolon = true;
      if (std::string_view(ASeparators).find(c) != std::string_view::npos) {
        parts.push_back(cur);
        cur.clear();
        continue;
      }
    }
    cur += c;
  }
  parts.push_back(cur);
  return parts;
}

}  // namespace

std::vector<std::string> SplitFilterDescription(const std::string& ADesc, bool* ASemicolon) {
  return SplitTopLevel(ADesc, ",", ASemicolon);
}

TFilterSegment ParseFilterSegment(const std::string& AText) {
  TFilterSegment seg;
  seg.Text = TrimField(AText);
  size_t pos = 0;
  seg.HasLabels = SkipLabels(seg.Text, pos);
  seg.Name = GetToken(seg.Text, pos, "=,;[");
  const size_t at = seg.Name.find('@');
  if (at != std::string::npos) seg.Name.resize(at);
  if (pos < seg.Text.size() && seg.Text[pos] == '=') {
    ++pos;
    seg.HasArgs = true;
    seg.Args = GetToken(seg.Text, pos, "[],;");
  }
  if (SkipLabels(seg.Text, pos)) seg.HasLabels = true;
  return seg;
}

bool BuildFilterStages(const std::string& ADesc,
                       const std::function<bool(const std::string&)>& AIsNative,
                       std::vector<TFilterStage>& AStages, std::string& AError) {
  AStages.clear();
  AError.clear();
  if (TrimField(ADesc).empty()) return true;

  // Every filter of every chain is looked at, so that a native name inside a graph of
  // several chains is found (and refused) rather than handed to the library.
  bool semicolon = false;
  bool any_native = false;
  for (const std::string& part : SplitTopLevel(ADesc, ",;", &semicolon)) {
    const std::string name = ParseFilterSegment(part).Name;
    if (!name.empty() && AIsNative && AIsNative(name)) any_native = true;
  }
  if (!any_native) {
    AStages.push_back({false, {}, {}, ADesc});
    return true;
  }
  if (semicolon) {
    AError = "in-process filters need a single filter chain: " + ADesc;
    return false;
  }
  for (const std::string& part : SplitFilterDescription(ADesc)) {
    const TFilterSegment seg = ParseFilterSegment(part);
    if (seg.Text.empty()) {
      AError = "empty filter in the description: " + ADesc;
      return false;
    }
    if (AIsNative(seg.Name)) {
      if (seg.HasLabels) {
        AError = "in-process filter " + seg.Name + " cannot carry link labels: " + seg.Text;
        return false;
      }
      AStages.push_back({true, seg.Name, seg.Args, {}});
    } else if (!AStages.empty() && !AStages.back().Native) {
      AStages.back().Graph += "," + seg.Text;
    } else {
      AStages.push_back({false, {}, {}, seg.Text});
    }
  }
  return true;
}

}  // namespace quenlow
