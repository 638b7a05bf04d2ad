# What `cmake --install` puts where: the shared library with the C entries, the C++ API and game
# libraries, the public headers, the command and its manual page, a CMake package and a pkg-config
# file. Every path is relative to the prefix, so one build installs under any --prefix or DESTDIR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVORN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/talvorn)

# Consumers of the C++ API need the language level its headers are written in.
target_compile_features(talvorn_engine PUBLIC cxx_std_20)
foreach(target talvorn talvorn_engine talvorn_game)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(talvorn_engine PROPERTIES EXPORT_NAME engine)
set_target_properties(talvorn_game PROPERTIES EXPORT_NAME game)
# The Python module links these archives into a shared object.
set_target_properties(talvorn_engine talvorn_game PROPERTIES POSITION_INDEPENDENT_CODE ON)

install(TARGETS talvorn talvorn_engine talvorn_game
  EXPORT talvornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The perfect-play headers stay behind: their library is not installed (the command and the
# Python module carry it inside), and a header without its library would only fail at link time.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/talvorn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp"
  PATTERN solve EXCLUDE PATTERN requests EXCLUDE)
install(FILES ${TALVORN_GENERATED_INCLUDE_DIR}/talvorn/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvorn)

if(TARGET talvorn_cli)
  install(TARGETS talvorn_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The manual page carries the version; it is installed compressed, as man-db expects.
configure_file(${PROJECT_SOURCE_DIR}/man/talvorn.1.in ${PROJECT_BINARY_DIR}/man/talvorn.1 @ONLY)
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/man/talvorn.1.gz
  PATHS ${PROJECT_BINARY_DIR}/man/talvorn.1 FORMAT raw COMPRESSION GZip MTIME 0)
install(FILES ${PROJECT_BINARY_DIR}/man/talvorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT talvornTargets
  NAMESPACE talvorn::
  FILE talvornTargets.cmake
  DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/talvornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/talvornConfig.cmake
  INSTALL_DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor release may change the API, so only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/talvornConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/talvornConfig.cmake
  ${PROJECT_BINARY_DIR}/talvornConfigVersion.cmake
  DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR})

# The pkg-config file names the prefix it is installed under, which is known only when installing
# (--prefix may change it); a package's files name the prefix they are unpacked under.
set(TALVORN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(TALVORN_PC_PREFIX "@TALVORN_INSTALLED_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvorn.pc.in ${PROJECT_BINARY_DIR}/talvorn.pc.in @ONLY)
install(CODE "
  set(TALVORN_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/talvorn.pc.in\" \"${PROJECT_BINARY_DIR}/pc/talvorn.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/pc/talvorn.pc\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TALVORN_PKGCONFIG_DIR}\")
")
