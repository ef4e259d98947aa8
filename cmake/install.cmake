# Install rules: libTorvelin.so with its SONAME links, the four headers
# directly in the include directory, the torvelin tool, the stand-in for
# ROOT's core library, a CMake package and a pkg-config file.  Installed
# files refer to each other by relative paths only, so the installed tree
# works under any prefix and can be moved.
include(CMakePackageConfigHelpers)

foreach(directory BINDIR LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${directory}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${directory} must be relative to the prefix "
      "for a relocatable install, not ${CMAKE_INSTALL_${directory}}")
  endif()
endforeach()

set(torvelin_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Torvelin)
set(torvelin_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# PUBLIC_HEADER names the headers relative to the library's directory,
# install() would look for them relative to the top directory.
get_target_property(torvelin_source_dir Torvelin SOURCE_DIR)
get_target_property(torvelin_headers Torvelin PUBLIC_HEADER)
list(TRANSFORM torvelin_headers PREPEND ${torvelin_source_dir}/ REGEX "^[^/]")
set_target_properties(Torvelin PROPERTIES
  PUBLIC_HEADER "${torvelin_headers}"
  INSTALL_RPATH "$ORIGIN"
)
install(TARGETS Torvelin
  EXPORT TorvelinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)

# libTorvelinSolve.so, exported as Torvelin::Solve, beside libTorvelin.so.
set_target_properties(TorvelinSolve PROPERTIES INSTALL_RPATH "$ORIGIN" EXPORT_NAME Solve)
install(TARGETS TorvelinSolve
  EXPORT TorvelinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)

# Built against the stand-in for ROOT's core library, libTorvelin.so loads
# it from its own directory; built against a real ROOT, it needs ROOT's
# interpreter dictionary there instead.  Nothing links the stand-in
# directly: no development symlink, not exported.
if(TORVELIN_USE_ROOT)
  install(FILES $<TARGET_FILE_DIR:Torvelin>/libTorvelin_rdict.pcm
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
elseif(TARGET RootCoreStandin)
  install(TARGETS RootCoreStandin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()

if(TARGET torvelin)
  file(RELATIVE_PATH torvelin_bin_to_lib
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(torvelin PROPERTIES INSTALL_RPATH "$ORIGIN/${torvelin_bin_to_lib}")
  install(TARGETS torvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT TorvelinTargets
  NAMESPACE Torvelin::
  DESTINATION ${torvelin_package_dir}
)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TorvelinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TorvelinConfig.cmake
  INSTALL_DESTINATION ${torvelin_package_dir}
)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/TorvelinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES
  ${PROJECT_BINARY_DIR}/TorvelinConfig.cmake
  ${PROJECT_BINARY_DIR}/TorvelinConfigVersion.cmake
  DESTINATION ${torvelin_package_dir}
)

# torvelin.pc finds the prefix from its own location, ${pcfiledir}.
file(RELATIVE_PATH torvelin_pkgconfig_to_prefix /prefix/${torvelin_pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" torvelin_pkgconfig_to_prefix "${torvelin_pkgconfig_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvelin.pc.in ${PROJECT_BINARY_DIR}/torvelin.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvelin-solve.pc.in ${PROJECT_BINARY_DIR}/torvelin-solve.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/torvelin.pc ${PROJECT_BINARY_DIR}/torvelin-solve.pc
  DESTINATION ${torvelin_pkgconfig_dir})
