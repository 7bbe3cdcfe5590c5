#pragma once
// The bytes of an ICC colour profile, shared: copies of a bitmap or of its
// parameters never copy the profile. Null means "no profile": sRGB.
#include <cstdint>
#include <memory>
#include <vector>

using TICCProfile = std::shared_ptr<const std::vector<std::uint8_t>>;

inline TICCProfile MakeICCProfile(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
}
