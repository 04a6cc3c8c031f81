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

# GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string concatenation at -O3
# (GCC bug 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(si_warnings INTERFACE -Wno-restrict)
endif()
