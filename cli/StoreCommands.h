// calfilter store: the integrity of a schedule store, and a copy of what a damaged store
// still holds; and the words the other commands use when they meet a damaged store.
//
//   calfilter store check [--db STORE]
//     SQLite's full integrity check in words (which tables and indexes are damaged, and
//     how), and how many records the store can still read whole. Exit 0 for a sound store,
//     1 for a damaged one or one that cannot be opened.
//   calfilter store recover OUT [--db STORE] [--force]
//     Every row SQLite's own salvage still reads from STORE (the .recover of the sqlite3
//     program, else its .dump, which reads on past a damaged page from the other end of a
//     table), put into a new store OUT through the host, record by record: a record is
//     copied only whole (with every element its counts promise), so OUT is a sound store.
//     Prints what was recovered, what was found only in part and left out, and what was not
//     found (against the damaged store's own counts, when it can still count). STORE is
//     only ever opened for reading; OUT must not exist (--force replaces it) and appears
//     only when it is complete and checked. Exit 0 when OUT was made, 1 when not.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace si::cli {

// What a person can do about the damaged store at `db`: the two store commands, with the
// store named.
std::string damagedStoreAdvice(const std::string& db);

// Runs `calfilter store ARGS...`; answers the exit status.
int runStoreCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace si::cli
