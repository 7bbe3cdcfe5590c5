/*
 * Turns a TColor into the RGB bytes it is drawn with, looking system colours up in one table
 * shared by the whole process. The table starts as a copy of the defaults and is read and replaced
 * under one mutex, so a lookup never sees a half-replaced table.
 */
#include "TColor.h"

#include <mutex>

namespace {

constexpr TRGB rgb(std::uint32_t v) { return TRGB{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

SystemColorTable& table() {
  static SystemColorTable t = DefaultSystemColorTable();
  return t;
}

}  // namespace

const SystemColorTable& DefaultSystemColorTable() {
  // Written as 0xRRGGBB; index 25 is unused and stays black.
  static const SystemColorTable defaults = {
      rgb(0xC8C8C8), rgb(0x000000), rgb(0x99B4D1), rgb(0xBFCDDB), rgb(0xF0F0F0), rgb(0xFFFFFF),
      rgb(0x646464), rgb(0x000000), rgb(0x000000), rgb(0x000000), rgb(0xB4B4B4), rgb(0xF4F7FC),
      rgb(0xABABAB), rgb(0x0078D7), rgb(0xFFFFFF), rgb(0xF0F0F0), rgb(0xA0A0A0), rgb(0x6D6D6D),
      rgb(0x000000), rgb(0x000000), rgb(0xFFFFFF), rgb(0x696969), rgb(0xE3E3E3), rgb(0x000000),
      rgb(0xFFFFE1), rgb(0x000000), rgb(0x0066CC), rgb(0xB9D1EA), rgb(0xD7E4F2), rgb(0x0078D7),
      rgb(0xF0F0F0)};
  return defaults;
}

void SetSystemColorTable(const SystemColorTable& t) {
  std::lock_guard<std::mutex> lock(tableMutex());
  table() = t;
}

SystemColorTable CurrentSystemColorTable() {
  std::lock_guard<std::mutex> lock(tableMutex());
  return table();
}

TRGB ColorToRGB(TColor c) {
  if (IsSystemColor(c)) {
    const std::uint32_t index = c & 0x00FFFFFFu;
    // The table ends at index 30, so 0xFF00001F (index 31) gives black instead of reading past it.
    if (index >= std::uint32_t(kSystemColorCount)) return TRGB{};
    std::lock_guard<std::mutex> lock(tableMutex());
    return table()[index];
  }
  // Red is the low byte: 0x000080FF gives r 255, g 128, b 0.
  return TRGB{std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)};
}
