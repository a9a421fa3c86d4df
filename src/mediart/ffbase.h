// The base of the player, the log sink and the stream adapter, and the seek flags they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace quenlow {

class TFFBaseComponent {
 public:
  explicit TFFBaseComponent(void* AOwner = nullptr) : FOwner(AOwner) {}
  virtual ~TFFBaseComponent() = default;
  TFFBaseComponent(const TFFBaseComponent&) = delete;
  TFFBaseComponent& operator=(const TFFBaseComponent&) = delete;

  void* Owner() const { return FOwner; }

  // Milliseconds; read by the player's interrupt callback on its own threads.
  int32_t ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int32_t AValue) { FReadTimeout = AValue; }
  int32_t WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int32_t AValue) { FWriteTimeout = AValue; }

 private:
  void* FOwner;
  std::atomic<int32_t> FReadTimeout{30000};
  std::atomic<int32_t> FWriteTimeout{30000};
};

enum class TSeekFlag { sfBackward, sfByte, sfAny, sfFrame };

class TSeekFlags {
 public:
  constexpr TSeekFlags() = default;
  constexpr TSeekFlags(std::initializer_list<TSeekFlag> flags) {
    for (TSeekFlag f : flags) bits_ |= 1 << static_cast<int>(f);
  }
  constexpr bool Contains(TSeekFlag f) const { return (bits_ & (1 << static_cast<int>(f))) != 0; }
  constexpr int Bits() const { return bits_; }

 private:
  int bits_ = 0;
};

// The library's seek flags: sfBackward 1, sfByte 2, sfAny 4, sfFrame 8.
constexpr int MakeSeekFlags(TSeekFlags AFlags) { return AFlags.Bits(); }

}  // namespace quenlow
