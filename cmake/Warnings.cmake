# Warnings everywhere, module and stand-ins alike. They are errors only when TSDLX_WERROR is on
# (the test command turns it on), so that a user's build with another compiler or build type
# is not stopped by a warning this tree has not met yet.
option(TSDLX_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(TSDLX_WERROR)
  add_compile_options(-Werror)
endif()
# g++ 12 at -O2 and above reports -Wrestrict for std::string concatenations of a literal and a
# string inside the standard library's own char_traits (a false positive of that release, fixed
# in g++ 13): the warning names no line of ours and cannot be acted on, so it is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
