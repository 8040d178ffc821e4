# The engine module. Its sources are every *.cpp of the module folders; they are compiled once
# into an object library that makes both the loadable module `tsdlxeng` and the static library
# `tsdlxeng_core` that unit tests link against.
include(${CMAKE_CURRENT_LIST_DIR}/ModuleDirs.cmake)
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
  # tsdlxeng.dll: its own load entry stands in for the C runtime's DllMainCRTStartup, and
  # nothing of the C or C++ runtime start-up is linked (-nostartfiles -nodefaultlibs), so
  # nothing runs when the host loads it. The .def file lists the two exports. The libraries
  # are named one by one: libmingwex (floor, ceil) and libgcc (stack probes) statically,
  # msvcrt.dll (memory and string functions) and kernel32.dll by import, libstdc++ not at all,
  # so any use of the C++ runtime is an undefined reference, and --no-undefined makes it an
  # error. --fatal-warnings: a missing entry symbol is only a warning to the linker (it then
  # writes entry address 0). Auto-import would patch data references to DLLs at load time
  # through the runtime's pseudo-relocation code, which is not linked; disabling it makes such
  # a reference a link error instead of a silent fault.
  target_link_options(tsdlxeng PRIVATE -nostartfiles -nodefaultlibs -static-libgcc
    ${CMAKE_SOURCE_DIR}/cmake/module_exports.def -Wl,--entry=tsdlxeng_load_entry
    -Wl,--fatal-warnings -Wl,--no-undefined -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
  target_link_libraries(tsdlxeng PRIVATE mingwex gcc msvcrt kernel32)
  set_property(TARGET tsdlxeng APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/module_exports.def)
  # The module is the only C-linked target: keep CMake's default Windows libraries (user32,
  # gdi32, ole32, ...) off its link line, where they could satisfy a stray reference.
  set(CMAKE_C_STANDARD_LIBRARIES "")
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
