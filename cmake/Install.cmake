# Install rules, shared by every way of installing: `cmake --install`, the Python package's
# setuptools build (python/setup.py) and the Debian package (cmake/InstallPackage.cmake).
#
# The installed tree is relocatable: the programs find the DLX API library and the engine
# module relative to their own directory, the module finds the DLX API library beside itself,
# and no installed file names the build or source tree.
#
#   PREFIX/bin/tsdlx, PREFIX/bin/dlxdb
#   PREFIX/lib/tsdlx/tsdlxeng.so, PREFIX/lib/tsdlx/libdlxapi64.so
#   PREFIX/lib/python3/dist-packages/tsdlx/        the package and its native part
#   PREFIX/share/man/man1/tsdlx.1, dlxdb.1
#   PREFIX/share/bash-completion/completions/tsdlx, dlxdb
#   PREFIX/share/doc/tsdlx/                        README, docs/*.md
#   PREFIX/share/tsdlx/examples/                   the sample data and the sample library
#   PREFIX/include/tsdlx/                          headers of the host stand-in and its driver
#   PREFIX/lib/cmake/tsdlx/                        tsdlxConfig.cmake for find_package(tsdlx)
#
# Components: runtime (programs, module, DLX API), python, doc, examples, development.
# TSDLX_PYTHON_SELF_CONTAINED puts the engine module and the DLX API library inside the
# Python package directory as well (the wheel's layout, where nothing lies outside it).
include(GNUInstallDirs)

# The engine's private library directory: lib/tsdlx under every prefix, /usr included (a
# plug-in directory, not a multiarch directory of shared libraries for the linker).
set(TSDLX_INSTALL_PKGLIBDIR "lib/tsdlx" CACHE STRING "Where the engine module and the DLX API library are installed")
set(TSDLX_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING "Where the Python package tsdlx is installed")
set(TSDLX_INSTALL_CMAKEDIR "lib/cmake/tsdlx" CACHE STRING "Where the CMake package configuration is installed")
set(TSDLX_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/tsdlx")
set(TSDLX_INSTALL_EXAMPLESDIR "${CMAKE_INSTALL_DATADIR}/tsdlx/examples")
set(TSDLX_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/tsdlx")
set(TSDLX_INSTALL_COMPLETIONDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
option(TSDLX_PYTHON_SELF_CONTAINED "Install the engine module and the DLX API library inside the Python package too" OFF)

# "$ORIGIN/<relative path from `from` to `to`>", both relative to the prefix.
function(tsdlx_origin_path out from to)
  file(RELATIVE_PATH relative /prefix/${from} /prefix/${to})
  if(relative STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT TSDLX_WINDOWS)
  tsdlx_origin_path(bin_to_lib ${CMAKE_INSTALL_BINDIR} ${TSDLX_INSTALL_PKGLIBDIR})
  set_target_properties(tsdlx dlxdb PROPERTIES INSTALL_RPATH "${bin_to_lib}")
  set_target_properties(tsdlxeng PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# Installed binaries are stripped unless asked otherwise: their debugging information names
# the source and build directories. `cmake --install --strip` and CPack decide for themselves.
option(TSDLX_INSTALL_STRIP "Strip the installed programs and libraries" ON)
if(TSDLX_INSTALL_STRIP)
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()" ALL_COMPONENTS)
endif()

# Programs, the engine module and the DLX API library. On Windows the DLLs go beside the
# programs, where the system looks for them.
if(TSDLX_WINDOWS)
  set(module_destination ${CMAKE_INSTALL_BINDIR})
else()
  set(module_destination ${TSDLX_INSTALL_PKGLIBDIR})
endif()
install(TARGETS tsdlx dlxdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS tsdlxeng LIBRARY DESTINATION ${module_destination} COMPONENT runtime
                         RUNTIME DESTINATION ${module_destination} COMPONENT runtime)
install(TARGETS dlxapi64 EXPORT tsdlxTargets
  LIBRARY DESTINATION ${module_destination} COMPONENT runtime
  RUNTIME DESTINATION ${module_destination} COMPONENT runtime
  ARCHIVE DESTINATION ${module_destination} COMPONENT development)

# The Python package: its Python files and its native part. The engine module is found from
# the package directory: beside it (self-contained layout) or in PREFIX/lib/tsdlx.
if(TARGET tsdlx_native)
  set(python_package ${TSDLX_INSTALL_PYTHONDIR}/tsdlx)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/tsdlx/ DESTINATION ${python_package} COMPONENT python
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(TARGETS tsdlx_native LIBRARY DESTINATION ${python_package} COMPONENT python)
  if(TSDLX_PYTHON_SELF_CONTAINED)
    install(TARGETS tsdlxeng dlxapi64 LIBRARY DESTINATION ${python_package} COMPONENT python)
  endif()
endif()

# Manual pages, completion, documents and the sample library.
install(FILES ${CMAKE_SOURCE_DIR}/man/tsdlx.1 ${CMAKE_SOURCE_DIR}/man/dlxdb.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT doc)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tsdlx.bash DESTINATION ${TSDLX_INSTALL_COMPLETIONDIR}
        RENAME tsdlx COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tsdlx.bash DESTINATION ${TSDLX_INSTALL_COMPLETIONDIR}
        RENAME dlxdb COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TSDLX_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${TSDLX_INSTALL_DOCDIR} COMPONENT doc
        FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/data/ DESTINATION ${TSDLX_INSTALL_EXAMPLESDIR}/data
        COMPONENT examples FILES_MATCHING PATTERN "*.csv" PATTERN "*.md")
install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/library/ DESTINATION ${TSDLX_INSTALL_EXAMPLESDIR}/library
        COMPONENT examples)

# Headers of the host stand-in and its driver, with every header of the tree they include,
# laid out as in the source tree under PREFIX/include/tsdlx.
function(tsdlx_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${header})
      file(STRINGS ${CMAKE_SOURCE_DIR}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
        list(APPEND todo ${included})
      endforeach()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
file(GLOB standin_headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/standin/host/*.h)
tsdlx_header_closure(driver_headers ${standin_headers} dlx/dlxapi.h)
foreach(header ${driver_headers})
  get_filename_component(dir ${header} DIRECTORY)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${header})
    install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${TSDLX_INSTALL_INCLUDEDIR}/${dir} COMPONENT development)
  elseif(EXISTS ${CMAKE_BINARY_DIR}/generated/${header})
    install(FILES ${CMAKE_BINARY_DIR}/generated/${header} DESTINATION ${TSDLX_INSTALL_INCLUDEDIR}/${dir}
            COMPONENT development)
  endif()
endforeach()

# The CMake package: tsdlx::host (the host stand-in with its driver and module loader, a
# static library) and tsdlx::dlxapi64, with tsdlx_MODULE naming the installed engine module.
foreach(target tsdlx_host dlxapi64)
  get_target_property(build_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(interface_includes)
  foreach(dir ${build_includes})
    list(APPEND interface_includes "$<BUILD_INTERFACE:${dir}>")
  endforeach()
  list(APPEND interface_includes "$<INSTALL_INTERFACE:${TSDLX_INSTALL_INCLUDEDIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${interface_includes}")
endforeach()
set_target_properties(tsdlx_host PROPERTIES EXPORT_NAME host)
install(TARGETS tsdlx_host EXPORT tsdlxTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# CMake strips programs and shared libraries only; the static library's debugging
# information names the build tree as well.
if(CMAKE_STRIP AND NOT TSDLX_WINDOWS)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tsdlx_host>\")
endif()" COMPONENT development)
endif()
install(EXPORT tsdlxTargets NAMESPACE tsdlx:: DESTINATION ${TSDLX_INSTALL_CMAKEDIR} COMPONENT development)

include(CMakePackageConfigHelpers)
if(TSDLX_WINDOWS)
  set(TSDLX_CONFIG_MODULE_FILE tsdlxeng.dll)
else()
  set(TSDLX_CONFIG_MODULE_FILE tsdlxeng.so)
endif()
set(TSDLX_CONFIG_MODULE_DIR ${module_destination})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/InstallConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/tsdlxConfig.cmake
  INSTALL_DESTINATION ${TSDLX_INSTALL_CMAKEDIR}
  PATH_VARS TSDLX_CONFIG_MODULE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/tsdlxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/tsdlxConfig.cmake ${CMAKE_BINARY_DIR}/install/tsdlxConfigVersion.cmake
        DESTINATION ${TSDLX_INSTALL_CMAKEDIR} COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/InstallPackage.cmake)
