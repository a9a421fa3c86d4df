/*
 * Turns text constants into their stored hex form and back. EnStr encrypts the UTF-16LE bytes with
 * AES-256-ECB under the fixed key and puts an 8-digit hex length in front. DeStr parses the hex
 * pairs after that prefix, decrypts them and keeps only the recorded number of units.
 */
#include "destr.h"

#include <algorithm>

#include "aes.h"
#include "text.h"
#include "video_head.h"

namespace quenlow {

namespace {

const char16_t kFixedKey[] = u"582047316";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits accumulate most significant first, so "1A" gives 1*16+10 = 26; empty or non-hex input
// raises EConvertError.
uint64_t ParseHex(std::string_view digits) {
  if (digits.empty()) throw EConvertError("'' is not a valid integer value");
  uint64_t v = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) throw EConvertError("'" + std::string(digits) + "' is not a valid integer value");
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace

std::u16string DeStr(std::string_view value) {
  TMemoryStream cipher;
  for (size_t i = 8; i < value.size(); i += 2) {
    uint8_t byte = static_cast<uint8_t>(ParseHex(value.substr(i, 2)));
    cipher.Write(&byte, 1);
  }
  TMemoryStream plain;
  DecryptAESStreamECB(cipher, 0, AESKey256(kFixedKey), plain);
  // A value shorter than 8 digits is parsed whole, so an empty value raises here. The length is
  // capped at the decrypted units: "00000003" over 16 plain bytes keeps 3 of 8 units and drops the
  // fill.
  uint64_t len = ParseHex(value.substr(0, std::min<size_t>(8, value.size())));
  size_t units = static_cast<size_t>(std::min<uint64_t>(len, plain.Data().size() / 2));
  std::u16string out(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    out[i] = static_cast<char16_t>(plain.Data()[2 * i] | (plain.Data()[2 * i + 1] << 8));
  }
  return out;
}

std::string EnStr(std::u16string_view text) {
  TMemoryStream plain;
  for (char16_t c : text) {
    uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
    plain.Write(b, 2);
  }
  TMemoryStream cipher;
  EncryptAESStreamECB(plain, 0, AESKey256(kFixedKey), cipher);
  char head[9];
  static const char kDigits[] = "0123456789ABCDEF";
  uint32_t len = static_cast<uint32_t>(text.size());
  // The length is written as 8 uppercase hex digits, most significant first: 300 units give
  // "0000012C".
  for (int i = 0; i < 8; ++i) head[i] = kDigits[(len >> (28 - 4 * i)) & 0xF];
  head[8] = 0;
  return std::string(head) + BytesToHex(cipher.Data().data(), cipher.Data().size());
}

}  // namespace quenlow
