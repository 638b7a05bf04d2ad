# What `cmake --install` puts where: the shared library with the C entries, the C++ API, game and
# perfect-play libraries, the public headers (not the request library's), the command with its
# manual page and documentation, a CMake package and a pkg-config file. Every path is relative to the prefix, so one build installs under any --prefix or DESTDIR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVORN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/talvorn)
# Every file belongs to one component, and each component is one Debian package
# (cmake/TalvornPackage.cmake): lib the shared library, dev what a program is built against,
# command the command with its manual and documentation, python the module.
set(TALVORN_DEBIAN_NAME_lib libtalvorn${PROJECT_VERSION_MAJOR})
set(TALVORN_DEBIAN_NAME_dev libtalvorn-dev)
set(TALVORN_DEBIAN_NAME_command talvorn)
set(TALVORN_DEBIAN_NAME_python python3-talvorn)

# Consumers of the C++ API need the language level its headers are written in.
target_compile_features(talvorn_engine PUBLIC cxx_std_20)
foreach(target talvorn talvorn_engine talvorn_game talvorn_solve)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(talvorn_engine PROPERTIES EXPORT_NAME engine)
set_target_properties(talvorn_game PROPERTIES EXPORT_NAME game)
set_target_properties(talvorn_solve PROPERTIES EXPORT_NAME solve)
# The Python module links these archives into a shared object.
set_target_properties(talvorn_engine talvorn_game talvorn_solve PROPERTIES
  POSITION_INDEPENDENT_CODE ON)
# The build's warning options are no business of a program linking the installed archive; its
# compression and thread libraries are (talvornConfig.cmake finds them again).
get_target_property(_talvorn_solve_links talvorn_solve INTERFACE_LINK_LIBRARIES)
list(TRANSFORM _talvorn_solve_links REPLACE "^\\$<LINK_ONLY:talvorn_options>$"
  "$<BUILD_INTERFACE:talvorn_options>")
set_target_properties(talvorn_solve PROPERTIES INTERFACE_LINK_LIBRARIES "${_talvorn_solve_links}")

install(TARGETS talvorn
  EXPORT talvornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)
install(TARGETS talvorn_engine talvorn_game talvorn_solve
  EXPORT talvornTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The request library's headers stay behind: it is the front ends' own and is not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/talvorn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp"
  PATTERN requests EXCLUDE)
install(FILES ${TALVORN_GENERATED_INCLUDE_DIR}/talvorn/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvorn COMPONENT dev)

if(TARGET talvorn_cli)
  install(TARGETS talvorn_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
endif()

# gzip -9n: the best compression, and no name or time in the header, so that two builds give the
# same bytes (man-db and Debian expect both).
find_program(TALVORN_GZIP gzip REQUIRED)
function(talvorn_gzip file)
  execute_process(COMMAND ${TALVORN_GZIP} -9 -n -k -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The documentation: the README and docs/, with the licence; the manual page points there.
set(TALVORN_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  COMPONENT command)
# A Debian package says its licence in its copyright file instead.
if(NOT TALVORN_DEBIAN_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command)
endif()

# The manual page carries the version; it is installed compressed, as man-db expects.
configure_file(${PROJECT_SOURCE_DIR}/man/talvorn.1.in ${PROJECT_BINARY_DIR}/man/talvorn.1 @ONLY)
talvorn_gzip(${PROJECT_BINARY_DIR}/man/talvorn.1)
install(FILES ${PROJECT_BINARY_DIR}/man/talvorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT command)

# Each Debian package carries its own copyright file and changelog, in its own doc directory.
if(TALVORN_DEBIAN_PACKAGE)
  set(_talvorn_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${_talvorn_changelog} COPYONLY)
  talvorn_gzip(${_talvorn_changelog})
  set(_talvorn_components lib dev command)
  if(TARGET talvorn_python)
    list(APPEND _talvorn_components python)
  endif()
  foreach(component IN LISTS _talvorn_components)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${_talvorn_changelog}.gz
      DESTINATION share/doc/${TALVORN_DEBIAN_NAME_${component}} COMPONENT ${component})
  endforeach()
endif()

install(EXPORT talvornTargets
  NAMESPACE talvorn::
  FILE talvornTargets.cmake
  DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/talvornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/talvornConfig.cmake
  INSTALL_DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor release may change the API, so only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/talvornConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/talvornConfig.cmake
  ${PROJECT_BINARY_DIR}/talvornConfigVersion.cmake
  DESTINATION ${TALVORN_CMAKE_PACKAGE_DIR} COMPONENT dev)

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
" COMPONENT dev)
