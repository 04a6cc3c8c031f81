# The reference host's store: records through the schedule interfaces beside a bare SQLite
# loop over the same schema and journal mode.
find_package(SQLite3 REQUIRED)
add_executable(bench_host ${CMAKE_CURRENT_SOURCE_DIR}/host_store.cpp)
si_target(bench_host)
target_link_libraries(bench_host PRIVATE si::schedule SQLite::SQLite3)
