// Helpers for the content-line tests: parse a byte string completely, and render lines as
// short readable strings with control and non-ASCII characters made visible.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SiContentLine.h"
#include "engine/SiContentLineParser.h"
#include "platform/Streams.h"

namespace si::testing {

// ASCII stays, \n \r \t \0 are written so, other characters as \uXXXX.
inline std::string visible(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    switch (c) {
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        }
    }
  }
  return out;
}

// NAME;P=[v1],[v2];Q:[value] -- a parameter without values has no '='.
inline std::string render(const SiContentLine& line) {
  std::string out = visible(line.Name);
  for (const auto& p : line.Parameters) {
    out += ";" + visible(p.Name);
    for (std::size_t i = 0; i < p.Values.size(); ++i) out += (i ? ",[" : "=[") + visible(p.Values[i]) + "]";
  }
  return out + ":[" + visible(line.Value) + "]";
}

// Every line a reader gets from `bytes`: ParseLine until the stream has ended. A damaged line
// is followed by its fault, as in "X;A:[] <unterminated quote>".
inline std::vector<std::string> parseAll(std::string bytes) {
  SiContentLineParser parser(createMemoryInputStream(std::move(bytes)));
  std::vector<std::string> lines;
  while (!parser.isEndOfStream()) {
    parser.ParseLine();
    if (!parser.hasLine()) break;
    std::string text = render(parser.line());
    if (parser.fault() != SiLineFault::None) text += std::string(" <") + SiLineFaultReason(parser.fault()) + ">";
    lines.push_back(text);
  }
  return lines;
}

// Hands the next at most `count` of `bytes` (from `pos` on) to `data`, as a host stream's
// readBytes does, and moves `pos` past them.
inline std::int32_t readHeldBytes(const std::string& bytes, std::size_t& pos, Sequence<std::int8_t>& data,
                                  std::int32_t count) {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), bytes.size() - pos);
  data.realloc(static_cast<std::int32_t>(n));
  if (n > 0) std::memcpy(data.getArray(), bytes.data() + pos, n);
  pos += n;
  return static_cast<std::int32_t>(n);
}

// A host stream that lends its buffer (XBufferedInputStream) in pieces of at most `piece`
// bytes, so that the reader's views end anywhere: inside a character, a fold, an escape or a
// line end.
class PiecewiseInput final : public ImplHelper<XInputStream, XBufferedInputStream> {
 public:
  PiecewiseInput(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(std::max<std::size_t>(piece, 1)) {}
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    return readHeldBytes(bytes_, pos_, data, count);
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t n) override { return readBytes(data, n); }
  void skipBytes(std::int32_t) override {}
  std::int32_t available() override { return static_cast<std::int32_t>(bytes_.size() - pos_); }
  void closeInput() override {}
  std::int32_t peekBuffer(const std::uint8_t*& bytes) override {
    bytes = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + pos_;
    lent_ = std::min(piece_, bytes_.size() - pos_);
    return static_cast<std::int32_t>(lent_);
  }
  void consumeBuffer(std::int32_t count) override {
    pos_ += std::min(static_cast<std::size_t>(std::max(count, 0)), lent_);
    lent_ = 0;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  std::size_t lent_ = 0;
};

// A host stream without a buffer to lend: the reader asks it for one byte at a time.
class OneByteInput final : public ImplHelper<XInputStream> {
 public:
  explicit OneByteInput(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    return readHeldBytes(bytes_, pos_, data, count);
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t n) override { return readBytes(data, n); }
  void skipBytes(std::int32_t) override {}
  std::int32_t available() override { return static_cast<std::int32_t>(bytes_.size() - pos_); }
  void closeInput() override {}

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// What a reader gets from `host`, line by line (at most `limit` lines): each line rendered
// with its line number, its fault and the parameters it lost, then the bytes the host still
// holds (available()) once the parser is gone. `maxLineLength` 0 keeps the parser's default.
inline std::vector<std::string> traceLines(const Reference<XInputStream>& host, std::uint64_t maxLineLength = 0,
                                           std::size_t limit = SIZE_MAX) {
  std::vector<std::string> lines;
  {
    SiContentLineParser parser(host);
    if (maxLineLength != 0) parser.setMaxLineLength(maxLineLength);
    while (!parser.isEndOfStream() && lines.size() < limit) {
      parser.ParseLine();
      if (!parser.hasLine()) break;
      std::string text = std::to_string(parser.lineNumber()) + " " + render(parser.line());
      if (parser.fault() != SiLineFault::None) text += std::string(" <") + SiLineFaultReason(parser.fault()) + ">";
      if (parser.droppedParameters() != 0) text += " -" + std::to_string(parser.droppedParameters());
      lines.push_back(text);
    }
  }
  lines.push_back("left " + std::to_string(host->available()));
  return lines;
}

}  // namespace si::testing
