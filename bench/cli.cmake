# The product's path: the built calfilter against peer_libical, our C program on libical and
# SQLite doing the same three runs. Run by hand: bench_cli [--rounds N] [EVENTS...]
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
add_executable(peer_libical ${CMAKE_CURRENT_SOURCE_DIR}/peer_libical.c)
target_link_libraries(peer_libical PRIVATE si_warnings PkgConfig::LIBICAL SQLite::SQLite3)
set_target_properties(peer_libical PROPERTIES C_STANDARD 11)

add_executable(bench_cli ${CMAKE_CURRENT_SOURCE_DIR}/bench_cli.cpp)
si_target(bench_cli)
add_dependencies(bench_cli calfilter peer_libical)
target_compile_definitions(bench_cli PRIVATE
  SI_CALFILTER="$<TARGET_FILE:calfilter>"
  SI_PEER="$<TARGET_FILE:peer_libical>"
  SI_GEN_ICS="${PROJECT_SOURCE_DIR}/../shared/bench/gen_ics.py"
  SI_BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/data")
# A smoke run of the comparison (a small calendar, .ics only, one round): both programs run
# and write every event. Not a measurement.
if(SI_BUILD_TESTS)
  add_test(NAME BenchCli.SmokeRunWritesEveryEvent COMMAND bench_cli --quick --rounds 1 200)
endif()
