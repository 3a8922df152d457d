# The sanitizers for the native test builds: AddressSanitizer and UndefinedBehaviorSanitizer
# (KESTRIN_SANITIZE), or ThreadSanitizer (KESTRIN_THREAD_SANITIZE), which cannot share a build
# with AddressSanitizer.
if(KESTRIN_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
else()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
