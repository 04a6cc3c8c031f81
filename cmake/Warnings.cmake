# Warning flags for our own code, linked privately into every target of the project.
add_library(si_warnings INTERFACE)
target_compile_options(si_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
if(SI_WERROR)
  target_compile_options(si_warnings INTERFACE -Werror)
endif()

# Common settings for every library and executable of the project.
function(si_target name)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PRIVATE si_warnings)
endfunction()
