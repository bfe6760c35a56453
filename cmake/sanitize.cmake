# TW_SANITIZE=address: every target of the build (runtime, tests, program) is
# compiled and linked with AddressSanitizer and UndefinedBehaviorSanitizer.
# CI runs the core and platform tests in such a build:
#   cmake -S . -B build-asan -G Ninja -DTW_SANITIZE=address
#   cmake --build build-asan && ctest --test-dir build-asan -R "core\.|platform\."
set(TW_SANITIZE "" CACHE STRING "Sanitizer build: empty (off) or 'address'")
if(TW_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT TW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TW_SANITIZE must be empty or 'address', not '${TW_SANITIZE}'")
endif()
