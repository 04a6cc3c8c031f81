# The jCal import against the text import of the same generated calendar, and the jCal export
# against the text export (the calendar comes from the bench_reader_data target of reader.cmake).
add_executable(bench_jcal ${CMAKE_CURRENT_SOURCE_DIR}/bench_jcal.cpp)
si_target(bench_jcal)
target_link_libraries(bench_jcal PRIVATE si::jcal si::mapping si::schedule)
target_compile_definitions(bench_jcal PRIVATE SI_BENCH_DATA_DIR="${SI_BENCH_DATA}")
