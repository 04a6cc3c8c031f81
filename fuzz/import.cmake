# The import mapping: any bytes read into a tree, and the tree into the reference host as
# events and as tasks.
unset(SI_FUZZ_TARGET)
si_fuzz(import ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_import.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::mapping si::schedule)
endif()
