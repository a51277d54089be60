# Reading the release table (packaging/release.json, read into PLUGINS_RELEASE by the top
# CMakeLists.txt): the field of the platform this build makes, the servers and the programs it
# ships.

# Sets OUT to the entries of the table's array ARRAY, in their order; given a MEMBER after ARRAY,
# to that member of each entry.
function(plugins_release_list out array)
  set(entries "")
  string(JSON count LENGTH "${PLUGINS_RELEASE}" ${array})
  math(EXPR last "${count} - 1")
  foreach(k RANGE ${last})
    string(JSON entry GET "${PLUGINS_RELEASE}" ${array} ${k} ${ARGN})
    list(APPEND entries ${entry})
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Sets OUT to FIELD of the table's platform named PLUGINS_RELEASE_PLATFORM, or to "" when this
# build makes no release platform or the platform has no such field.
function(plugins_release_field out field)
  set(${out} "" PARENT_SCOPE)
  if(NOT PLUGINS_RELEASE_PLATFORM)
    return()
  endif()
  plugins_release_list(names platforms name)
  list(FIND names "${PLUGINS_RELEASE_PLATFORM}" k)
  if(k LESS 0)
    message(FATAL_ERROR "PLUGINS_RELEASE_PLATFORM ${PLUGINS_RELEASE_PLATFORM} is not a platform of "
      "packaging/release.json")
  endif()
  string(JSON value ERROR_VARIABLE missing GET "${PLUGINS_RELEASE}" platforms ${k} ${field})
  if(NOT missing)
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

# Sets OUT to the table's top-level string FIELD.
function(plugins_release_get out field)
  string(JSON value GET "${PLUGINS_RELEASE}" ${field})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The servers, by name; and every shipped program: the servers, then the tools.
plugins_release_list(PLUGINS_SERVERS servers name)
plugins_release_list(plugins_tools tools)
set(PLUGINS_PROGRAMS ${PLUGINS_SERVERS} ${plugins_tools})
