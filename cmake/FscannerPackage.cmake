# What an installation holds (cmake --install BUILD --prefix P), the CMake
# package and pkg-config file that hosts build against, and the packages CPack
# makes: a .deb on Linux (cpack -G DEB), a zip on Windows (cpack -G ZIP).
# Tests, benchmarks and fuzz targets are not installed.
include(CMakePackageConfigHelpers)

# ---- Targets for hosts: the headers, the provider, the stand-ins.

add_library(fscanner_headers INTERFACE)
target_include_directories(fscanner_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(fscanner_headers PROPERTIES EXPORT_NAME headers)
target_link_libraries(provider_standard INTERFACE fscanner_headers)
target_include_directories(base INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  # A host that links the DLL imports its classes and functions.
  target_compile_definitions(provider_standard INTERFACE
    "$<INSTALL_INTERFACE:FSCANNER_API=__declspec(dllimport)>")
else()
  # Installed, each finds the others in the private directory, and fscan finds them there.
  set_target_properties(provider_standard base zelcfg CcLogWrapper PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(fscan PROPERTIES INSTALL_RPATH "$ORIGIN/${FSCANNER_BINDIR_TO_PRIVATE_LIBDIR}")
endif()

install(TARGETS fscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS provider_standard base zelcfg CcLogWrapper fscanner_headers EXPORT fscannerTargets
        RUNTIME DESTINATION ${FSCANNER_INSTALL_PRIVATE_LIBDIR}
        LIBRARY DESTINATION ${FSCANNER_INSTALL_PRIVATE_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/fscanner DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
if(WIN32)
  # The import library for the platform's linker, beside the GNU one.
  install(FILES ${FSCANNER_PLATFORM_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# ---- find_package(fscanner) and pkg-config.

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fscanner)
install(EXPORT fscannerTargets NAMESPACE fscanner:: DESTINATION ${_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fscannerConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/fscannerConfig.cmake INSTALL_DESTINATION ${_cmake_dir})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fscannerConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fscannerConfig.cmake ${PROJECT_BINARY_DIR}/fscannerConfigVersion.cmake
        DESTINATION ${_cmake_dir})

# The .pc file finds the prefix from its own place, so it serves under any prefix.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FSCANNER_PC_TO_PREFIX /prefix/${_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" FSCANNER_PC_TO_PREFIX "${FSCANNER_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/fscanner.pc.in ${PROJECT_BINARY_DIR}/fscanner.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fscanner.pc INPUT ${PROJECT_BINARY_DIR}/fscanner.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/fscanner.pc DESTINATION ${_pc_dir})

# ---- fscan's man page and shell completions (not on Windows).

if(NOT WIN32)
  set(_fscan_dir ${PROJECT_SOURCE_DIR}/tools/fscan)
  # The page with the version and the installation's layout filled in,
  # compressed as man pages are installed.
  configure_file(${_fscan_dir}/fscan.1.in ${PROJECT_BINARY_DIR}/fscan.1 @ONLY)
  find_program(FSCANNER_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/fscan.1.gz
                     COMMAND ${FSCANNER_GZIP} -9nc ${PROJECT_BINARY_DIR}/fscan.1 > ${PROJECT_BINARY_DIR}/fscan.1.gz
                     DEPENDS ${PROJECT_BINARY_DIR}/fscan.1 COMMENT "Compressing the man page")
  add_custom_target(fscan_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/fscan.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/fscan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_fscan_dir}/completions/fscan.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME fscan)
  install(FILES ${_fscan_dir}/completions/_fscan DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES ${_fscan_dir}/completions/fscan.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

# ---- Documents, the example host, the copyright file.

file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_docs} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- Packages.

set(CPACK_PACKAGE_NAME fscanner)
set(CPACK_PACKAGE_VENDOR "fscanner")
set(CPACK_PACKAGE_CONTACT "fscanner developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-system scanning provider and fscan, its command-line host")
# The long description, wrapped as a Debian control file wants it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A library that a host scanner loads to find the files on a machine's drives"
  "and hand them over one by one: query paths with wildcards, media keywords and"
  "folder variables, exclusions, file-system lists, a filter expression over each"
  "file's columns, a CPU throttle, a time budget, CRC-32, MD5 and SHA-256 with"
  "signature lists; and fscan, which runs its queries from the shell."
  ""
  "The package holds fscan, the provider library and the stand-ins of the host"
  "libraries it calls (in a private directory), and the headers, CMake package"
  "and pkg-config file a host builds against.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
