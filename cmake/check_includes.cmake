# Fails when a file of one target includes a header past the include trees:
# a path with "..", an absolute path, or a quoted include that is found beside
# the including file but is none of the target's own files. The compiler
# looks beside the file before it looks in the trees, so such an include
# would reach a header of a library the target does not link.
#   cmake -DLIST=<file naming the target's files, one a line> -DSTAMP=<file> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${LIST}" own)
set(wrong "")
foreach(file ${own})
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(NOT line MATCHES "include[ \t]*([\"<])([^\">]*)[\">]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(path MATCHES "(^|/)\\.\\.(/|$)" OR IS_ABSOLUTE "${path}")
      string(APPEND wrong "${file}: #include ${path} climbs out of its folder; name the header by its path from the source root\n")
    elseif(quote STREQUAL "\"" AND EXISTS "${dir}/${path}" AND NOT IS_DIRECTORY "${dir}/${path}")
      get_filename_component(found "${dir}/${path}" ABSOLUTE)
      if(NOT found IN_LIST own)
        string(APPEND wrong "${file}: #include \"${path}\" is found beside it, but is none of this target's own files; link its library and include it from the source root\n")
      endif()
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "${wrong}")
endif()
file(TOUCH "${STAMP}")
