# The host's zone readers: TZif files and the POSIX TZ rule at their end.
foreach(name tzif posix_rule)
  unset(SI_FUZZ_TARGET)
  si_fuzz(${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.cpp)
  if(SI_FUZZ_TARGET)
    target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::schedule)
  endif()
endforeach()
