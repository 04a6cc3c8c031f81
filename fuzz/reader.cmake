# The whole text reader and writer: any bytes to a tree, written back, read again.
unset(SI_FUZZ_TARGET)
si_fuzz(reader ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_reader.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::engine)
endif()
