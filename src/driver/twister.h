// The 32-bit Mersenne twister MT19937 with its standard parameters and seeding:
// the same outputs as std::mt19937 for every seed, at about a third of the cost
// per output with this toolchain, which matters in the gene drop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

class Mt19937 {
 public:
  using result_type = std::uint32_t;
  static constexpr std::size_t state_size = 624;
  static constexpr result_type default_seed = 5489u;

  explicit Mt19937(result_type value = default_seed) { seed(value); }

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffu; }

  // Word 0 = value; word k = 1812433253 * (word k-1 ^ (word k-1 >> 30)) + k.
  void seed(result_type value) {
    state_[0] = value;
    for (std::uint32_t k = 1; k < state_size; ++k)
      state_[k] = 1812433253u * (state_[k - 1] ^ (state_[k - 1] >> 30)) + k;
    next_ = state_size;
  }

  result_type operator()() {
    if (next_ >= state_size) refill();
    std::uint32_t y = state_[next_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
  }

 private:
  static constexpr std::size_t shift_size = 397;

  static std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
    const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  }

  // A whole block of 624 words at once, in three loops without wrap-around
  // tests so that the compiler can vectorise them.
  void refill() {
    std::size_t k = 0;
    for (; k < state_size - shift_size; ++k)
      state_[k] = twist(state_[k], state_[k + 1], state_[k + shift_size]);
    for (; k < state_size - 1; ++k)
      state_[k] = twist(state_[k], state_[k + 1], state_[k + shift_size - state_size]);
    state_[state_size - 1] = twist(state_[state_size - 1], state_[0], state_[shift_size - 1]);
    next_ = 0;
  }

  std::uint32_t state_[state_size];
  std::size_t next_;
};

}  // namespace quorv
