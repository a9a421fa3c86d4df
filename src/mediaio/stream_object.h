// Stream objects that a "stream:" URL can name, and the registry of their identifiers.
//
// Every TProtocolStream gets a positive identifier when it is constructed and loses it when it
// is destroyed; the "stream:" URL carries that number, never an address, so a URL that names a
// destroyed object fails to open instead of reaching freed memory. Identifiers are not reused.
#pragma once

#include <cstdint>
#include <string>

namespace quenlow {

// Where a seek counts from (the values are those of SEEK_SET, SEEK_CUR and SEEK_END).
enum class TStreamOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The stream interface the "stream" protocol reads through.
class TProtocolStream {
 public:
  TProtocolStream();
  virtual ~TProtocolStream();
  TProtocolStream(const TProtocolStream&) = delete;
  TProtocolStream& operator=(const TProtocolStream&) = delete;

  // The identifier that names this object in a "stream:" URL (never 0).
  int32_t Id() const { return FId; }

  // Bytes placed in Buffer, 0 at the end of the data, negative on error.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Bytes taken, negative on error.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // The new position, -1 on error.
  virtual int64_t Seek(int64_t Offset, TStreamOrigin Origin) = 0;
  // Three seeks: remember the position (0, soCurrent), the size is the result of (0, soEnd),
  // then back to the remembered position (soBeginning).
  virtual int64_t Size();

 private:
  const int32_t FId;
};

// The live stream object with identifier AId, or nullptr (0, unknown or destroyed).
TProtocolStream* FindProtocolStream(int32_t AId);

// "stream:" + the object's identifier + ":" + APrivateData.
std::string MakeStreamURL(const TProtocolStream& AStream, const std::string& APrivateData = {});

}  // namespace quenlow
