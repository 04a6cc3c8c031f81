# The check before a store's first write beside SQLite's full check and a read of every record.
find_package(SQLite3 REQUIRED)
add_executable(bench_store_check ${CMAKE_CURRENT_SOURCE_DIR}/store_check.cpp)
si_target(bench_store_check)
target_link_libraries(bench_store_check PRIVATE si::schedule SQLite::SQLite3)
