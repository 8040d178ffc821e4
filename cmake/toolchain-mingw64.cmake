# Cross build for 64-bit Windows with the mingw-w64 compilers of the posix thread model (the
# model GoogleTest and the C++ standard library's threads are built with).
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The results run under Wine: tests run through scripts/wine-run.sh, which uses a Wine prefix
# inside the build directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TSDLX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TSDLX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TSDLX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TSDLX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TSDLX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and GoogleTest's discovery of the test cases) run under Wine. The wrapper
# keeps Wine quiet unless a DLL cannot be found, and finds the DLLs the programs import.
get_filename_component(TSDLX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TSDLX_SOURCE_ROOT}/scripts/wine-run.sh)

# Programs and DLLs carry the compiler's runtimes (libstdc++, libgcc, winpthread) inside them,
# so that nothing but Windows' own DLLs and ours needs to be found when they run. The engine
# module links none of these runtimes at all (cmake/Module.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
