// The nodes of one grammar level while the reader collects them: appended in chunks of fixed
// size, so that a level of a million nodes never holds twice its size while it grows, and
// moved into the level's exact-size sequence chunk by chunk, each chunk given back as it is
// emptied. The first chunk stays allocated for the next component read at the same depth.
// While moveInto runs, the level's nodes are held twice for a moment (the full chunks and the
// sequence just allocated): 2 x 32 bytes a node, plus what the nodes hold.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/SiiCalendarProperty.h"

namespace si {

class SiNodeChunks {
 public:
  static constexpr std::size_t kChunk = 256;

  SiiCalendarProperty& emplace_back() {
    if (used_ == 0 || chunks_[used_ - 1].size() == kChunk) {
      if (chunks_.size() == used_) {
        chunks_.emplace_back();
        chunks_.back().reserve(chunks_.size() == 1 ? 16 : kChunk);
      }
      ++used_;
    }
    std::vector<SiiCalendarProperty>& chunk = chunks_[used_ - 1];
    if (chunk.size() == chunk.capacity() && chunk.capacity() < kChunk) chunk.reserve(kChunk);
    ++size_;
    return chunk.emplace_back();
  }
  void push_back(SiiCalendarProperty&& node) { emplace_back() = std::move(node); }

  // Removes the last node (there is one).
  void pop_back() {
    std::vector<SiiCalendarProperty>& chunk = chunks_[used_ - 1];
    chunk.pop_back();
    if (chunk.empty()) --used_;
    --size_;
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  SiiCalendarProperty& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  SiiCalendarProperty& front() { return chunks_.front().front(); }

  // Moves every node, in order, to the end of `target` and empties this.
  void moveInto(std::vector<SiiCalendarProperty>& target) {
    target.reserve(target.size() + size_);
    for (std::size_t c = 0; c < used_; ++c) {
      for (SiiCalendarProperty& node : chunks_[c]) target.push_back(std::move(node));
      chunks_[c].clear();
      if (c > 0) std::vector<SiiCalendarProperty>().swap(chunks_[c]);
    }
    chunks_.resize(used_ > 0 ? 1 : 0);
    used_ = 0;
    size_ = 0;
  }
  void clear() noexcept {
    for (std::size_t c = 0; c < used_; ++c) chunks_[c].clear();
    used_ = 0;
    size_ = 0;
  }

 private:
  std::vector<std::vector<SiiCalendarProperty>> chunks_;
  std::size_t used_ = 0;  // chunks holding nodes
  std::size_t size_ = 0;
};

}  // namespace si
