# The import path (reader and mapping into a file store) beside the engine read plus a bare
# SQLite insert of the same records. Data: cmake --build --preset bench --target bench_reader_data
add_executable(bench_import ${CMAKE_CURRENT_SOURCE_DIR}/import.cpp)
si_target(bench_import)
target_link_libraries(bench_import PRIVATE si::mapping si::schedule SQLite::SQLite3)
target_compile_definitions(bench_import PRIVATE SI_BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/data")
