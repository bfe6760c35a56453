# TW_SANITIZE=address: every target of the build (runtime, tests, program) is
# compiled and linked with AddressSanitizer and UndefinedBehaviorSanitizer.
# CI runs the whole suite in such a build (see .ci/run for its flags):
#   cmake -S . -B build-asan -G Ninja -DTW_SANITIZE=address
#   cmake --build build-asan && ctest --test-dir build-asan
# TW_SANITIZE=thread: the same with ThreadSanitizer, for the code with
# threads (the audio output with SDL's audio thread):
#   cmake -S . -B build-tsan -G Ninja -DTW_SANITIZE=thread
#   cmake --build build-tsan --target test_frontend_audio_output_test
# and for the render thread's ring, executor and threaded front
# (test_gl_gl_render_ring_test, test_gl_gl_ring_executor_test,
# test_gl_gl_ring_front_test).
set(TW_SANITIZE "" CACHE STRING "Sanitizer build: empty (off), 'address' or 'thread'")
if(TW_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TW_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TW_SANITIZE must be empty, 'address' or 'thread', not '${TW_SANITIZE}'")
endif()
