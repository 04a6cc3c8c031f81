// Inserts records into a store until it is killed: host_kill_writer STORE FIRST COUNT.
// Prints "ready" once the store is open, so that the killer knows writing has begun, then
// after every kProgressEvery inserts the number of records inserted so far (one a line), so
// that the killer knows how many the store was given.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "HostKillRecords.h"

namespace {
constexpr int kProgressEvery = 50;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s STORE FIRST COUNT\n", argv[0]);
    return 2;
  }
  try {
    auto session = si::host::openSchedule(argv[1]);
    auto d = si::host::createContainerDescriptor(session, si::host::kEventContainer);
    auto cursor = si::Reference<si::XScheduleUpdateCursor>::query(
        si::Reference<si::XScheduleCursorFactory>::query(session)->createCursor(d, si::host::kUpdateCursor));
    auto record = cursor->getRecord();
    std::puts("ready");
    std::fflush(stdout);
    int first = std::atoi(argv[2]);
    int count = std::atoi(argv[3]);
    for (int n = first; n < first + count; ++n) {
      cursor->moveToNewRecord();
      si::host::test::fillKillRecord(record, n);
      cursor->insertRecord();
      if ((n - first + 1) % kProgressEvery == 0) {
        std::printf("%d\n", n - first + 1);
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host_kill_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
