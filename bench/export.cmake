# The export mapping: stored events into iCalendar text, beside a bare SQLite read plus the
# engine's writer.
find_package(SQLite3 REQUIRED)
add_executable(bench_export ${CMAKE_CURRENT_SOURCE_DIR}/export_store.cpp)
si_target(bench_export)
target_link_libraries(bench_export PRIVATE si::mapping si::schedule SQLite::SQLite3)
