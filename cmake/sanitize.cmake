# TW_SANITIZE=address: every target of the build (runtime, tests, program) is
# compiled and linked with AddressSanitizer and UndefinedBehaviorSanitizer.
# CI runs the whole suite in such a build (.ci/run holds its flags, the
# sanitizer options and the few tests it leaves out):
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
  # The runtime is one shared library in this build. Linked statically, the
  # instrumented runtime (its code, its globals' redzones and UBSan's check
  # records) is copied into each of the suite's programs, about 100 MB
  # apiece, some 30 GB for the whole tree; shared, it is on disk once.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(TW_RUNTIME_KIND SHARED)
  # Mesa's software GL driver and the GL and EGL libraries stay mapped until
  # exit in this build (see tools/sanitize/keep_gl_driver.c), so LeakSanitizer
  # sees their lifetime blocks as reachable or names the library they came
  # from.
  find_file(TW_SANITIZE_GL_DRIVER swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri
    /usr/lib/dri NO_DEFAULT_PATH)
  if(TW_SANITIZE_GL_DRIVER)
    add_library(tw_keep_gl_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/../tools/sanitize/keep_gl_driver.c)
    target_compile_definitions(tw_keep_gl_driver PRIVATE TW_GL_DRIVER_PATH="${TW_SANITIZE_GL_DRIVER}")
    target_link_libraries(tw_keep_gl_driver PRIVATE ${CMAKE_DL_LIBS})
    link_libraries(-Wl,--no-as-needed tw_keep_gl_driver -Wl,--as-needed)
  endif()
elseif(TW_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TW_SANITIZE must be empty, 'address' or 'thread', not '${TW_SANITIZE}'")
endif()
