# The text reader and writer on generated calendars, and the comparison with libical.
# The calendars are generated on request, not by every build (they take a while and need the
# generator beside the repository): cmake --build --preset bench --target bench_reader_data
set(SI_GEN_ICS ${PROJECT_SOURCE_DIR}/../shared/bench/gen_ics.py)
set(SI_BENCH_DATA ${CMAKE_CURRENT_BINARY_DIR}/data)
set(SI_READER_BENCH_FILES)
foreach(n 10000 100000)
  set(file ${SI_BENCH_DATA}/events-${n}.ics)
  add_custom_command(OUTPUT ${file}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${SI_BENCH_DATA}
                     COMMAND python3 ${SI_GEN_ICS} -n ${n} -o ${file}
                     COMMENT "Generating a calendar of ${n} events"
                     VERBATIM)
  list(APPEND SI_READER_BENCH_FILES ${file})
endforeach()
add_custom_target(bench_reader_data DEPENDS ${SI_READER_BENCH_FILES})

si_bench(bench_reader ${CMAKE_CURRENT_SOURCE_DIR}/bench_reader.cpp)
target_link_libraries(bench_reader PRIVATE si::engine)
target_compile_definitions(bench_reader PRIVATE SI_BENCH_DATA_DIR="${SI_BENCH_DATA}")

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
add_executable(compare_libical ${CMAKE_CURRENT_SOURCE_DIR}/compare_libical.cpp)
si_target(compare_libical)
target_link_libraries(compare_libical PRIVATE si::engine PkgConfig::LIBICAL)
