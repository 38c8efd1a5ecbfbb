# What `cmake --install` puts under the prefix for the programs: the six
# of them (in the export set quorvikTargets beside the library) and the
# campaign script, the version header, the licence, the package's version file and add_avr_program. The
# export set itself, quorvikConfig.cmake (from quorvikConfig.cmake.in) and
# the pkg-config file are installed with the library in CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quorvik quorvik-mkrom quorvik-dis quorvik-tracecmp quorvik-gen quorvik-cov
  EXPORT quorvikTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/campaign/quorvik-campaign
  DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/quorvik/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvik)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Before 1.0 a minor release may change what the tools print, so only
# releases of the same minor version stand in for one another.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quorvikConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/avr.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorvik)
