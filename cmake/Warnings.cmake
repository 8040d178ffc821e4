# Warnings are errors everywhere, module and stand-ins alike.
add_compile_options(-Wall -Wextra -Werror)
