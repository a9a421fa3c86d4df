// plain-scan: reports every place where a 64-byte run of a plain file appears in other files.
//
//   plain-scan [--exclude REF]... PLAIN FILE...
//                                exit 0: none found, 1: found (listed on stdout), 2: error
//
// Bytes PLAIN shares with a REF file are not evidence: videos of one generator share their
// sound packets and much of their headers, so a REF made by the same generator (another
// picture size) leaves only what belongs to PLAIN alone.
//
// Any 64-byte run of PLAIN covers a whole 32-byte piece of PLAIN that starts at a multiple of 32,
// so only those pieces are indexed; a rolling hash finds them in each file, and every piece
// found is grown to the longest common run, counted when it reaches 64 bytes. Pieces of little
// variety (fewer than 12 distinct byte values: zero fill, padding, runs of one value) are common
// to unrelated files and are not indexed; compressed video seldom has such pieces.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kPiece = 32;
constexpr size_t kRun = 64;
constexpr int kMinDistinct = 12;
constexpr uint64_t kBase = 1000003;

bool Read(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool Varied(const uint8_t* p, size_t n) {
  bool seen[256] = {};
  int distinct = 0;
  for (size_t i = 0; i < n; i++)
    if (!seen[p[i]]) seen[p[i]] = true, distinct++;
  return distinct >= kMinDistinct;
}

uint64_t Hash(const uint8_t* p) {
  uint64_t h = 0;
  for (size_t i = 0; i < kPiece; i++) h = h * kBase + p[i];
  return h;
}

}  // namespace

// Walks the kPiece-byte windows of data with a rolling hash: visit(offset, hash) returns the
// offset of the next window to visit (offset + 1, or further to skip a run already examined).
template <class F>
void Windows(const Bytes& data, uint64_t top, F&& visit) {
  if (data.size() < kPiece) return;
  size_t t = 0;
  uint64_t h = Hash(data.data());
  while (t + kPiece <= data.size()) {
    const size_t next = visit(t, h);
    if (next != t + 1) {
      t = next;
      if (t + kPiece <= data.size()) h = Hash(&data[t]);
      continue;
    }
    if (t + kPiece >= data.size()) break;
    h = (h - data[t] * top) * kBase + data[t + kPiece];
    t++;
  }
}

int main(int argc, char** argv) {
  std::vector<const char*> excludes;
  int arg = 1;
  while (arg + 1 < argc && std::string(argv[arg]) == "--exclude") {
    excludes.push_back(argv[arg + 1]);
    arg += 2;
  }
  if (arg >= argc) {
    fprintf(stderr, "usage: plain-scan [--exclude REF]... PLAIN FILE...\n");
    return 2;
  }
  Bytes plain;
  if (!Read(argv[arg], plain) || plain.size() < kRun) {
    fprintf(stderr, "plain-scan: cannot read %s, or it is shorter than %zu bytes\n", argv[arg], kRun);
    return 2;
  }
  std::unordered_multimap<uint64_t, size_t> pieces;
  size_t all = 0;
  for (size_t at = 0; at + kPiece <= plain.size(); at += kPiece, all++)
    if (Varied(&plain[at], kPiece)) pieces.emplace(Hash(&plain[at]), at);
  uint64_t top = 1;  // kBase^(kPiece-1), to drop the byte leaving the window
  for (size_t i = 1; i < kPiece; i++) top *= kBase;
  for (const char* ref : excludes) {
    Bytes data;
    if (!Read(ref, data)) {
      fprintf(stderr, "plain-scan: cannot read %s\n", ref);
      return 2;
    }
    Windows(data, top, [&](size_t t, uint64_t h) {
      auto [lo, hi] = pieces.equal_range(h);
      for (auto it = lo; it != hi;)
        it = std::memcmp(&data[t], &plain[it->second], kPiece) == 0 ? pieces.erase(it) : std::next(it);
      return t + 1;
    });
  }
  fprintf(stderr, "plain-scan: %zu of the %zu 32-byte pieces of %s are looked for\n", pieces.size(), all, argv[arg]);

  int found = 0;
  for (int f = arg + 1; f < argc; f++) {
    Bytes data;
    if (!Read(argv[f], data)) {
      fprintf(stderr, "plain-scan: skipped %s (cannot read it)\n", argv[f]);
      continue;
    }
    if (data.size() < kRun) continue;
    Windows(data, top, [&](size_t t, uint64_t h) -> size_t {
      auto [lo, hi] = pieces.equal_range(h);
      for (auto it = lo; it != hi; ++it) {
        size_t p = it->second, d = t, len = 0;
        while (d + len < data.size() && p + len < plain.size() && data[d + len] == plain[p + len]) len++;
        if (len < kPiece) continue;  // hash collision
        const size_t end = d + len;
        while (d > 0 && p > 0 && data[d - 1] == plain[p - 1]) d--, p--, len++;
        if (len >= kRun) {
          printf("%s: %zu plain bytes at offset %zu (plain offset %zu)\n", argv[f], len, d, p);
          found++;
          return end;  // go on past this run
        }
      }
      return t + 1;
    });
  }
  return found ? 1 : 0;
}
