# Computes the build identity: the SHA-256 of the names and contents of every
# source that goes into the program, in sorted order. Run in script mode:
#   cmake -DOUT=<file> -DROOT=<dir> -DLIST=<file with one path per line> -P build_identity.cmake
# The output is rewritten only when the identity changes.
file(STRINGS "${LIST}" files)
list(SORT files)
set(acc "")
foreach(f IN LISTS files)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  file(SHA256 "${f}" h)
  string(APPEND acc "${rel}:${h}\n")
endforeach()
string(SHA256 identity "${acc}")
string(SHA256 execution "ENHANCED\n${identity}")
set(text "// Generated at build time; do not edit.\n#include \"app/build_identity.h\"\n\nconst char k_build_identity[] = \"${identity}\";\nconst char k_execution_identity[] = \"${execution}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
