# The fence between the client's areas, run as a test:
#   cmake -DCLIENT=<client folder> -DALLOWED=<list file> -P include_fence.cmake
#
# Every file under client/ belongs to an area: its first folder (records,
# mainwindow, history, composer, tools, gallery), "<area>/tests" for the
# tests beside it, "main" for client/main.cpp. An #include "client/..." of
# another area is an edge from the including area to the included one. A
# folder's tests may include their own area; every other edge must stand in
# the allowed list. The test fails on an edge the list does not allow (a new
# one) and on an allowed edge no file makes any longer (take it off the
# list): the list only ever shrinks.
cmake_minimum_required(VERSION 3.25)
if(NOT CLIENT OR NOT ALLOWED)
  message(FATAL_ERROR "usage: cmake -DCLIENT=<client folder> -DALLOWED=<list file> -P include_fence.cmake")
endif()

# The area of a path relative to client/ (a file or an include's target).
function(area_of rel out)
  if(rel MATCHES "^([^/]+)/tests/")
    set(${out} "${CMAKE_MATCH_1}/tests" PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "\\.[^.]*$" "" base "${rel}")
    set(${out} "${base}" PARENT_SCOPE)
  endif()
endfunction()

# The allowed edges: "from -> to" a line; "#" begins a comment.
file(STRINGS "${ALLOWED}" lines)
set(allowed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([^ ]+) *-> *([^ ]+)$")
    message(FATAL_ERROR "${ALLOWED}: not an edge: '${line}'")
  endif()
  list(APPEND allowed "${CMAKE_MATCH_1} -> ${CMAKE_MATCH_2}")
endforeach()

# The edges the files make, each with the first include that makes it.
file(GLOB_RECURSE files RELATIVE "${CLIENT}" "${CLIENT}/*.h" "${CLIENT}/*.cpp")
list(SORT files)
set(edges "")
foreach(rel IN LISTS files)
  area_of("${rel}" from)
  file(STRINGS "${CLIENT}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"client/")
  foreach(inc IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"client/([^\"]*)\".*$" "\\1" target "${inc}")
    area_of("${target}" to)
    if(to STREQUAL from OR from STREQUAL "${to}/tests")
      continue()
    endif()
    set(edge "${from} -> ${to}")
    if(NOT edge IN_LIST edges)
      list(APPEND edges "${edge}")
      set("where_${from}_${to}" "client/${rel} includes client/${target}")
    endif()
  endforeach()
endforeach()

set(failed FALSE)
foreach(edge IN LISTS edges)
  if(NOT edge IN_LIST allowed)
    string(REGEX MATCH "^([^ ]+) -> ([^ ]+)$" _ "${edge}")
    message(SEND_ERROR "new include between areas: ${edge} (${where_${CMAKE_MATCH_1}_${CMAKE_MATCH_2}}); "
                       "include the code from below (records, platform) or move it there")
    set(failed TRUE)
  endif()
endforeach()
foreach(edge IN LISTS allowed)
  if(NOT edge IN_LIST edges)
    message(SEND_ERROR "no file includes across ${edge} any longer: take it off ${ALLOWED}")
    set(failed TRUE)
  endif()
endforeach()
if(NOT failed)
  list(LENGTH edges n)
  message(STATUS "${n} edges between the client's areas, each of them allowed")
endif()
