# The jCal reader: any bytes to a tree (with the bounds as they are and lowered), written as
# jCal and read again.
unset(SI_FUZZ_TARGET)
si_fuzz(jcal ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_jcal.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::jcal)
endif()
