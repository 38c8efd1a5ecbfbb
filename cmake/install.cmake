# What `cmake --install` puts under the prefix: the four programs, the
# version header, the licence, and the CMake package through which another
# project's find_package(quorvik) gets the programs as imported targets
# and add_avr_program with the installed converter.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorvik
    CACHE STRING "Where the CMake package goes, under the install prefix")

install(TARGETS quorvik quorvik-mkrom quorvik-dis quorvik-tracecmp
  EXPORT quorvikTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/quorvik/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvik)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT quorvikTargets
  NAMESPACE quorvik::
  DESTINATION ${QUORVIK_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorvikConfig.cmake
  INSTALL_DESTINATION ${QUORVIK_INSTALL_CMAKEDIR})
# Before 1.0 a minor release may change what the tools print, so only
# releases of the same minor version stand in for one another.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quorvikConfig.cmake
  ${PROJECT_BINARY_DIR}/quorvikConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/avr.cmake
  DESTINATION ${QUORVIK_INSTALL_CMAKEDIR})
