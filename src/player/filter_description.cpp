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

std::vector<std::string> SplitFilterDescription(const std::string& ADesc, bool* ASemicolon) {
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
    } else if (brackets == 0 && c == ',') {
      parts.push_back(cur);
      cur.clear();
      continue;
    } else if (brackets == 0 && c == ';' && ASemicolon) {
      *ASemicolon = true;
    }
    cur += c;
  }
  parts.push_back(cur);
  return parts;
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

  bool semicolon = false;
  std::vector<TFilterSegment> segs;
  bool any_native = false;
  for (const std::string& part : SplitFilterDescription(ADesc, &semicolon)) {
    segs.push_back(ParseFilterSegment(part));
    if (!segs.back().Name.empty() && AIsNative && AIsNative(segs.back().Name)) any_native = true;
  }
  if (!any_native) {
    AStages.push_back({false, {}, {}, ADesc});
    return true;
  }
  if (semicolon) {
    AError = "in-process filters need a single filter chain: " + ADesc;
    return false;
  }
  for (const TFilterSegment& seg : segs) {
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
