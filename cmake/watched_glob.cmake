# Globbing that a build of an unchanged tree does not pay for.
#
#   tw_glob(<out> [RECURSE] <globbing expression>...)
#
# The files that match, as file(GLOB) or file(GLOB_RECURSE) lists them.
# Instead of globbing again on every build (CONFIGURE_DEPENDS, which makes
# every build, even one with nothing to do, run a check step), the folders
# searched become configure dependencies: adding, removing or renaming a
# file in one changes the folder's time stamp, and the next build configures
# again and sees the new list. Editing a file changes no folder, so a build
# of an unchanged tree does nothing.
function(tw_glob out)
  set(mode GLOB)
  set(expressions ${ARGN})
  if(ARGV1 STREQUAL "RECURSE")
    set(mode GLOB_RECURSE)
    list(REMOVE_AT expressions 0)
  endif()
  set(dirs)
  foreach(e IN LISTS expressions)
    get_filename_component(dir ${e} DIRECTORY)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    list(APPEND dirs ${dir})
    if(mode STREQUAL "GLOB_RECURSE")
      file(GLOB_RECURSE below LIST_DIRECTORIES true ${dir}/*)
      foreach(d IN LISTS below)
        if(IS_DIRECTORY ${d})
          list(APPEND dirs ${d})
        endif()
      endforeach()
    endif()
  endforeach()
  if(dirs)
    list(REMOVE_DUPLICATES dirs)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dirs})
  endif()
  file(${mode} files ${expressions})
  set(${out} ${files} PARENT_SCOPE)
endfunction()
