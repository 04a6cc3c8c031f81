# The value converter and the recurrence reader: any text, any value type.
unset(SI_FUZZ_TARGET)
si_fuzz(value_converter ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_value_converter.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::engine)
endif()
