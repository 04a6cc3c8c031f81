# Records imported, exported and imported again: the same records.
unset(SI_FUZZ_TARGET)
si_fuzz(record_round_trip ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_record_round_trip.cpp)
if(SI_FUZZ_TARGET)
  target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::mapping si::schedule)
endif()
