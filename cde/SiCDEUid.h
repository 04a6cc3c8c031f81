// Stable UIDs for records read from CDE appointment blocks, which carry none: a UID derived
// from what the block says, so that reading the same block again gives the same UID (and an
// import that matches by UID updates the record instead of adding a second one).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cde/SiCDEAppointment.h"

namespace si {

// SHA-256 (FIPS 180-4) of `bytes`.
[[nodiscard]] std::array<std::uint8_t, 32> SiSha256(std::string_view bytes);

// "cde-" and 32 hex digits (128 bits of a SHA-256) of the block's content: its start and end
// (the UTC lines when a timed block has them, as the import takes them, so that a block
// written in another zone keeps its UID; else the date and time lines), its repetition in
// its own spelling and count, and its title. Any change of these is another appointment.
[[nodiscard]] std::u16string SiCDEUidOf(const SiCDEReadBlock& block);

}  // namespace si
