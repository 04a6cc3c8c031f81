# Our text reader against libical's: what libical reads without an error, ours reads too or
# reports why. Needs libical (installed by scripts/install-deps.sh for the interop tests).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SI_FUZZ_LIBICAL QUIET IMPORTED_TARGET libical)
endif()
if(TARGET PkgConfig::SI_FUZZ_LIBICAL)
  unset(SI_FUZZ_TARGET)
  si_fuzz(libical_differential ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_libical_differential.cpp)
  if(SI_FUZZ_TARGET)
    target_link_libraries(${SI_FUZZ_TARGET} PRIVATE si::engine PkgConfig::SI_FUZZ_LIBICAL)
  endif()
endif()
