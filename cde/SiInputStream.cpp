/*
 * Splits a host stream into bounded lines, one byte per request. ReadLine draws on ReadByte, which
 * refills through ReadBytes; the end shows only when a request delivers nothing, and end_ then
 * stays set.
 */
#include "cde/SiInputStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

namespace si {

namespace {

std::string_view trim(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

SiInputStream::SiInputStream(Reference<XInputStream> stream, Sequence<std::int8_t>& buffer)
    : stream_(std::move(stream)), buffer_(buffer), request_(1) {
  assert(buffer_.getLength() > 0 && "the buffer holds at least one byte");
}

std::int32_t SiInputStream::ReadBytes(std::int8_t* destination, std::int32_t n) {
  const std::int32_t delivered = stream_->readBytes(request_, n);
  // Held to both the size asked for and what request_ really holds, so the copy cannot run past
  // either.
  const std::int32_t got = std::clamp(delivered, 0, std::min(n, request_.getLength()));
  if (got > 0) {
    std::memcpy(destination, request_.getConstArray(), static_cast<std::size_t>(got));
  } else {
    end_ = true;
  }
  return got;
}

char SiInputStream::ReadByte() {
  if (position_ == count_) position_ = kUsedUp;
  if (position_ == kUsedUp) {
    count_ = end_ ? 0 : ReadBytes(buffer_.getArray(), 1);
    position_ = 0;
  }
  if (position_ >= count_) return 0;
  return static_cast<char>(buffer_[position_++]);
}

std::string SiInputStream::ReadLine() {
  std::string line;
  cut_ = false;
  if (end_) return line;
  ++lines_;
  for (;;) {
    const char c = ReadByte();
    // Tested before c is used, so a zero byte in the data is kept but the 0 returned at the end is
    // not. "a\n" therefore reads as "a" and then a counted empty line.
    if (end_) break;
    if (c == '\n') break;
    if (line.size() < kMaxCdeLineBytes) {
      line += c;
    } else {
      cut_ = true;
    }
  }
  return line;
}

std::string SiInputStream::ReadTrimmedLine() {
  std::string line = ReadLine();
  std::string_view s = line;
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  // Blanks go before tabs, so "\t x" becomes " x".
  s = trim(trim(s, ' '), '\t');
  return std::string(s);
}

}  // namespace si
