# Content-line parsing of a large generated calendar, beside a bare decode-unfold-split loop.
si_bench(bench_content_lines ${CMAKE_CURRENT_SOURCE_DIR}/content_lines.cpp)
target_link_libraries(bench_content_lines PRIVATE si::engine)
target_compile_definitions(bench_content_lines PRIVATE
  SI_BENCH_DEFAULT_ICS="${CMAKE_BINARY_DIR}/bench-data/events-100000.ics"
  SI_BENCH_GENERATOR="${PROJECT_SOURCE_DIR}/../shared/bench/gen_ics.py")
