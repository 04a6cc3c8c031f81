// calfilter store: the integrity of a schedule store, and a copy of what a damaged store
// still holds; and the words the other commands use when they meet a damaged store.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace si::cli {

// What a person can do about the damaged store at `db`: the two store commands, with the
// store named.
std::string damagedStoreAdvice(const std::string& db);

}  // namespace si::cli
