# Warnings everywhere, module and stand-ins alike. They are errors only when TSDLX_WERROR is on
# (the test command turns it on), so that a user's build with another compiler or build type
# is not stopped by a warning this tree has not met yet.
option(TSDLX_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(TSDLX_WERROR)
  add_compile_options(-Werror)
endif()
