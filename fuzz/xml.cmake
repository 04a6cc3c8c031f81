# The XML import: any bytes through the SAX parser and the worker thread to a tree, written
# as XML and read again.
unset(SI_FUZZ_TARGET)
si_fuzz(xml ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xml.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::xml)
  target_include_directories(${SI_FUZZ_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine)
endif()
