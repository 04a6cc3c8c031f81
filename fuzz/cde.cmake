# The CDE appointment reader: any bytes to blocks, each block into the reference host as an
# event and as a task, exported again, and every block written back and read again.
unset(SI_FUZZ_TARGET)
si_fuzz(cde_reader ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cde_reader.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::cde si::schedule)
endif()
