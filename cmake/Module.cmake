# The engine module. Its sources are every *.cpp of the module folders; they are compiled once
# into an object library that makes both the loadable module `tsdlxeng` and the static library
# `tsdlxeng_core` that unit tests link against.
set(TSDLX_MODULE_DIRS module host shell dlx library text member interval)
set(TSDLX_MODULE_SOURCES)
foreach(dir ${TSDLX_MODULE_DIRS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND TSDLX_MODULE_SOURCES ${sources})
endforeach()

# The module runs with no language runtime: no exceptions, no RTTI, no guarded statics.
set(TSDLX_MODULE_COMPILE_OPTIONS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fvisibility=hidden -fvisibility-inlines-hidden)

add_library(tsdlxeng_objects OBJECT ${TSDLX_MODULE_SOURCES})
# The two exports live in module/entry.cpp, the only file compiled with default visibility;
# the export list (a version script here, a .def file on Windows) hides everything else.
set_source_files_properties(${CMAKE_SOURCE_DIR}/module/entry.cpp PROPERTIES COMPILE_OPTIONS "-fvisibility=default")
target_compile_options(tsdlxeng_objects PRIVATE ${TSDLX_MODULE_COMPILE_OPTIONS})
target_include_directories(tsdlxeng_objects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

add_library(tsdlxeng_core STATIC $<TARGET_OBJECTS:tsdlxeng_objects>)
target_include_directories(tsdlxeng_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# The module is linked by the C driver with no C++ runtime; keep CMake from adding the C++
# compiler's implicit libraries (libstdc++) for the C++ objects.
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
add_library(tsdlxeng SHARED $<TARGET_OBJECTS:tsdlxeng_objects>)
set_target_properties(tsdlxeng PROPERTIES PREFIX "" LINKER_LANGUAGE C)

if(TARGET dlxapi64)
  target_link_libraries(tsdlxeng_core PUBLIC dlxapi64)
  target_link_libraries(tsdlxeng PRIVATE dlxapi64)
endif()

if(TSDLX_WINDOWS)
  # The DLL's own load entry stands in for the C runtime's; a missing entry symbol is only a
  # warning to the linker, hence --fatal-warnings.
  target_link_options(tsdlxeng PRIVATE -nostartfiles -nodefaultlibs -static-libgcc
    ${CMAKE_SOURCE_DIR}/cmake/module_exports.def -Wl,--entry=tsdlxeng_load_entry -Wl,--fatal-warnings -Wl,--no-undefined)
  target_link_libraries(tsdlxeng PRIVATE mingwex msvcrt kernel32 gcc)
elseif(TSDLX_SANITIZE)
  # Instrumented code needs the sanitizer runtimes, which the host executable provides.
  target_link_options(tsdlxeng PRIVATE -nostartfiles
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module_exports.map)
else()
  # No start files and no C++ runtime: nothing can run when the module is loaded, and any use
  # of the C++ runtime is a link error.
  target_link_options(tsdlxeng PRIVATE -nostartfiles -nodefaultlibs -Wl,--no-undefined -Wl,-z,defs
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module_exports.map)
  target_link_libraries(tsdlxeng PRIVATE c m)
endif()
