# Warnings on and treated as errors for everything Kestrin builds itself.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
