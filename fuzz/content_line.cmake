# The content-line parser over arbitrary bytes.
si_fuzz(content_line ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_content_line.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::engine)
endif()
