# The runtime's readers of outside input: registry files, URLs, Base64.
foreach(name registry url base64)
  unset(SI_FUZZ_TARGET)
  si_fuzz(${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.cpp)
  if(SI_FUZZ_TARGET)
    target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::runtime)
  endif()
endforeach()
