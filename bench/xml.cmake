# The XML import and export on the generated calendar, against a bare expat parse and the text
# export (the calendar comes from the bench_reader_data target of reader.cmake).
find_package(EXPAT REQUIRED)
add_executable(bench_xml ${CMAKE_CURRENT_SOURCE_DIR}/bench_xml.cpp)
si_target(bench_xml)
target_link_libraries(bench_xml PRIVATE si::xml EXPAT::EXPAT)
target_include_directories(bench_xml PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine)
target_compile_definitions(bench_xml PRIVATE SI_BENCH_DATA_DIR="${SI_BENCH_DATA}")

# Long tokens: the parser against expat fed in fixed reads (bench_xml_tokens.cpp).
add_executable(bench_xml_tokens ${CMAKE_CURRENT_SOURCE_DIR}/bench_xml_tokens.cpp)
si_target(bench_xml_tokens)
target_link_libraries(bench_xml_tokens PRIVATE si::runtime EXPAT::EXPAT)
