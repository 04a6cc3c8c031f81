# The package files of the runtime: a host finds it with find_package(siruntime) and links
# si::runtime.
include(CMakePackageConfigHelpers)
set(SI_RUNTIME_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/siruntime)
install(EXPORT siruntimeTargets NAMESPACE si:: DESTINATION ${SI_RUNTIME_CMAKE_DIR} COMPONENT siruntime)
configure_package_config_file(${PROJECT_SOURCE_DIR}/platform/siruntimeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/siruntimeConfig.cmake INSTALL_DESTINATION ${SI_RUNTIME_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/siruntimeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/siruntimeConfig.cmake ${PROJECT_BINARY_DIR}/siruntimeConfigVersion.cmake
  DESTINATION ${SI_RUNTIME_CMAKE_DIR} COMPONENT siruntime)
