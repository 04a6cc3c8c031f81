// The format a filter service runs once: a tree format (bytes <-> property tree), which the
// service composes with the import or export mapping, or a record format (bytes <-> host
// records), which it runs alone. Exactly one of the two is held, or none (empty).
#pragma once

#include <memory>
#include <utility>

#include "engine/SiTreeFormat.h"
#include "mapping/SiRecordFormat.h"

namespace si {

class SiFilterFormat {
 public:
  SiFilterFormat() = default;
  explicit SiFilterFormat(std::unique_ptr<SiTreeFormat> tree) noexcept : tree_(std::move(tree)) {}
  explicit SiFilterFormat(std::unique_ptr<SiRecordFormat> records) noexcept : records_(std::move(records)) {}

  [[nodiscard]] bool empty() const noexcept { return !tree_ && !records_; }
  // The tree format, or null.
  [[nodiscard]] SiTreeFormat* tree() const noexcept { return tree_.get(); }
  // The record format, or null.
  [[nodiscard]] SiRecordFormat* records() const noexcept { return records_.get(); }
  // Whichever is held, for telling two formats apart; null when empty.
  [[nodiscard]] const void* identity() const noexcept {
    return tree_ ? static_cast<const void*>(tree_.get()) : static_cast<const void*>(records_.get());
  }

 private:
  std::unique_ptr<SiTreeFormat> tree_;
  std::unique_ptr<SiRecordFormat> records_;
};

}  // namespace si
